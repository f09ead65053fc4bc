// Console: the console's prompt loop, which feeds lines read from standard
// input, or typed at a terminal, to statement entry.
#pragma once

#include <string_view>

#include "DBEngine.h"
#include "LineIO.h"
#include "Run.h"

namespace dbms {

inline constexpr std::string_view kPrompt = "Enter DBMS Commands: ";

// Reads lines from the descriptor, each after the prompt, into statement
// entry, until end of input or the end of the run. Returns the run's status.
int runPromptLoop(DBEngine& engine, int inputFd);

// A whole console run on the engine: the start-up tables and their product,
// then the prompt loop, with line editing when the input and output are a
// terminal and the program was built with it. Returns the run's status;
// the engine's output is flushed.
int runConsole(DBEngine& engine, int inputFd, bool atTerminal);

}  // namespace dbms
