// AlgebraBenchmark: times the engine's relational algebra on tables of three
// text columns beside SQLite (in-memory database, same rows) answering the
// equivalent SELECT, and times SAVE and SHOW of a table filled by INSERT INTO.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include <dbms/DBEngine.h>
#include <dbms/Parser.h>

namespace {

using namespace dbms;

constexpr int64_t kLargeRows = 1'000'000;
constexpr int64_t kCrossRows = 1'000;
const char* const kKinds[] = {"cat", "dog", "bird", "fish", "ant", "spider", "snake", "horse"};

// Row i of every generated table: a distinct name, one of eight kinds and a
// count, all as text.
std::vector<std::string> rowCells(int64_t i) {
    return {"animal" + std::to_string(i), kKinds[i % 8], std::to_string(i % 97)};
}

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

// An in-memory SQLite database holding the same tables.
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

// Runs a prepared query to its end; the row count is the result.
int64_t stepThrough(sqlite3_stmt* statement) {
    int64_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) ++rows;
    sqlite3_reset(statement);
    return rows;
}

void runSqlite(benchmark::State& state, SqliteDatabase& db, const std::string& sql) {
    sqlite3_stmt* statement = db.prepare(sql);
    int64_t rows = 0;
    for (auto _ : state) {
        rows = stepThrough(statement);
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(statement);
    state.counters["rows"] = static_cast<double>(rows);
}

// The two large tables share half their rows: a holds rows [0, N), b holds
// rows [N/2, 3N/2).
struct LargePair {
    Relation a = makeTable("a", 0, kLargeRows);
    Relation b = makeTable("b", kLargeRows / 2, kLargeRows);
    SqliteDatabase sqlite;
    LargePair() {
        sqlite.addTable("a", 0, kLargeRows);
        sqlite.addTable("b", kLargeRows / 2, kLargeRows);
    }
};

LargePair& largePair() {
    static LargePair pair;
    return pair;
}

struct CrossPair {
    Relation c = makeTable("c", 0, kCrossRows);
    Relation d = makeTable("d", kCrossRows, kCrossRows);
    SqliteDatabase sqlite;
    CrossPair() {
        sqlite.addTable("c", 0, kCrossRows);
        sqlite.addTable("d", kCrossRows, kCrossRows);
    }
};

CrossPair& crossPair() {
    static CrossPair pair;
    return pair;
}

// The operations take their tables by value. A caller done with its tables
// moves them in, so the copies are made outside the timed region; the
// result is built and destroyed inside it.
template <typename Operation>
void runEngine(benchmark::State& state, const Relation& first, const Relation& second, Operation operation) {
    DBEngine engine;
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Relation left = first;
        Relation right = second;
        state.ResumeTiming();
        const Relation result = operation(engine, std::move(left), std::move(right));
        rows = result.tupleCount();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_Union_Engine(benchmark::State& state) {
    LargePair& data = largePair();
    runEngine(state, data.a, data.b,
              [](DBEngine& engine, Relation a, Relation b) { return engine.setUnion(std::move(a), std::move(b)); });
}

void BM_Union_Sqlite(benchmark::State& state) {
    runSqlite(state, largePair().sqlite, "SELECT * FROM a UNION SELECT * FROM b;");
}

void BM_Difference_Engine(benchmark::State& state) {
    LargePair& data = largePair();
    runEngine(state, data.a, data.b,
              [](DBEngine& engine, Relation a, Relation b) { return engine.setDiff(std::move(a), std::move(b)); });
}

void BM_Difference_Sqlite(benchmark::State& state) {
    runSqlite(state, largePair().sqlite, "SELECT * FROM a EXCEPT SELECT * FROM b;");
}

// The engine's difference keeps the rows found in only one of the two
// tables; this is that query in SQL, reported beside the plain EXCEPT.
void BM_SymmetricDifference_Sqlite(benchmark::State& state) {
    runSqlite(state, largePair().sqlite,
              "SELECT * FROM (SELECT * FROM a EXCEPT SELECT * FROM b) "
              "UNION ALL SELECT * FROM (SELECT * FROM b EXCEPT SELECT * FROM a);");
}

void BM_Selection_Engine(benchmark::State& state) {
    runEngine(state, largePair().a, Relation("unused"), [](DBEngine& engine, Relation a, Relation /*unused*/) {
        return engine.selection("kind", "bird", std::move(a));
    });
}

void BM_Selection_Sqlite(benchmark::State& state) {
    runSqlite(state, largePair().sqlite, "SELECT * FROM a WHERE kind = 'bird';");
}

void BM_Projection_Engine(benchmark::State& state) {
    runEngine(state, largePair().a, Relation("unused"), [](DBEngine& engine, Relation a, Relation /*unused*/) {
        return engine.projection({"name", "legs"}, std::move(a));
    });
}

void BM_Projection_Sqlite(benchmark::State& state) {
    runSqlite(state, largePair().sqlite, "SELECT name, legs FROM a;");
}

void BM_CrossProduct_Engine(benchmark::State& state) {
    CrossPair& data = crossPair();
    runEngine(state, data.c, data.d,
              [](DBEngine& engine, Relation c, Relation d) { return engine.crossProduct(std::move(c), std::move(d)); });
}

void BM_CrossProduct_Sqlite(benchmark::State& state) { runSqlite(state, crossPair().sqlite, "SELECT * FROM c, d;"); }

// The product's columns repeat their inputs' cells until changed; this reads
// every cell of the product once, as SQLite's stepping through the rows does.
void BM_CrossProductRead_Engine(benchmark::State& state) {
    CrossPair& data = crossPair();
    runEngine(state, data.c, data.d, [](DBEngine& engine, Relation c, Relation d) {
        Relation product = engine.crossProduct(std::move(c), std::move(d));
        size_t bytes = 0;
        for (int32_t column = 0; column < product.getSize(); ++column) {
            const CellStore& cells = product[column].cells();
            for (size_t row = 0; row < cells.size(); ++row) bytes += cells[row].size();
        }
        benchmark::DoNotOptimize(bytes);
        return product;
    });
}

// ------------------------------------------------ SAVE and SHOW statements

// Discards whatever the statements print.
class DiscardingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char* /*text*/, std::streamsize count) override { return count; }
};

// Statement output goes nowhere while it lives.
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

// An engine that has taken the replay workload of N INSERT INTO statements.
void replayWorkload(DBEngine& engine, int64_t rows) {
    parse("CREATE TABLE T ( name VARCHAR(20) , kind VARCHAR(8) , legs INTEGER ) ;", engine);
    for (int64_t i = 0; i < rows; ++i) {
        parse("INSERT INTO T VALUES FROM ( \"animal" + std::to_string(i) + "\" , \"" + kKinds[i % 8] + "\" , " +
                  std::to_string(i % 9) + " ) ;",
              engine);
    }
}

void runStatement(benchmark::State& state, const std::string& statement) {
    const SilencedOutput silenced;
    DBEngine engine;
    replayWorkload(engine, state.range(0));
    for (auto _ : state) parse(statement, engine);
    state.counters["rows"] = static_cast<double>(state.range(0));
}

// Writes bench-save.txt in the working directory.
void BM_Save(benchmark::State& state) { runStatement(state, "SAVE bench-save ;"); }
void BM_Show(benchmark::State& state) { runStatement(state, "SHOW T ;"); }

}  // namespace

BENCHMARK(BM_Union_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Union_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Difference_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Difference_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SymmetricDifference_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Selection_Engine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Selection_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Projection_Engine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Projection_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CrossProduct_Engine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CrossProductRead_Engine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CrossProduct_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Save)->Arg(100'000)->Arg(1'000'000)->Arg(3'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Show)->Arg(100'000)->Arg(1'000'000)->Arg(3'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
