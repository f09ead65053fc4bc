// Options: the console's command-line options and their parsing.
#pragma once

#include <dbms/options.h>
#include <dbms/status.h>

#include <ostream>
#include <string>
#include <vector>

namespace dbms {

// What the command line asked for: the session's options, and the SQL dump
// that the program writes instead of running the console. A plain value
// type; copies are independent.
struct CommandLine {
    Options options;
    // When not empty: write the tables that replaying NAME.txt builds as
    // one SQL script instead of running the console.
    std::string sqlDump;

    // Where the console's lines come from and what it reports beside them.
    // The script FILE read instead of standard input; empty for standard
    // input (so is "-").
    std::string scriptFile;
    // -c STATEMENT, in order: run as the input, in place of reading any.
    std::vector<std::string> statements;
    // Off with --no-locations: no "dbms: FILE:LINE: MESSAGE" on standard
    // error when the input is not a terminal.
    bool locations = true;
    // --timer: each statement's wall and CPU time on standard error.
    bool timer = false;
    // The most rows a box display shows at a terminal (--max-rows); 0 for
    // all. The program puts it into the options when its output is one.
    size_t maxRows = 40;
    // When importCsv: write the save file that builds the table csvTable
    // from the CSV file csvImport instead of running the console.
    bool importCsv = false;
    std::string csvImport;
    std::string csvTable;
};

// The usage text printed by --help and after a wrong command line.
const char* usageText();

// Reads argv into `commandLine`. Returns ok when the console runs, or
// Status::runEnded with the status the program must end with at once (0
// after --help or --version, 2 after a wrong command line, with the text
// written to `out` or `err`).
Status parseOptions(int argc, char** argv, CommandLine& commandLine, std::ostream& out, std::ostream& err);

}  // namespace dbms
