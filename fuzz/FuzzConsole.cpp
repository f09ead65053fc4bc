// Fuzz target for the console with its options: the input's first byte
// chooses them (bit 0 --evaluate, bit 1 --keep-going, bit 2 --quiet, bits
// 4 and 5 the display mode, read by the program's option parser), the
// rest is split into lines. Each line
// is first offered to completion, as typed and cut at its first spaces,
// then run through parse() on a fresh engine holding the start-up tables,
// in the private working directory of FuzzHarness. At the end the
// catalogue is written as SQL, every save file without an OPEN is dumped
// as the program's --sql-dump would, both into a stream that drops them,
// and the input is read as a CSV file by --csv-import.
//
// The log cap and the replay check of FuzzHarness apply. Queries under
// --evaluate add a second kind of legitimately huge work: a product
// squares the rows (`R <- R * R ;` takes 3 rows to 43 million in four
// lines), a union doubles them. It is capped by the catalogue's cells (a
// column weighing as much as kCellsPerColumn cells), in the harness
// alone, before the work is done and never by time:
//   - before an input line runs, a query line's most cells at any step
//     (an upper bound from the sizes of the catalogue's tables it names:
//     products multiply rows, unions add them) plus the catalogue's cells
//     must stay within kMostCells, or the line is skipped as if it had not
//     been typed (it is not logged, so no replay runs it);
//   - a replayed line cannot be seen before it runs, but it is one of the
//     input's lines (every logged line is); at each replayed statement's
//     echo, which comes before its work, the run ends as EXIT would when
//     any of the input's query lines would pass the bound now, and the
//     catalogue is emptied, so that the statement under way finds no
//     table to work on;
//   - with --quiet nothing is printed before a statement runs, so that
//     check could not see a replay: quiet inputs skip their OPEN lines.
// Everything else that is slow, a slow query included, still runs into
// the fuzzer's -timeout and is reported.
#include <dbms/Completion.h>
#include <dbms/Console.h>
#include <dbms/CsvImport.h>
#include <dbms/DBEngine.h>
#include <dbms/Keywords.h>
#include <dbms/Options.h>
#include <dbms/Parser.h>
#include <dbms/SqlDump.h>
#include <dirent.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzHarness.h"

namespace {

using namespace dbms;

// The most cells the catalogue may come to hold through queries: a
// quarter of a million cells is displayed, dumped and copied in well under
// a second under the sanitizers.
constexpr uint64_t kMostCells = uint64_t{1} << 18;
// A column weighs as much as this many cells: its name and type are shown,
// checked and renamed for the dump one column at a time, so that a table of
// a hundred thousand one-row columns (`R <- R * R ;` from one cell) costs
// what millions of cells would.
constexpr uint64_t kCellsPerColumn = 32;
// Sizes are counted up to just past the cap; beyond it they all mean "too
// many", and the products of two stay far from overflowing.
constexpr uint64_t kTooMany = kMostCells + 1;
// Query nesting the estimate follows; the engine refuses far less deep.
constexpr size_t kMostNesting = 4096;

uint64_t capped(uint64_t count) { return std::min(count, kTooMany); }

// The weight in cells of a table's cells and columns.
uint64_t weightOf(uint64_t cells, uint64_t columns) { return capped(cells + capped(columns * kCellsPerColumn)); }

uint64_t cellsOf(const Relation& table) {
    uint64_t cells = 0;
    for (const Attribute& column : table.columns()) cells += static_cast<uint64_t>(column.getSize());
    return weightOf(cells, table.columnCount());
}

uint64_t catalogueCells(const DBEngine& engine) {
    uint64_t cells = 0;
    for (const Relation& table : engine.catalogue()) cells += cellsOf(table);
    return capped(cells);
}

// An upper bound on the cells a query builds at any step of its evaluation,
// read from its words over the catalogue as it stands. Words the engine
// would refuse only make the bound larger; the engine evaluates nothing
// of a query it refuses. Used once, on one query.
class WorkEstimate {
public:
    WorkEstimate(const TokenList& words, const DBEngine& engine) : words(words), engine(engine) {}

    // Precondition: the words are a query, `NAME <- ...`, or a line that
    // evaluates an expression (isQuery).
    uint64_t mostCells() {
        at = expressionStart(words);
        note(expression());
        return peak;
    }

    // Where the expression of a query line starts: after `NAME <-`, after
    // SHOW or EXPLAIN, or after `EXPLAIN NAME <-`.
    static size_t expressionStart(const TokenList& words) {
        if (words.size() > 1 && words[1] == kQueryArrow) return 2;
        if (words.size() > 2 && words[0] == kExplain && words[2] == kQueryArrow) return 3;
        return 1;
    }

private:
    struct Size {
        uint64_t rows = 0;
        uint64_t columns = 0;
    };

    bool nextIs(std::string_view word) const { return at < words.size() && words[at] == word; }
    // A word of the grammar, given in lower case, in lower or upper case.
    bool nextIsKeyword(std::string_view lowerCase) const {
        if (at >= words.size() || words[at].size() != lowerCase.size()) return false;
        for (size_t i = 0; i < lowerCase.size(); ++i) {
            const char c = words[at][i];
            if (c != lowerCase[i] && c != lowerCase[i] - 'a' + 'A') return false;
        }
        return true;
    }
    bool nextIsOperator() const {
        return std::any_of(std::begin(kQueryOperators), std::end(kQueryOperators),
                           [this](std::string_view word) { return nextIsKeyword(word); });
    }
    bool nextIsJoin() const {
        return std::any_of(std::begin(kJoinWords), std::end(kJoinWords),
                           [this](std::string_view word) { return nextIsKeyword(word); });
    }

    Size note(Size size) {
        peak = std::max(peak, weightOf(capped(size.rows * size.columns), size.columns));
        return size;
    }

    // Terms joined by "+" and "-": at most the rows of both, the columns of
    // the wider.
    Size expression() {
        Size total = term();
        while (nextIs("+") || nextIs("-")) {
            ++at;
            const Size next = term();
            total = note({capped(total.rows + next.rows), std::max(total.columns, next.columns)});
        }
        return total;
    }

    // Operands joined by "*", "&" and "/": at most the product of the rows
    // and the sum of the columns.
    Size term() {
        Size product = joined();
        while (nextIs("*") || nextIs("&") || nextIs("/")) {
            ++at;
            const Size next = joined();
            product = note({capped(product.rows * next.rows), capped(product.columns + next.columns)});
        }
        return product;
    }

    // Factors joined by the joins: no more than the product, whose rows a
    // join's pairs of rows are among. Parentheses after a join hold a theta
    // join's condition or the right operand: the bound takes them as an
    // operand, and a factor after them as one more.
    Size joined() {
        Size product = factor();
        while (nextIsJoin()) {
            ++at;
            Size next = factor();
            if (at < words.size() && !nextIs(";") && !nextIs(")") && !nextIs("+") && !nextIs("-") && !nextIs("*") &&
                !nextIs("&") && !nextIs("/") && !nextIsJoin()) {
                const Size after = factor();
                next = note({capped(next.rows * after.rows), capped(next.columns + after.columns)});
            }
            product = note({capped(product.rows * next.rows), capped(product.columns + next.columns)});
        }
        return product;
    }

    // A parenthesised expression, a table, or select, project or rename of
    // a factor, which build no more than their operand.
    Size factor() {
        if (++depth > kMostNesting) return {kTooMany, kTooMany};
        Size size;
        if (nextIs("(")) {
            ++at;
            size = expression();
            if (nextIs(")")) ++at;
        } else if (nextIsOperator()) {
            // distinct has no list, group two.
            const bool lists = !nextIsKeyword("distinct");
            const bool two = nextIsKeyword("group");
            ++at;
            if (lists) skipGroup();
            if (two) skipGroup();
            // A group's aggregates add columns: at most one per word skipped.
            size = factor();
            if (two) size.columns = capped(size.columns + words.size());
        } else if (at < words.size()) {
            size = sizeOf(engine.findTable(words[at++]));
        }
        --depth;
        return note(size);
    }

    // A parenthesised condition or list of names, nested parentheses and all.
    void skipGroup() {
        size_t open = 0;
        do {
            if (nextIs("(")) ++open;
            if (nextIs(")") && open > 0) --open;
            ++at;
        } while (open > 0 && at < words.size());
    }

    static Size sizeOf(const Relation* table) {
        if (table == nullptr) return {};
        Size size{0, table->columnCount()};
        for (const Attribute& column : table->columns()) {
            size.rows = std::max(size.rows, static_cast<uint64_t>(column.getSize()));
        }
        return size;
    }

    const TokenList& words;
    const DBEngine& engine;
    size_t at = 0;
    size_t depth = 0;
    uint64_t peak = 0;
};

// A query, `SHOW EXPRESSION ;` with more than one word after SHOW, or an
// EXPLAIN: the lines that evaluate an expression under --evaluate.
bool isQuery(const TokenList& words) {
    if (words.size() > 1 && words[1] == kQueryArrow) return true;
    if (!words.empty() && words[0] == "SHOW") return words.size() > 3;
    return !words.empty() && words[0] == kExplain;
}

// True when running the query now would take the catalogue past its cap.
bool tooMuchWork(const TokenList& query, const DBEngine& engine) {
    return catalogueCells(engine) + WorkEstimate(query, engine).mostCells() > kMostCells;
}

// Every query line of the input, as words read as the engine reads them
// (a quoted text with blanks one word under --evaluate).
std::vector<TokenList> queriesOf(std::string_view lines, const DBEngine& engine) {
    std::vector<TokenList> queries;
    fuzzing::forEachLine(lines, [&queries, &engine](const std::string& line) {
        TokenList words = tokenize(line, quotedWordsOf(engine));
        if (isQuery(words)) queries.push_back(std::move(words));
        return true;
    });
    return queries;
}

// Ends the run at a replayed statement when any of the input's queries
// would now take the catalogue past its cap; checked once per statement,
// at its first output. The statement under way still runs, so the
// catalogue is emptied too: a query then finds no table and does nothing.
class ReplayedWorkCheck {
public:
    explicit ReplayedWorkCheck(std::vector<TokenList> queries) : queries(std::move(queries)) {}

    void operator()(DBEngine& engine) {
        if (!engine.options().evaluate || engine.filesBeingReplayed().empty() || engine.commandCount() == checkedAt) {
            return;
        }
        checkedAt = engine.commandCount();
        for (const TokenList& query : queries) {
            if (tooMuchWork(query, engine)) {
                engine.endRun(0);
                for (const std::string& name : engine.getTableNames()) engine.deleteRelation(name);
                return;
            }
        }
    }

private:
    std::vector<TokenList> queries;
    size_t checkedAt = 0;
};

// The options the first byte chooses, read as the program reads its
// command line: bit 0 -e, bit 1 -k, bit 2 -q; bit 3 spells them out
// (--evaluate, --keep-going, --quiet); bits 4 and 5 give --mode columns,
// box, csv or markdown, the box showing all its rows.
Options optionsFrom(uint8_t choice) {
    static constexpr const char* kModes[] = {"--mode=columns", "--mode=box", "--mode=csv", "--mode=markdown"};
    const bool spelledOut = (choice & 8) != 0;
    std::vector<std::string> arguments = {"dbms"};
    if ((choice & 1) != 0) arguments.emplace_back(spelledOut ? "--evaluate" : "-e");
    if ((choice & 2) != 0) arguments.emplace_back(spelledOut ? "--keep-going" : "-k");
    if ((choice & 4) != 0) arguments.emplace_back(spelledOut ? "--quiet" : "-q");
    arguments.emplace_back(kModes[(choice >> 4) & 3]);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    CommandLine commandLine;
    if (!parseOptions(static_cast<int>(arguments.size()), argv.data(), commandLine, std::cerr, std::cerr).ok())
        std::abort();
    commandLine.options.syncToDisk = false;
    return commandLine.options;
}

// The line as typed in full, and cut at each of its first spaces, offered
// to completion as Tab would offer it there.
void offerToCompletion(const std::string& line, const DBEngine& engine) {
    constexpr size_t kMostCuts = 8;
    (void)completionsFor(line, engine, listDirectory);
    size_t space = line.find(' ');
    for (size_t cut = 0; cut < kMostCuts && space != std::string::npos; ++cut) {
        (void)completionsFor(std::string_view(line).substr(0, space + 1), engine, listDirectory);
        space = line.find(' ', space + 1);
    }
}

// False for a line that must not run: one that would take the catalogue
// past its cap, or, when quiet, an OPEN.
bool mayRun(const std::string& line, const DBEngine& engine) {
    const TokenList words = tokenize(line, quotedWordsOf(engine));
    if (engine.options().quiet && !words.empty() && words[0] == "OPEN") return false;
    return !engine.options().evaluate || !isQuery(words) || !tooMuchWork(words, engine);
}

// Drops what is written to it.
class DroppingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char* /*text*/, std::streamsize count) override { return count; }
};

// The names of the save files in the working directory, without ".txt".
std::vector<std::string> saveFileNames() {
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : listDirectory("")) {
        if (!entry.directory && entry.name.size() > 4 && entry.name.ends_with(".txt")) {
            names.push_back(entry.name.substr(0, entry.name.size() - 4));
        }
    }
    return names;
}

bool holdsOpen(const std::string& name) {
    std::ifstream file(name + ".txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return text.find("OPEN") != std::string::npos;
}

// The catalogue as SQL, then each save file as --sql-dump writes it. A
// dump's replay is not watched, so only files that open no others are
// dumped, and without --evaluate: their replay runs each line once.
void dumpAll(const DBEngine& engine) {
    DroppingBuffer dropping;
    std::ostream dropped(&dropping);
    // A catalogue the dump refuses (a NUL byte in it) gives a reason and no script.
    (void)writeSqlDump(engine, dropped);
    Options replay = engine.options();
    replay.evaluate = false;
    for (const std::string& name : saveFileNames()) {
        if (!holdsOpen(name)) (void)dumpSaveFile(name, replay, dropped, dropped);
    }
}

// The input as --csv-import reads a CSV file: a save file, or a refusal.
void importAsCsv(std::string_view input) {
    std::string saveFile;
    (void)saveFileFromCsv(input, "T", saveFile);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::setUpFuzzer(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const fuzzing::InsideWorkingDirectory inside;
    fuzzing::consoleOutput().clear();
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    DBEngine engine(fuzzing::consoleOutput());
    engine.setOptions(optionsFrom(data[0]));
    // The location report of input that is not a terminal, as the program
    // makes it, into a stream of its own.
    static std::ostringstream locations;
    locations.str({});
    engine.locationReport().reportOn(&locations);
    buildStartupTables(engine);
    if (!engine.options().quiet) showStartupProduct(engine);
    {
        const fuzzing::Watched watched(engine, input, ReplayedWorkCheck(queriesOf(input, engine)));
        uint64_t number = 0;
        fuzzing::forEachLine(input, [&engine, &number](const std::string& line) {
            engine.locationReport().at("-", ++number);
            offerToCompletion(line, engine);
            if (mayRun(line, engine)) parse(line, engine);
            return !engine.runEnded();
        });
    }
    dumpAll(engine);
    importAsCsv(input);
    return 0;
}
