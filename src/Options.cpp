// Options: command-line parsing with getopt_long.
#include "Options.h"

#include <getopt.h>

namespace dbms {

#ifndef DBMS_VERSION
#define DBMS_VERSION "unknown"
#endif

const char* usageText() {
    return "Usage: dbms [OPTION]...\n"
           "Reads statements from standard input after the prompt \"Enter DBMS Commands: \".\n"
           "\n"
           "  -e, --evaluate       evaluate queries (NAME <- EXPRESSION ;), UPDATE and DELETE\n"
           "  -k, --keep-going     go on after an invalid statement or INSERT value; the\n"
           "                       exit status is then 1\n"
           "  -q, --quiet          no prompt, no echo of statements, no start-up display\n"
           "      --sql-dump NAME  replay NAME.txt and write its tables as an SQL script\n"
           "  -h, --help           show this text and exit\n"
           "  -V, --version        show the version and exit\n"
           "\n"
           "Exit status: 0 at end of input or EXIT; 1 after an error that ends the run\n"
           "(or any such error with --keep-going); 2 on a wrong command line, a failed\n"
           "write of the output or exhausted memory.\n";
}

namespace {

enum LongOnly : int { kSqlDump = 256 };

constexpr option kLongOptions[] = {
    {"evaluate", no_argument, nullptr, 'e'},
    {"keep-going", no_argument, nullptr, 'k'},
    {"quiet", no_argument, nullptr, 'q'},
    {"sql-dump", required_argument, nullptr, kSqlDump},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

Status wrongCommandLine(std::ostream& err, const std::string& what) {
    err << "dbms: " << what << '\n' << usageText();
    return Status::runEnded(2, what);
}

// After getopt_long has refused an option: what the refusal was about.
std::string whatWasWrong(int argc, char** argv) {
    if (optopt == kSqlDump) return "option --sql-dump needs a NAME";
    if (optopt != 0) return std::string("unknown option -") + static_cast<char>(optopt);
    const int at = optind - 1;
    return std::string("unknown option ") + (at > 0 && at < argc ? argv[at] : "");
}

}  // namespace

Status parseOptions(int argc, char** argv, CommandLine& commandLine, std::ostream& out, std::ostream& err) {
    Options& options = commandLine.options;
    // getopt_long keeps its position in globals; start from the first argument.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int choice = ::getopt_long(argc, argv, "+ekqhV", kLongOptions, nullptr);
        if (choice == -1) break;
        switch (choice) {
            case 'e':
                options.evaluate = true;
                break;
            case 'k':
                options.keepGoing = true;
                break;
            case 'q':
                options.quiet = true;
                break;
            case kSqlDump:
                commandLine.sqlDump = optarg;
                break;
            case 'h':
                out << usageText();
                return Status::runEnded(0);
            case 'V':
                out << "dbms " << DBMS_VERSION << '\n';
                return Status::runEnded(0);
            default:
                return wrongCommandLine(err, whatWasWrong(argc, argv));
        }
    }
    if (optind < argc) return wrongCommandLine(err, std::string("unexpected argument ") + argv[optind]);
    return Status();
}

}  // namespace dbms
