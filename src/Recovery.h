// Recovery: the recovery file of a console run at a terminal — the save
// file written when the run ends with status 1 or by a signal while lines
// entered since the last successful SAVE would be lost, and the notice at
// the start of a later run that it is there.
#pragma once

#include <ostream>
#include <string>

#include "DBEngine.h"

namespace dbms {

// Where the recovery file is kept: recover.txt in the history file's
// directory — beside $DBMS_HISTORY when it names a file, else in
// $XDG_STATE_HOME/dbms (an absolute path) or ~/.local/state/dbms. Empty when
// there is no such directory.
std::string recoveryFilePath();

// At the start of a run: when the recovery file of an earlier run exists,
// one line on `err` that says where and how to reopen it.
void tellOfRecoveryFile(const std::string& path, std::ostream& err);

// How a run at the terminal ended, for the recovery file.
struct RunEnding {
    int status = 0;
    // A line ended the run (EXIT, or an error that ends it): that line is
    // left out of the recovery file, so that reopening it does not end the
    // run again.
    bool byALine = false;
    // A signal ended the run.
    bool bySignal = false;
};

// Writes the engine's log, as SAVE writes a save file (durably, and here
// for its owner only), to `path` when the run ended with status 1 or by a
// signal and the log holds lines since the last successful SAVE that a
// save would keep; then says on `err` how to reopen it, or why it could
// not be written. The directories on its way are made for their owner
// only; symbolic links are followed only through the user's own.
void writeRecoveryFile(const DBEngine& engine, const std::string& path, const RunEnding& ending, std::ostream& err);

}  // namespace dbms
