// AlgebraBenchmark: times the engine's relational algebra on tables of three
// text columns beside SQLite (in-memory database, same rows) and, when built
// with DuckDB's C library, DuckDB on one thread, each answering the
// equivalent SELECT; and times SAVE and SHOW of a table filled by INSERT
// INTO. The engine runs at every size of the row list (environment variable
// ALGEBRA_ROWS, default "1000000 10000000"), the peers at the first size
// only, so that the engine's growth with the size is seen beside the peers'
// times at one size. Each engine benchmark also reports the memory it took
// beyond its inputs (counter peak_MiB, from the process's peak resident size
// in one untimed run before the timings, which is also their warm-up) and
// the page faults of a timed run (counter page_faults).
//
// The engine's operations run in rounds (ALGEBRA_ROUNDS, default 5): a
// round times each operation once at every size, the sizes one right after
// the other, so that the sizes are timed under the same conditions and
// their ratio holds when the machine's speed drifts during the run. Each
// round's timing is a benchmark of its own (one repetition); the peers and
// SAVE and SHOW repeat ALGEBRA_ROUNDS times in a row. bench/run.sh runs
// each operation's rounds at each size in processes of their own instead,
// so that no operation works in a heap shaped by the tables of another
// size or by the blocks another operation freed.
#include <benchmark/benchmark.h>
#include <dbms/DBEngine.h>
#include <dbms/Parser.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sqlite3.h>
#include <sys/resource.h>

#ifdef DBMS_BENCH_DUCKDB
#include <duckdb.h>
#endif

#include <algorithm>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace dbms;

constexpr int64_t kCrossLeftRows = 1'000;
const char* const kKinds[] = {"cat", "dog", "bird", "fish", "ant", "spider", "snake", "horse"};

// The sizes to run, from ALGEBRA_ROWS; the first is also the peers' size.
std::vector<int64_t> rowSizes() {
    const char* text = std::getenv("ALGEBRA_ROWS");
    std::istringstream in(text != nullptr ? text : "1000000 10000000");
    std::vector<int64_t> sizes;
    for (int64_t rows = 0; in >> rows;) {
        if (rows >= 2 * kCrossLeftRows) sizes.push_back(rows);
    }
    if (sizes.empty()) sizes.push_back(1'000'000);
    return sizes;
}

// ---------------------------------------------------------- peak memory

// A field of /proc/self/status in KiB, 0 when it cannot be read.
int64_t statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) return std::atoll(line.c_str() + field.size() + 1);
    }
    return 0;
}

// The page faults of the process so far that took no disk read: each is
// memory the system handed over on first touch.
int64_t minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Lowers the recorded peak resident size to the present one (Linux).
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Hands the allocator's free memory back to the system, so that memory an
// operation takes shows in the resident size instead of coming from blocks
// freed earlier.
void releaseFreeMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// The resident memory gained since construction at its highest point.
class PeakGrowth {
public:
    PeakGrowth() : base((releaseFreeMemory(), statusKiB("VmRSS"))) { resetPeakMemory(); }
    double mebibytes() const { return static_cast<double>(statusKiB("VmHWM") - base) / 1024.0; }

private:
    int64_t base;
};

// ------------------------------------------------------------ the data

// The distinct name of row i of every generated table. Its number has
// eight digits at every size, so that a row is as long in a table of 10M
// rows as in one of 1M and the sizes' ratio measures the rows' count alone.
std::string rowName(int64_t i) {
    std::string number = std::to_string(i);
    if (number.size() < 8) number.insert(0, 8 - number.size(), '0');
    return "animal" + number;
}

// Row i of every generated table: its name, one of eight kinds and a
// count, all as text.
std::vector<std::string> rowCells(int64_t i) { return {rowName(i), kKinds[i % 8], std::to_string(i % 97)}; }

// The rows first .. first + count - 1 in three VARCHAR columns.
Relation makeTable(const std::string& name, int64_t first, int64_t count) {
    std::vector<Attribute> columns = {Attribute("name", "VARCHAR", false, 20), Attribute("kind", "VARCHAR", false, 8),
                                      Attribute("legs", "VARCHAR", false, 8)};
    for (int64_t i = first; i < first + count; ++i) {
        std::vector<std::string> cells = rowCells(i);
        for (size_t c = 0; c < columns.size(); ++c) columns[c].addCell(std::move(cells[c]));
    }
    return Relation(name, std::move(columns));
}

// An in-memory SQLite database. Not copied: it owns the connection.
class SqliteDatabase {
public:
    SqliteDatabase() { sqlite3_open(":memory:", &db); }
    ~SqliteDatabase() { sqlite3_close(db); }
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    void addTable(const std::string& name, int64_t first, int64_t count) {
        execute("CREATE TABLE " + name + " (name TEXT, kind TEXT, legs TEXT);");
        execute("BEGIN;");
        sqlite3_stmt* insert = prepare("INSERT INTO " + name + " VALUES (?, ?, ?);");
        for (int64_t i = first; i < first + count; ++i) {
            const std::vector<std::string> cells = rowCells(i);
            for (int c = 0; c < 3; ++c) {
                sqlite3_bind_text(insert, c + 1, cells[c].c_str(), static_cast<int>(cells[c].size()), SQLITE_TRANSIENT);
            }
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        execute("COMMIT;");
    }

    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        }
        return statement;
    }

private:
    void execute(const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
    sqlite3* db = nullptr;
};

#ifdef DBMS_BENCH_DUCKDB
// An in-memory DuckDB database limited to one thread. Not copied: it owns
// the database and its connection.
class DuckDatabase {
public:
    DuckDatabase() {
        duckdb_config config = nullptr;
        duckdb_create_config(&config);
        duckdb_set_config(config, "threads", "1");
        char* error = nullptr;
        if (duckdb_open_ext(nullptr, &db, config, &error) == DuckDBError) {
            std::fprintf(stderr, "duckdb: %s\n", error != nullptr ? error : "cannot open");
            duckdb_free(error);
        }
        duckdb_destroy_config(&config);
        duckdb_connect(db, &connection);
    }
    ~DuckDatabase() {
        duckdb_disconnect(&connection);
        duckdb_close(&db);
    }
    DuckDatabase(const DuckDatabase&) = delete;
    DuckDatabase& operator=(const DuckDatabase&) = delete;

    void addTable(const std::string& name, int64_t first, int64_t count) {
        query("CREATE TABLE " + name + " (name VARCHAR, kind VARCHAR, legs VARCHAR);");
        duckdb_appender appender = nullptr;
        duckdb_appender_create(connection, nullptr, name.c_str(), &appender);
        for (int64_t i = first; i < first + count; ++i) {
            for (const std::string& cell : rowCells(i))
                duckdb_append_varchar_length(appender, cell.data(), cell.size());
            duckdb_appender_end_row(appender);
        }
        duckdb_appender_destroy(&appender);
    }

    // Runs the query to a complete result, walks it and yields its rows.
    int64_t query(const std::string& sql) {
        duckdb_result result;
        if (duckdb_query(connection, sql.c_str(), &result) == DuckDBError) {
            std::fprintf(stderr, "duckdb: %s\n", duckdb_result_error(&result));
        }
        int64_t rows = 0;
        for (duckdb_data_chunk chunk = duckdb_fetch_chunk(result); chunk != nullptr;
             chunk = duckdb_fetch_chunk(result)) {
            rows += static_cast<int64_t>(duckdb_data_chunk_get_size(chunk));
            duckdb_destroy_data_chunk(&chunk);
        }
        duckdb_destroy_result(&result);
        return rows;
    }

private:
    duckdb_database db = nullptr;
    duckdb_connection connection = nullptr;
};
#endif

// The two large tables of a size share half their rows: a holds rows
// [0, N), b holds rows [N/2, 3N/2). The cross product's tables are 1,000
// rows and N / 1,000 rows, so its result has N rows too.
struct Tables {
    int64_t rows;
    Relation a = makeTable("a", 0, rows);
    Relation b = makeTable("b", rows / 2, rows);
    Relation c = makeTable("c", 0, kCrossLeftRows);
    Relation d = makeTable("d", kCrossLeftRows, rows / kCrossLeftRows);
    explicit Tables(int64_t size) : rows(size) {}
};

// The same four tables in a peer's database.
template <typename Database>
void fillTables(Database& database, int64_t rows) {
    database.addTable("a", 0, rows);
    database.addTable("b", rows / 2, rows);
    database.addTable("c", 0, kCrossLeftRows);
    database.addTable("d", kCrossLeftRows, rows / kCrossLeftRows);
}

// The number of rounds, from ALGEBRA_ROUNDS.
int rounds() {
    const char* text = std::getenv("ALGEBRA_ROUNDS");
    const int count = text != nullptr ? std::atoi(text) : 5;
    return count > 0 ? count : 5;
}

// The tables of each size, built once: the rounds switch between sizes.
const Tables& tablesOf(int64_t rows) {
    static std::map<int64_t, std::unique_ptr<Tables>> tables;
    std::unique_ptr<Tables>& sized = tables[rows];
    if (!sized) sized = std::make_unique<Tables>(rows);
    return *sized;
}

// A peer's database holding the tables of a size, filled once.
template <typename Database>
Database& databaseOf(int64_t rows) {
    static std::map<int64_t, std::unique_ptr<Database>> databases;
    std::unique_ptr<Database>& database = databases[rows];
    if (!database) {
        database = std::make_unique<Database>();
        fillTables(*database, rows);
    }
    return *database;
}

// --------------------------------------------------------- the timings

// Runs a prepared query to its end; the row count is the result.
int64_t stepThrough(sqlite3_stmt* statement) {
    int64_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) ++rows;
    sqlite3_reset(statement);
    return rows;
}

void runSqlite(benchmark::State& state, const std::string& sql) {
    sqlite3_stmt* statement = databaseOf<SqliteDatabase>(state.range(0)).prepare(sql);
    int64_t rows = 0;
    for (auto _ : state) {
        rows = stepThrough(statement);
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(statement);
    state.counters["rows"] = static_cast<double>(rows);
}

#ifdef DBMS_BENCH_DUCKDB
void runDuckdb(benchmark::State& state, const std::string& sql) {
    DuckDatabase& database = databaseOf<DuckDatabase>(state.range(0));
    int64_t rows = 0;
    for (auto _ : state) {
        rows = database.query(sql);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
#endif

// Reads through 64 MiB, more than a processor's last cache holds (32 MiB on
// the machine of the committed figures), so that a table copied just
// before an operation is no longer in the cache: every size then starts
// from memory, as tables that were not just built do.
void evictCaches() {
    static std::vector<uint64_t> buffer(size_t{64} << 17);  // 64 MiB
    uint64_t sum = 0;
    for (uint64_t& word : buffer) sum += ++word;
    benchmark::DoNotOptimize(sum);
}

// The operations take their tables by value. A caller done with its tables
// moves them in, so the copies are made outside the timed region; the
// result is built and destroyed inside it. Pick chooses the two operands.
//
// One untimed run goes first: it measures the memory the operation takes
// (counter peak_MiB), from a heap not yet strewn with the blocks a timed
// run frees, and it is the timings' warm-up. On a virtual machine that
// hands freed memory back to its host, as the one of the committed figures
// does, the first run at 10M rows takes hundreds of MiB that the host must
// hand over again: up to a fifth of its time, against a few percent at 1M,
// whose smaller blocks the system mostly still holds. The peers' figures
// are medians of repetitions in a row, so they are timed warm too. Counter
// cold_ms gives the first run's time all the same.
template <typename Engine, typename Pick, typename Operation>
void runEngine(benchmark::State& state, Pick pick, Operation operation) {
    const std::pair<const Relation&, const Relation&> operands = pick(tablesOf(state.range(0)));
    Engine engine;
    double peak = 0;
    double coldMs = 0;
    {
        Relation left = operands.first;
        Relation right = operands.second;
        evictCaches();
        const PeakGrowth growth;
        const auto start = std::chrono::steady_clock::now();
        { const Relation result = operation(engine, std::move(left), std::move(right)); }
        coldMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        peak = growth.mebibytes();
    }
    int64_t rows = 0;
    int64_t faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Relation left = operands.first;
        Relation right = operands.second;
        evictCaches();
        const int64_t faultsBefore = minorFaults();
        state.ResumeTiming();
        {
            const Relation result = operation(engine, std::move(left), std::move(right));
            rows = result.tupleCount();
            benchmark::DoNotOptimize(rows);
        }
        faults += minorFaults() - faultsBefore;
    }
    state.counters["page_faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["peak_MiB"] = peak;
    state.counters["cold_ms"] = coldMs;
}

using Operands = std::pair<const Relation&, const Relation&>;
Operands largePair(const Tables& t) { return {t.a, t.b}; }
Operands crossPair(const Tables& t) { return {t.c, t.d}; }

const Relation& unusedTable() {
    static const Relation unused("unused");
    return unused;
}
Operands firstOnly(const Tables& t) { return {t.a, unusedTable()}; }

// One operation of the algebra: the engine's call and the SQL of it.
struct Query {
    const char* name;
    Operands (*pick)(const Tables&);
    Relation (*engine)(DBEngine&, Relation, Relation);
    const char* sql;
};

const std::vector<Query>& queries() {
    static const std::vector<Query> all = {
        {"Union", largePair, [](DBEngine& e, Relation a, Relation b) { return e.setUnion(std::move(a), std::move(b)); },
         "SELECT * FROM a UNION SELECT * FROM b;"},
        // The engine's difference keeps the rows found in only one of the two
        // tables; this is that query in SQL.
        {"Difference", largePair,
         [](DBEngine& e, Relation a, Relation b) { return e.setDiff(std::move(a), std::move(b)); },
         "SELECT * FROM (SELECT * FROM a EXCEPT SELECT * FROM b) "
         "UNION ALL SELECT * FROM (SELECT * FROM b EXCEPT SELECT * FROM a);"},
        {"Selection", firstOnly,
         [](DBEngine& e, Relation a, Relation /*unused*/) { return e.selection("kind", "bird", std::move(a)); },
         "SELECT * FROM a WHERE kind = 'bird';"},
        {"Projection", firstOnly,
         [](DBEngine& e, Relation a, Relation /*unused*/) {
             return e.projection({"name", "legs"}, std::move(a));
         },
         "SELECT name, legs FROM a;"},
        {"CrossProduct", crossPair,
         [](DBEngine& e, Relation c, Relation d) { return e.crossProduct(std::move(c), std::move(d)); },
         "SELECT * FROM c, d;"},
    };
    return all;
}

// The SQL of the relational difference: the rows of a not in b.
constexpr const char* kExceptSql = "SELECT * FROM a EXCEPT SELECT * FROM b;";

template <typename Engine>
concept HasRelationalDifference = requires(Engine& engine, Relation a, Relation b) {
    { engine.difference(std::move(a), std::move(b)) } -> std::same_as<Relation>;
};

// Registers a benchmark of one iteration per repetition, in milliseconds.
template <typename Function>
void registerTimed(const std::string& name, int64_t rows, int repetitions, Function function) {
    benchmark::RegisterBenchmark(name.c_str(), function)
        ->Arg(rows)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(repetitions);
}

// The relational difference where the engine has one (a member difference
// beside setDiff); engines without it simply have no such benchmark.
template <typename Engine>
void registerRelationalDifference(int64_t rows) {
    if constexpr (HasRelationalDifference<Engine>) {
        registerTimed("BM_RelationalDifference_Engine", rows, 1, [](benchmark::State& state) {
            runEngine<Engine>(state, largePair, [](Engine& e, Relation a, Relation b) {
                return e.difference(std::move(a), std::move(b));
            });
        });
    }
}

void registerPeers(const std::string& name, const char* sql, int64_t rows) {
    registerTimed("BM_" + name + "_Sqlite", rows, rounds(), [sql](benchmark::State& state) { runSqlite(state, sql); });
#ifdef DBMS_BENCH_DUCKDB
    registerTimed("BM_" + name + "_DuckDB", rows, rounds(), [sql](benchmark::State& state) { runDuckdb(state, sql); });
#endif
}

// The product's columns may repeat their inputs' cells until changed; this
// reads every cell of the product once, as a peer's stepping through the
// rows does.
template <typename Engine>
Relation readCrossProduct(Engine& engine, Relation c, Relation d) {
    Relation product = engine.crossProduct(std::move(c), std::move(d));
    size_t bytes = 0;
    for (size_t column = 0; column < product.getSize(); ++column) {
        const auto& cells = product[column].cells();
        for (size_t row = 0; row < cells.size(); ++row) bytes += cells[row].size();
    }
    benchmark::DoNotOptimize(bytes);
    return product;
}

// Round by round, each operation at every size in turn; then the peers'
// queries at the first size.
void registerAlgebra(const std::vector<int64_t>& sizes) {
    for (int round = 0; round < rounds(); ++round) {
        for (const Query& query : queries()) {
            for (const int64_t rows : sizes) {
                registerTimed("BM_" + std::string(query.name) + "_Engine", rows, 1, [&query](benchmark::State& state) {
                    runEngine<DBEngine>(state, query.pick, query.engine);
                });
            }
        }
        for (const int64_t rows : sizes) registerRelationalDifference<DBEngine>(rows);
        for (const int64_t rows : sizes) {
            registerTimed("BM_CrossProductRead_Engine", rows, 1, [](benchmark::State& state) {
                runEngine<DBEngine>(state, crossPair, readCrossProduct<DBEngine>);
            });
        }
    }
    for (const Query& query : queries()) registerPeers(query.name, query.sql, sizes.front());
    registerPeers("Except", kExceptSql, sizes.front());
}

// ------------------------------------------------ SAVE and SHOW statements

// Discards whatever the statements print.
class DiscardingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char* /*text*/, std::streamsize count) override { return count; }
};

// Statement output goes nowhere while it lives. Not copied.
class SilencedOutput {
public:
    SilencedOutput() : previous(std::cout.rdbuf(&discard)) {}
    ~SilencedOutput() { std::cout.rdbuf(previous); }
    SilencedOutput(const SilencedOutput&) = delete;
    SilencedOutput& operator=(const SilencedOutput&) = delete;

private:
    DiscardingBuffer discard;
    std::streambuf* previous;
};

// An engine that has taken the replay workload of N INSERT INTO statements;
// only the latest size is kept.
DBEngine& replayedEngine(int64_t rows) {
    static std::unique_ptr<DBEngine> engine;
    static int64_t engineRows = -1;
    if (engineRows != rows) {
        engine.reset();
        engine = std::make_unique<DBEngine>();
        parse("CREATE TABLE T ( name VARCHAR(20) , kind VARCHAR(8) , legs INTEGER ) ;", *engine);
        for (int64_t i = 0; i < rows; ++i) {
            parse("INSERT INTO T VALUES FROM ( \"" + rowName(i) + "\" , \"" + kKinds[i % 8] + "\" , " +
                      std::to_string(i % 9) + " ) ;",
                  *engine);
        }
        engineRows = rows;
    }
    return *engine;
}

void runStatement(benchmark::State& state, const std::string& statement) {
    const SilencedOutput silenced;
    DBEngine& engine = replayedEngine(state.range(0));
    // The memory, from an untimed run that is also the warm-up, as with the
    // operations of the algebra.
    evictCaches();
    const PeakGrowth growth;
    parse(statement, engine);
    state.counters["peak_MiB"] = growth.mebibytes();
    for (auto _ : state) {
        state.PauseTiming();
        evictCaches();
        state.ResumeTiming();
        parse(statement, engine);
    }
    state.counters["rows"] = static_cast<double>(state.range(0));
}

// SAVE writes bench-save.txt in the working directory. SAVE and SHOW run
// size by size, so that each size's table is replayed once for both. SHOW
// goes first: for a while after a save the system is still busy with the
// file, writing it back and freeing the one it replaced, and a SHOW timed
// then ran up to twice as long.
void registerStatements(const std::vector<int64_t>& sizes) {
    for (const int64_t rows : sizes) {
        registerTimed("BM_Show", rows, rounds(), [](benchmark::State& state) { runStatement(state, "SHOW T ;"); });
        registerTimed("BM_Save", rows, rounds(),
                      [](benchmark::State& state) { runStatement(state, "SAVE bench-save ;"); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<int64_t> sizes = rowSizes();
    registerAlgebra(sizes);
    registerStatements(sizes);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
