// Options: command-line parsing with getopt_long.
#include "Options.h"

#include <getopt.h>

#include <cstdint>
#include <string_view>

#include "Integer.h"
#include "ThreadPool.h"

namespace dbms {

#ifndef DBMS_VERSION
// Stands in when the build defines no version, so that --version still has a word to print after
// "dbms".
#define DBMS_VERSION "unknown"
#endif

// The text is one string literal, its lines joined by the language, so the pointer stays valid for
// the whole run and nobody frees it. --help writes it to `out`, wrongCommandLine() to `err`.
const char* usageText() {
    return "dbms is a console relational database kept in memory.\n"
           "\n"
           "Usage:\n"
           "  dbms [OPTION]... [FILE]\n"
           "\n"
           "Reads statements, one a line, from FILE, or from standard input without one\n"
           "(or with \"-\"), after the prompt \"Enter DBMS Commands: \".\n"
           "\n"
           "General options:\n"
           "  -c, --command=STATEMENT  run STATEMENT as the input, then end; repeatable, in\n"
           "                           order; not with FILE\n"
           "  -e, --evaluate           evaluate queries (NAME <- EXPRESSION ;), UPDATE and\n"
           "                           DELETE\n"
           "  -k, --keep-going         go on after an invalid statement or INSERT value;\n"
           "                           the exit status is then 1\n"
           "      --sql-dump NAME      replay NAME[.txt] and write its tables as an SQL\n"
           "                           script that SQLite and PostgreSQL load\n"
           "      --csv-import FILE.csv TABLE\n"
           "                           write a save file that builds TABLE from the CSV\n"
           "                           file\n"
           "      --threads N          share large operations out among N threads (default:\n"
           "                           the processors available to the program)\n"
           "  -h, --help               show this help, then exit\n"
           "  -V, --version            show the version, then exit\n"
           "\n"
           "Output options:\n"
           "  -q, --quiet              no echo of statements, no start-up display, and no\n"
           "                           prompt unless at a terminal\n"
           "      --mode MODE          display tables as columns (the default), box, csv\n"
           "                           or markdown\n"
           "      --max-rows N         at a terminal, box shows at most N rows of a table\n"
           "                           (default 40; 0 for all)\n"
           "\n"
           "Standard error:\n"
           "      --no-locations       no \"dbms: FILE:LINE: MESSAGE\" for the messages of\n"
           "                           lines that are not typed at a terminal\n"
           "      --timer              each statement's wall and CPU time\n"
           "\n"
           "Environment:\n"
           "  DBMS_HISTORY     the history file at a terminal (set and empty: none); the\n"
           "                   recovery file recover.txt is kept beside it\n"
           "  XDG_STATE_HOME   else both are in $XDG_STATE_HOME/dbms (by default in\n"
           "                   ~/.local/state/dbms)\n"
           "  EDITRC           the line editor's settings (by default ~/.editrc)\n"
           "\n"
           "Exit status: 0 at end of input or EXIT; 1 after an error that ends the run\n"
           "(or any such error with --keep-going); 2 on a wrong command line, a failed\n"
           "read of the input, a failed write of the output, exhausted memory, or a\n"
           "save file or CSV file that --sql-dump or --csv-import refuses.\n"
           "\n"
           "Example:\n"
           "  dbms -q -c 'CREATE TABLE Pets ( name VARCHAR(10) ) ;' -c 'SHOW Pets ;'\n"
           "\n"
           "See dbms(1) for the statements, save files and the rest (man dbms).\n";
}

namespace {

// Counting starts at 256, above the value of the option letters, so that a long-only option is
// never taken for a short one in the switch or in optopt. The rest follow on: kNoLocations is 257
// and kThreads 262.
enum LongOnly : int { kSqlDump = 256, kNoLocations, kTimer, kMode, kMaxRows, kCsvImport, kThreads };

// With a null third field getopt_long returns the fourth, so --quiet and -q both come back as 'q'
// and share one case. The entry of nulls and zeros ends the table and must stay last.
constexpr option kLongOptions[] = {
    {"evaluate", no_argument, nullptr, 'e'},
    {"keep-going", no_argument, nullptr, 'k'},
    {"quiet", no_argument, nullptr, 'q'},
    {"sql-dump", required_argument, nullptr, kSqlDump},
    {"command", required_argument, nullptr, 'c'},
    {"no-locations", no_argument, nullptr, kNoLocations},
    {"timer", no_argument, nullptr, kTimer},
    {"mode", required_argument, nullptr, kMode},
    {"max-rows", required_argument, nullptr, kMaxRows},
    {"csv-import", required_argument, nullptr, kCsvImport},
    {"threads", required_argument, nullptr, kThreads},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Hands back the status as well as printing, so that a caller can refuse the command line in a
// single return statement.
Status wrongCommandLine(std::ostream& err, const std::string& what) {
    err << "dbms: " << what << '\n' << usageText();
    return Status::runEnded(2, what);
}

// After getopt_long has refused an option: what the refusal was about.
std::string whatWasWrong(int argc, char** argv) {
    // For an option whose argument is missing, getopt_long leaves the option's own value in
    // optopt, so the options that take one are looked for first.
    if (optopt == kSqlDump) return "option --sql-dump needs a NAME";
    if (optopt == 'c') return "option -c needs a STATEMENT";
    if (optopt == kMode) return "option --mode needs a MODE";
    if (optopt == kMaxRows) return "option --max-rows needs a number";
    if (optopt == kCsvImport) return "option --csv-import needs FILE.csv and TABLE";
    if (optopt == kThreads) return "option --threads needs a number";
    // For an unknown short option optopt holds its letter, which names it even inside a cluster:
    // -qx gives "unknown option -x".
    if (optopt != 0) return std::string("unknown option -") + static_cast<char>(optopt);
    // An unknown long option leaves optopt at 0 and optind already past the word. For "dbms --foo"
    // optind is 2, so the word is argv[1]. The bounds keep the index inside argv.
    const int at = optind - 1;
    return std::string("unknown option ") + (at > 0 && at < argc ? argv[at] : "");
}

// The operands after the options: at most one FILE, which -c and
// --sql-dump do not go with.
Status readInput(int argc, char** argv, CommandLine& commandLine, std::ostream& err) {
    // The scan stops at the first operand, so options are not recognised after FILE: in "dbms
    // a.txt -q" the -q is an unexpected argument.
    if (optind < argc) commandLine.scriptFile = argv[optind++];
    if (optind < argc) return wrongCommandLine(err, std::string("unexpected argument ") + argv[optind]);
    // Cleared before the checks below, so "-" counts as no FILE there and may stand beside -c.
    if (commandLine.scriptFile == "-") commandLine.scriptFile.clear();
    const bool script = !commandLine.scriptFile.empty();
    if (script && !commandLine.statements.empty()) return wrongCommandLine(err, "-c and FILE do not go together");
    if ((script || !commandLine.statements.empty()) && !commandLine.sqlDump.empty()) {
        return wrongCommandLine(err, "--sql-dump reads no FILE and no -c");
    }
    // The flag is tested, not the file's name, so that --csv-import counts whatever name it was
    // given.
    if ((script || !commandLine.statements.empty()) && commandLine.importCsv) {
        return wrongCommandLine(err, "--csv-import reads no FILE and no -c");
    }
    return Status();
}

// Names match exactly, case included; for any other text the caller words the refusal.
std::optional<DisplayMode> displayModeNamed(std::string_view name) {
    if (name == "columns") return DisplayMode::columns;
    if (name == "box") return DisplayMode::box;
    if (name == "csv") return DisplayMode::csv;
    if (name == "markdown") return DisplayMode::markdown;
    return std::nullopt;
}

// A count of rows or threads: decimal digits alone, within the range of
// size_t.
std::optional<size_t> countNamed(std::string_view text) {
    const std::optional<IntegerText> integer = readIntegerText(text, Signs::minusOnly);
    // The number must fill the whole text: one that is followed by other characters, as in "40x",
    // is refused, and so is a negative one.
    if (!integer || integer->negative || integer->length != text.size()) return std::nullopt;
    // The upper bound is that of int64_t, so where size_t has 64 bits the cast below keeps the
    // value.
    const std::optional<int64_t> value = valueWithin(*integer, 0, INT64_MAX);
    if (!value) return std::nullopt;
    return static_cast<size_t>(*value);
}

}  // namespace

// Options take effect in the order given, and the first wrong one, or -h or -V, ends the reading
// at once with `commandLine` partly filled: "dbms -h --foo" shows the help and ends with 0, "dbms
// --foo -h" ends with 2.
Status parseOptions(int argc, char** argv, CommandLine& commandLine, std::ostream& out, std::ostream& err) {
    Options& options = commandLine.options;
    // Set before the loop, so that --threads can replace it.
    options.threads = availableThreads();
    // getopt_long keeps its position in globals; start from the first argument.
    optind = 0;
    // Silences getopt_long's own messages; whatWasWrong() words them instead.
    opterr = 0;
    for (;;) {
        // The "+" stops the scan at the first operand and keeps argv in its order, which
        // --csv-import relies on when it takes a second word itself. The result is -1 at an
        // operand, after "--" or at the end.
        const int choice = ::getopt_long(argc, argv, "+c:ekqhV", kLongOptions, nullptr);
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
            case 'c':
                // Repeated -c options add up, while for an option such as --mode the last one
                // given wins.
                commandLine.statements.emplace_back(optarg);
                break;
            case kNoLocations:
                commandLine.locations = false;
                break;
            case kTimer:
                commandLine.timer = true;
                break;
            case kMode:
                // A known name leaves the switch from inside the if; an unknown one falls through
                // to the refusal.
                if (const std::optional<DisplayMode> mode = displayModeNamed(optarg)) {
                    options.displayMode = *mode;
                    break;
                }
                return wrongCommandLine(
                    err, std::string("unknown display mode ") + optarg + " (columns, box, csv or markdown)");
            case kMaxRows:
                if (const std::optional<size_t> rows = countNamed(optarg)) {
                    commandLine.maxRows = *rows;
                    break;
                }
                return wrongCommandLine(err, std::string("option --max-rows needs a number, not ") + optarg);
            case kThreads:
                // Zero is a readable count but no number of threads, so it is refused here,
                // whereas --max-rows takes it to mean all rows.
                if (const std::optional<size_t> threads = countNamed(optarg); threads && *threads >= 1) {
                    options.threads = *threads;
                    break;
                }
                return wrongCommandLine(err, std::string("option --threads needs a number from 1, not ") + optarg);
            case kCsvImport:
                // The table's name is the argument after the file's.
                if (optind >= argc) return wrongCommandLine(err, "option --csv-import needs FILE.csv and TABLE");
                commandLine.importCsv = true;
                commandLine.csvImport = optarg;
                // getopt_long hands over one argument per option, so the second is taken by hand
                // and optind moved past it. In "dbms --csv-import a.csv Pets -q" optind is 3 at
                // Pets and becomes 4, where the scan goes on with -q.
                commandLine.csvTable = argv[optind++];
                break;
            case 'h':
                out << usageText();
                return Status::runEnded(0);
            case 'V':
                out << "dbms " << DBMS_VERSION << '\n';
                return Status::runEnded(0);
            default:
                // An unknown option and a missing argument both come back as '?', so
                // whatWasWrong() tells them apart by optopt.
                return wrongCommandLine(err, whatWasWrong(argc, argv));
        }
    }
    // Which inputs go together is checked only now, with each option read, so their order on the
    // command line does not matter.
    return readInput(argc, argv, commandLine, err);
}

}  // namespace dbms
