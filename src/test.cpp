// The program entry: reads the command line, runs one console session on
// standard input and output, and ends the process with the run's status.
#include <unistd.h>

#include <iostream>
#include <optional>

#include "Console.h"
#include "DBEngine.h"
#include "Options.h"
#include "SqlDump.h"

int main(int argc, char** argv) {
    dbms::Options options;
    if (const std::optional<int> status = dbms::parseOptions(argc, argv, options, std::cout, std::cerr)) {
        std::cout.flush();
        return *status;
    }
    // Never destroyed: the engine and its output live until the process ends,
    // which spares taking apart a catalogue of millions of cells.
    static auto* const buffer = new dbms::FdOutputBuffer(STDOUT_FILENO);
    static auto* const output = new std::ostream(buffer);
    if (!options.sqlDump.empty()) {
        const int status = dbms::dumpSaveFile(options.sqlDump, options, *output, std::cerr);
        output->flush();
        if (buffer->failed()) {
            std::cerr << "dbms: cannot write the SQL script to standard output\n";
            return 2;
        }
        return status;
    }
    static auto* const engine = new dbms::DBEngine(*output);
    engine->setOptions(options);
    const bool atTerminal = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
    const int status = dbms::runConsole(*engine, STDIN_FILENO, atTerminal);
    output->flush();
    return status;
}
