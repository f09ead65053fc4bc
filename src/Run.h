// Run: what begins and ends a console run on an engine — the start-up
// tables, the statuses a run ends with after an input or output failure,
// and the end of the run with its final flush.
#pragma once

#include <string>
#include <string_view>

#include "DBEngine.h"

namespace dbms {

// Puts the demonstration tables Food and MoarFood into the catalogue.
void buildStartupTables(DBEngine& engine);
// Displays the cross product of Food and MoarFood; the product is not kept.
// Precondition: buildStartupTables has run on the engine.
void showStartupProduct(DBEngine& engine);

// The status of a run whose output could not be written.
inline constexpr int kOutputFailedStatus = 2;

// The status of a run whose input could not be read.
inline constexpr int kInputFailedStatus = 2;

// The name a read error gives standard input.
inline constexpr std::string_view kStandardInputName = "standard input";

// Ends the run (unless it has ended already) with kInputFailedStatus,
// keeping in the engine which input failed and why.
void endRunOnReadError(DBEngine& engine, std::string_view source, int error);

// "dbms: read error: SOURCE: REASON" and a line break, for the caller that
// owns the error stream to write.
std::string readErrorMessage(const ReadFailure& failure);

// True while the engine's run goes on. Once its output stream has failed,
// the run ends with kOutputFailedStatus and this is false.
bool runGoesOn(DBEngine& engine);

// Ends the run (if a statement has not), flushes the output and returns the
// final status: kOutputFailedStatus when the output could not be written.
int finishRun(DBEngine& engine);

}  // namespace dbms
