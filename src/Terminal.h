// Terminal: the prompt loop with line editing at a terminal (libedit). The
// unit is built only when libedit is found.
#pragma once

#include "DBEngine.h"

namespace dbms {

// Reads statements at the terminal with line editing, the history of this
// run and tab completion, until end of input or the end of the run; Ctrl-C
// abandons the line being typed. Returns the run's status.
// Precondition: standard input and standard output are a terminal.
int runEditingPromptLoop(DBEngine& engine);

}  // namespace dbms
