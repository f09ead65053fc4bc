// Terminal: the prompt loop with line editing at a terminal (libedit). The
// unit is built only when libedit is found.
#pragma once

#include <ostream>

#include "DBEngine.h"

namespace dbms {

// Reads statements at the terminal with line editing, history and tab
// completion, until end of input, the end of the run, or SIGHUP or SIGTERM
// (the status is then 128 plus the signal's number; a statement being run
// stops first). Ctrl-C abandons the line being typed, or stops the
// statement being run, which then changes nothing and is followed by
// "Interrupted." on a line of its own. The history holds the lines of earlier runs from the
// history file ($DBMS_HISTORY, empty for none; else
// $XDG_STATE_HOME/dbms/history or ~/.local/state/dbms/history), and this
// run's lines are added to it at the end. ~/.editrc (or $EDITRC) is read as
// libedit programs read it. With `timings`, each statement's time is
// reported there. Returns the run's status.
// Precondition: standard input and standard output are a terminal.
int runEditingPromptLoop(DBEngine& engine, std::ostream* timings);

}  // namespace dbms
