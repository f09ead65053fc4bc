// playground: the engine's side of the browser playground. One console
// session on a DBEngine, driven from the page's Web Worker through plain C
// functions: a line in, the text the console writes for it out (the prompt
// included, as the console program prints it), Tab's choices, and tables
// read back a page of rows at a time as JSON for the page's grids.
//
// Lines come in as a pointer and a size, and every text handed out stays in
// one buffer until the next call, read by the worker by its pointer and
// size: a line, a cell or a name may hold any byte, NUL included.
#include <dbms/Completion.h>
#include <dbms/Console.h>
#include <dbms/DBEngine.h>
#include <dbms/Keywords.h>
#include <dbms/Parser.h>
#include <dbms/Query.h>
#include <dbms/Run.h>
#include <dbms/TableAccess.h>
#include <dbms/table.h>
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The one session of the worker, the stream it prints to, the text last
// handed out and the tables the page reads rows of. One per worker, never
// copied.
struct Playground {
    std::ostringstream output;
    std::unique_ptr<dbms::DBEngine> engine;
    std::string result;
    // Tables the page has asked about, kept as they stood then, by number.
    std::map<int, dbms::Table> snapshots;
    int nextSnapshot = 1;
};

// Set when an allocation failed: this build catches no exceptions, so the
// module then aborts, and the worker asks whether memory was the cause.
bool outOfMemory = false;

[[noreturn]] void abortOutOfMemory() {
    outOfMemory = true;
    std::abort();
}

Playground& playground() {
    static auto* const state = new Playground();
    return *state;
}

// The page keeps this many tables open at a time; older ones are let go.
constexpr size_t kKeptSnapshots = 32;

// Hands `text` out through the result buffer.
const char* handOut(std::string text) {
    Playground& state = playground();
    state.result = std::move(text);
    return state.result.data();
}

void appendJsonString(std::string& json, std::string_view text) {
    json += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            constexpr char kHex[] = "0123456789abcdef";
            json += "\\u00";
            json += kHex[byte >> 4];
            json += kHex[byte & 0xf];
        } else {
            json += c;
        }
    }
    json += '"';
}

// The name of the table a statement line displays when it has run well:
// the table of `SHOW NAME ;`, or the result of an evaluated query.
std::string displayedTable(std::string_view line, const dbms::DBEngine& engine) {
    const dbms::TokenList words = dbms::tokenize(line);
    if (words.size() == 3 && words[0] == "SHOW" && words[2] == ";") return words[1];
    if (words.size() >= 4 && words[1] == dbms::kQueryArrow && words.back() == ";" && engine.options().evaluate) {
        return words[0];
    }
    return {};
}

}  // namespace

extern "C" {

// Starts a new session with --evaluate and the options given (nonzero for
// on): the start-up tables, their product unless quiet, and the first prompt
// unless quiet. The text is then ready for pg_output.
EMSCRIPTEN_KEEPALIVE void pg_start(int keepGoing, int quiet) {
    // The worker is this build's program entry, and owns what happens when
    // memory runs out.
    std::set_new_handler(abortOutOfMemory);
    Playground& state = playground();
    state.snapshots.clear();
    state.output.str({});
    state.output.clear();
    state.engine = std::make_unique<dbms::DBEngine>(state.output);
    dbms::Options options;
    options.evaluate = true;
    options.keepGoing = keepGoing != 0;
    options.quiet = quiet != 0;
    // IDBFS is written back by the worker after a SAVE; a sync per save
    // would only slow it down.
    options.syncToDisk = false;
    state.engine->setOptions(options);
    dbms::buildStartupTables(*state.engine);
    if (!options.quiet) dbms::showStartupProduct(*state.engine);
    if (!options.quiet) state.output << dbms::kPrompt;
}

// Runs one statement line as the console's prompt loop does, the prompt
// for the next line after it while the run goes on. Returns the status code
// of the line (dbms::Status::Code as a number); pg_output has its text and
// pg_displayed the table it showed. Precondition: pg_start has run.
EMSCRIPTEN_KEEPALIVE int pg_execute(const char* text, size_t size) {
    const std::string_view line(text, size);
    Playground& state = playground();
    dbms::DBEngine& engine = *state.engine;
    if (engine.runEnded()) return static_cast<int>(dbms::Status::Code::kRunEnded);
    const dbms::Status status = dbms::parse(line, engine);
    if (dbms::runGoesOn(engine) && !engine.options().quiet) state.output << dbms::kPrompt;
    return static_cast<int>(status.code());
}

// Whether the module aborted because an allocation failed.
EMSCRIPTEN_KEEPALIVE int pg_out_of_memory() { return outOfMemory ? 1 : 0; }

// Whether the run has ended (EXIT, or an error that ends it), and its status.
EMSCRIPTEN_KEEPALIVE int pg_run_ended() { return playground().engine->runEnded() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int pg_exit_status() { return playground().engine->exitStatus(); }

// The text the session has written since the last call, handed out.
EMSCRIPTEN_KEEPALIVE const char* pg_output() {
    Playground& state = playground();
    std::string text = state.output.str();
    state.output.str({});
    return handOut(std::move(text));
}

// The size in bytes of the text last handed out.
EMSCRIPTEN_KEEPALIVE size_t pg_result_size() { return playground().result.size(); }

// The table the line displayed, when it ran well: its snapshot's number
// for pg_rows, or 0 when it displayed none.
EMSCRIPTEN_KEEPALIVE int pg_displayed(const char* text, size_t size, int code) {
    const std::string_view line(text, size);
    Playground& state = playground();
    if (code != static_cast<int>(dbms::Status::Code::kOk)) return 0;
    const std::string name = displayedTable(line, *state.engine);
    const dbms::Relation* table = name.empty() ? nullptr : state.engine->findTable(name);
    if (table == nullptr) return 0;
    const int number = state.nextSnapshot++;
    state.snapshots.emplace(number, dbms::TableAccess::tableOf(*table));
    while (state.snapshots.size() > kKeptSnapshots) state.snapshots.erase(state.snapshots.begin());
    return number;
}

// A page of a snapshot's rows as JSON: {"name", "columns": [{"name",
// "type", "key"}], "rowCount", "offset", "rows": [[cell, ...], ...]}, the
// rows from `offset`, at most `count` of them; "null" for a snapshot let go.
EMSCRIPTEN_KEEPALIVE const char* pg_rows(int number, double offset, int count) {
    Playground& state = playground();
    const auto found = state.snapshots.find(number);
    if (found == state.snapshots.end() || !(offset >= 0) || count < 0) return handOut("null");
    const dbms::Table& table = found->second;
    std::string json = "{\"name\":";
    appendJsonString(json, table.name());
    json += ",\"columns\":[";
    // The types as the console's display writes them: VARCHAR with its size.
    const std::vector<dbms::Attribute>& columns = dbms::TableAccess::relationOf(table).columns();
    for (size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) json += ',';
        json += "{\"name\":";
        appendJsonString(json, columns[c].getName());
        json += ",\"type\":";
        appendJsonString(json, columns[c].typeWithSize());
        json += columns[c].isKey() ? ",\"key\":true}" : ",\"key\":false}";
    }
    const size_t rows = table.rowCount();
    // An offset past the end (however large, as the page sends a double)
    // gives no rows.
    const size_t first = offset >= static_cast<double>(rows) ? rows : static_cast<size_t>(offset);
    json += "],\"rowCount\":" + std::to_string(rows) + ",\"offset\":" + std::to_string(first) + ",\"rows\":[";
    for (size_t r = first; r < rows && r - first < static_cast<size_t>(count); ++r) {
        json += r > first ? ",[" : "[";
        for (size_t c = 0; c < table.columnCount(); ++c) {
            if (c > 0) json += ',';
            appendJsonString(json, table.cell(r, c));
        }
        json += ']';
    }
    json += "]}";
    return handOut(std::move(json));
}

// Tab's choices for the line typed up to the cursor, one per line, with the
// catalogue and the working directory's save files.
EMSCRIPTEN_KEEPALIVE const char* pg_complete(const char* text, size_t size) {
    const std::string_view typed(text, size);
    Playground& state = playground();
    std::string choices;
    for (const std::string& word : dbms::completionsFor(typed, *state.engine, dbms::listDirectory)) {
        choices += word;
        choices += '\n';
    }
    return handOut(std::move(choices));
}

// The operator tree of a query line that has just run well, as text for the
// page's tree view: what `EXPLAIN` prints for the line, run aside (its text
// is not shown and its line is not logged); empty when it does not run
// well, and the page draws the result alone.
EMSCRIPTEN_KEEPALIVE const char* pg_explain(const char* text, size_t size) {
    const std::string_view line(text, size);
    Playground& state = playground();
    dbms::DBEngine& engine = *state.engine;
    if (engine.runEnded()) return handOut({});
    const std::string shown = state.output.str();
    state.output.str({});
    // Run with keep going, so that an EXPLAIN that does not take the line
    // cannot end the session's run; its text is then no tree.
    const dbms::Options options = engine.options();
    dbms::Options aside = options;
    aside.keepGoing = true;
    engine.setOptions(aside);
    const dbms::Status status = dbms::parse(std::string(dbms::kExplain) + " " + std::string(line), engine);
    engine.setOptions(options);
    std::string tree = status.ok() ? state.output.str() : std::string();
    if (engine.commandCount() > 0) engine.forgetLastCommand();
    state.output.str({});
    state.output << shown;
    return handOut(std::move(tree));
}

// The rows of one node of the tree: `SHOW EXPRESSION ;` for the node's
// expression (the page builds it from the tree), run aside: nothing is
// printed to the console, no line is logged and the run's status is left
// as it is, whatever the line gives. Returns the result's snapshot number
// for pg_rows, or 0 when the expression gave no result.
EMSCRIPTEN_KEEPALIVE int pg_node(const char* text, size_t size) {
    const std::string_view expression(text, size);
    Playground& state = playground();
    dbms::DBEngine& engine = *state.engine;
    if (engine.runEnded()) return 0;
    // The display itself is not wanted: a stream without a buffer writes nothing.
    std::ostream nowhere(nullptr);
    std::optional<dbms::Relation> result;
    const dbms::Status status =
        dbms::showExpression(dbms::tokenize(std::string(expression) + " ;"), engine, nowhere, &result);
    if (!status.ok() || !result) return 0;
    const int number = state.nextSnapshot++;
    state.snapshots.emplace(number, dbms::TableAccess::tableOf(std::move(*result)));
    while (state.snapshots.size() > kKeptSnapshots) state.snapshots.erase(state.snapshots.begin());
    return number;
}

}  // extern "C"
