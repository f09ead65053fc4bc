// Console: the prompt loop.
#include "Console.h"

#include "Parser.h"
#ifdef DBMS_HAVE_LIBEDIT
#include "Terminal.h"
#endif

namespace dbms {

// -------------------------------------------------------- prompt loop

int runPromptLoop(DBEngine& engine, int inputFd) {
    LineReader input(inputFd, &engine.out());
    const bool prompt = !engine.options().quiet;
    std::string line;
    while (runGoesOn(engine)) {
        if (prompt) putText(engine.out(), kPrompt);
        if (!input.readLine(line) || !runGoesOn(engine)) break;
        parse(line, engine);
    }
    if (input.readError() != 0) endRunOnReadError(engine, kStandardInputName, input.readError());
    return finishRun(engine);
}

int runConsole(DBEngine& engine, int inputFd, bool atTerminal) {
    buildStartupTables(engine);
    if (!engine.options().quiet) showStartupProduct(engine);
#ifdef DBMS_HAVE_LIBEDIT
    if (atTerminal) return runEditingPromptLoop(engine);
#else
    (void)atTerminal;
#endif
    return runPromptLoop(engine, inputFd);
}

}  // namespace dbms
