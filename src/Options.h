// Options: the console's command-line options and their parsing.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace dbms {

// What the command line asked for. Without options every field keeps its
// default and the console behaves exactly as its statement language says.
// A plain value type; copies are independent.
struct Options {
    // Queries are evaluated and UPDATE and DELETE change tables.
    bool evaluate = false;
    // The errors that end a run are reported and the run goes on; the final
    // status is then 1 when any of them happened.
    bool keepGoing = false;
    // No prompt, no dispatcher echo, no display of the start-up product.
    bool quiet = false;
    // When not empty: write the tables that replaying NAME.txt builds as
    // one SQL script instead of running the console.
    std::string sqlDump;
    // SAVE syncs the new file and its directory to disk before it reports
    // success, so that a save survives a power loss. Off only where that
    // safety costs more than it is worth, such as runs under a fuzzer; no
    // command-line option turns it off.
    bool syncToDisk = true;
};

// The usage text printed by --help and after a wrong command line.
const char* usageText();

// Reads argv into `options`. Returns the status the program must end with
// at once (0 after --help or --version, 2 after a wrong command line, with
// the text written to `out` or `err`), or nothing when the console runs.
std::optional<int> parseOptions(int argc, char** argv, Options& options, std::ostream& out, std::ostream& err);

}  // namespace dbms
