// The program entry: reads the command line, runs one console session on
// standard input (or a script file, or the statements of the command line)
// and standard output, and ends the process with the run's status:
// 0, 1 after an error that ends the run or that the run survived (one
// noted under --keep-going, a failed SAVE or OPEN), and 2 after a wrong
// command line, a failed read of the input, a failed write of the output
// or when memory runs out. The program owns the signals: one that ends it
// first removes the temporary file of a save under way.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>
#include <string>

#include "Console.h"
#include "CsvImport.h"
#include "DBEngine.h"
#include "Options.h"
#include "ProcessMemory.h"
#include "SqlDump.h"

namespace {

constexpr int kTroubleStatus = 2;

// Written with one plain write, which needs no memory and no stream.
void tellError(const std::string& text) { dbms::writeFully(STDERR_FILENO, text); }

void tellWriteError(int error) { tellError(std::string("dbms: write error: ") + std::strerror(error) + "\n"); }

// Deep chains of OPEN hold one open file for each level: the soft limit
// on open files is raised as far as the hard one allows.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// The signals that end the process by default and can be caught.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

// The temporary files the engine's Env is writing; set once before the
// handler is installed.
const dbms::PendingFiles* pendingFiles = nullptr;

// Removes the pending temporary files, then ends the process by the signal.
extern "C" void removePendingAndEnd(int number) {
    pendingFiles->removeAll();
    ::signal(number, SIG_DFL);
    ::raise(number);
}

// An ending signal that is not ignored removes the engine's temporary files
// first. The line editor at a terminal catches some of them for a while and
// puts this action back afterwards.
void removePendingFilesOnSignal(const dbms::Env& env) {
    pendingFiles = &env.pendingFiles();
    struct sigaction action {};
    action.sa_handler = removePendingAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
    for (const int signal : kEndingSignals) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

// Where the console's lines come from: the script FILE, the -c
// statements or standard input; and what goes to standard error beside
// them. Nothing, with the status to end with, when FILE cannot be opened.
std::optional<dbms::ConsoleInput> consoleInput(const dbms::CommandLine& commandLine, int& status) {
    dbms::ConsoleInput input;
    input.fd = STDIN_FILENO;
    if (!commandLine.scriptFile.empty()) {
        input.fd = ::open(commandLine.scriptFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (input.fd < 0) {
            tellError("dbms: cannot read " + commandLine.scriptFile + ": " + std::strerror(errno) + "\n");
            status = kTroubleStatus;
            return std::nullopt;
        }
        input.readName = input.locationName = commandLine.scriptFile;
    }
    input.useStatements = !commandLine.statements.empty();
    if (input.useStatements) {
        input.statements = commandLine.statements;
        input.locationName = std::string(dbms::kCommandLineLocation);
    }
    // Line editing reads standard input only: a FILE that is a terminal is
    // read plainly.
    input.atTerminal =
        !input.useStatements && input.fd == STDIN_FILENO && ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
    if (commandLine.timer) input.timings = &std::cerr;
    return input;
}

// Runs what the options ask for: the SQL dump of a save file, the save
// file of a CSV file, or the console on its input. Returns the status to
// end with.
int run(const dbms::CommandLine& commandLine, std::ostream& output) {
    dbms::Options options = commandLine.options;
    if (!commandLine.sqlDump.empty()) {
        return dbms::dumpSaveFile(commandLine.sqlDump, options, output, std::cerr, commandLine.locations);
    }
    if (commandLine.importCsv) {
        return dbms::importCsvFile(commandLine.csvImport, commandLine.csvTable, output, std::cerr);
    }
    // The row limit of a box display is for a reader at a terminal.
    if (::isatty(STDOUT_FILENO) == 1) options.maxRows = commandLine.maxRows;
    int status = 0;
    const std::optional<dbms::ConsoleInput> input = consoleInput(commandLine, status);
    if (!input) return status;
    // Never destroyed: the engine lives until the process ends, which spares
    // taking apart a catalogue of millions of cells.
    static auto* const engine = new dbms::DBEngine(output);
    engine->setOptions(options);
    // The lines typed at a terminal are in sight; others are told by place.
    const bool typed = !input->useStatements && ::isatty(input->fd) == 1;
    if (commandLine.locations && !typed) engine->locationReport().reportOn(&std::cerr);
    removePendingFilesOnSignal(engine->env());
    status = dbms::runConsole(*engine, *input);
    if (const std::optional<dbms::ReadFailure>& failure = engine->readFailure()) {
        tellError(dbms::readErrorMessage(*failure));
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything opens a file that would take descriptor 1 for output.
    if (::fcntl(STDOUT_FILENO, F_GETFL) < 0) {
        tellWriteError(errno);
        return kTroubleStatus;
    }
    dbms::CommandLine commandLine;
    if (const dbms::Status parsed = dbms::parseOptions(argc, argv, commandLine, std::cout, std::cerr); !parsed.ok()) {
        std::cout.flush();
        return parsed.exitStatus();
    }
    raiseOpenFileLimit();
    dbms::tuneAllocator();
    // Never destroyed: the output is written to until the process ends.
    static auto* const buffer = new dbms::FdOutputBuffer(STDOUT_FILENO);
    static auto* const output = new std::ostream(buffer);
    int status = 0;
    try {
        status = run(commandLine, *output);
    } catch (const std::bad_alloc&) {
        // What was printed so far still reaches the output; a save under
        // way has removed its temporary file on the way here.
        output->flush();
        if (buffer->failed()) tellWriteError(buffer->error());
        tellError("dbms: out of memory\n");
        return kTroubleStatus;
    }
    output->flush();
    if (buffer->failed()) {
        tellWriteError(buffer->error());
        return kTroubleStatus;
    }
    return status;
}
