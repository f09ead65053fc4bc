// Options: the console's command-line options and their parsing.
#pragma once

#include <dbms/options.h>

#include <optional>
#include <ostream>
#include <string>

namespace dbms {

// What the command line asked for: the session's options, and the SQL dump
// that the program writes instead of running the console. A plain value
// type; copies are independent.
struct CommandLine {
    Options options;
    // When not empty: write the tables that replaying NAME.txt builds as
    // one SQL script instead of running the console.
    std::string sqlDump;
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

// Reads argv into `commandLine`. Returns the status the program must end with
// at once (0 after --help or --version, 2 after a wrong command line, with
// the text written to `out` or `err`), or nothing when the console runs.
std::optional<int> parseOptions(int argc, char** argv, CommandLine& commandLine, std::ostream& out, std::ostream& err);

}  // namespace dbms
