// Console: the prompt loop over a descriptor or the command line's
// statements.
#include "Console.h"

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "Locations.h"
#include "Parser.h"
#include "ProgressLine.h"
#include "StatementTimer.h"
#include "Tokens.h"
#ifdef DBMS_HAVE_LIBEDIT
#include "Terminal.h"
#endif

namespace dbms {

namespace {

// The given statements, each split at its line feeds, as if they were the
// lines of the input.
std::vector<std::string> linesOf(const std::vector<std::string>& statements) {
    std::vector<std::string> lines;
    for (const std::string& statement : statements) {
        size_t start = 0;
        for (size_t end = statement.find('\n'); end != std::string::npos; end = statement.find('\n', start)) {
            lines.push_back(statement.substr(start, end - start));
            start = end + 1;
        }
        if (start < statement.size() || start == 0) lines.push_back(statement.substr(start));
    }
    return lines;
}

int runGivenStatements(DBEngine& engine, const ConsoleInput& input) {
    const bool prompt = !engine.options().quiet;
    const std::vector<std::string> lines = linesOf(input.statements);
    uint64_t number = 0;
    while (runGoesOn(engine)) {
        if (prompt) putText(engine.out(), kPrompt);
        if (number == lines.size()) break;
        engine.locationReport().at(input.locationName, number + 1);
        runInputLine(lines[number++], engine, input.timings);
    }
    return finishRun(engine);
}

// What a progress line calls the statement: its first two words, with
// control bytes shown as "?".
std::string progressLabel(std::string_view line) {
    TokenCursor in(line);
    std::string label;
    for (int word = 0; word < 2 && !in.atEnd(); ++word) {
        if (!label.empty()) label.push_back(' ');
        label.append(in.take().substr(0, 40));
    }
    return withControlBytesShown(std::move(label));
}

}  // namespace

// -------------------------------------------------------- prompt loop

Status runInputLine(std::string_view line, DBEngine& engine, std::ostream* timings, const StopRequest* work) {
    // A replay of millions of lines asks for neither the clocks nor the
    // progress line.
    if (timings == nullptr && work == nullptr) return parse(line, engine);
    // The clocks are read only when asked for: reading the CPU clock costs
    // a system call, which would show in the replay of millions of lines.
    std::optional<StatementTimer> timer;
    if (timings != nullptr) timer.emplace();
    std::optional<ProgressLine> progress;
    if (work != nullptr) progress.emplace(STDERR_FILENO, progressLabel(line), *work);
    Status outcome = parse(line, engine);
    // The progress line is cleared before anything more is written.
    progress.reset();
    if (timer) reportTime(*timer, timings);
    return outcome;
}

int runPromptLoop(DBEngine& engine, const ConsoleInput& input) {
    if (input.useStatements) return runGivenStatements(engine, input);
    LineReader reader(input.fd, &engine.out());
    const bool prompt = !engine.options().quiet;
    std::string spill;
    std::string_view line;
    uint64_t number = 0;
    while (runGoesOn(engine)) {
        if (prompt) putText(engine.out(), kPrompt);
        if (!reader.readLine(line, spill) || !runGoesOn(engine)) break;
        engine.locationReport().at(input.locationName, ++number);
        runInputLine(line, engine, input.timings);
    }
    if (reader.readError() != 0) endRunOnReadError(engine, input.readName, reader.readError());
    return finishRun(engine);
}

int runConsole(DBEngine& engine, const ConsoleInput& input) {
    buildStartupTables(engine);
    if (!engine.options().quiet) showStartupProduct(engine);
#ifdef DBMS_HAVE_LIBEDIT
    if (input.atTerminal) return runEditingPromptLoop(engine, input.timings);
#endif
    return runPromptLoop(engine, input);
}

}  // namespace dbms
