// Console: the console's prompt loop, which feeds lines read from standard
// input, a script file, the statements of the command line, or a terminal,
// to statement entry.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "DBEngine.h"
#include "LineIO.h"
#include "Run.h"

namespace dbms {

inline constexpr std::string_view kPrompt = "Enter DBMS Commands: ";

// The name standard input has in the location report.
inline constexpr std::string_view kStandardInputLocation = "-";
// The name the statements given with -c have in the location report.
inline constexpr std::string_view kCommandLineLocation = "-c";

// Where a console run takes its lines from, and what it reports beside its
// output. A plain value type; the streams are not owned and must outlive
// the run.
struct ConsoleInput {
    // The descriptor lines are read from, unless `statements` are given.
    int fd = 0;
    // The input's name in read errors and in the location report.
    std::string readName = std::string(kStandardInputName);
    std::string locationName = std::string(kStandardInputLocation);
    // The lines to run in place of reading the descriptor (-c), when
    // `useStatements` is set.
    std::vector<std::string> statements;
    bool useStatements = false;
    // The descriptor and standard output are a terminal: lines are read with
    // line editing when the program was built with it.
    bool atTerminal = false;
    // With --timer: each statement's time is reported here.
    std::ostream* timings = nullptr;
};

// Reads lines from the descriptor, each after the prompt, into statement
// entry, until end of input or the end of the run; line numbers count from
// 1 under `locationName`. Returns the run's status.
int runPromptLoop(DBEngine& engine, const ConsoleInput& input);

// A whole console run on the engine: the start-up tables and their product,
// then the prompt loop over the input. Returns the run's status; the
// engine's output is flushed.
int runConsole(DBEngine& engine, const ConsoleInput& input);

// Runs one line read from the input through statement entry, and reports
// its time when `timings` is given. With `work`, the counters of the
// statement's progress, a progress line on standard error (when it is a
// terminal) shows how work of more than about two seconds gets on.
Status runInputLine(std::string_view line, DBEngine& engine, std::ostream* timings, const StopRequest* work = nullptr);

}  // namespace dbms
