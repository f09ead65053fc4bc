// OperatorBenchmark: joins, grouping, sorting, distinct and intersection
// end to end through the console's statement entry — `R <- EXPRESSION ;`
// read by parse(), evaluated, displayed (into a stream that drops the
// text) and stored in place of the previous R — beside SQLite (in memory)
// and, when built with DuckDB's C library, DuckDB on one thread, each
// answering the same query in SQL to a complete result that is read
// through. Five workloads:
//
//   join      A join B on an INTEGER key, 1 partner per row (B's keys are
//             a permutation of A's)              SELECT * FROM a JOIN b USING (k)
//   group     1,000 groups with count and sum    SELECT g, count(*), sum(v) ... GROUP BY g
//   sort      one INTEGER column of scattered values   SELECT * FROM s ORDER BY k
//   distinct  every row twice, scattered         SELECT DISTINCT * FROM d
//   intersect two tables sharing half their rows SELECT * FROM a INTERSECT SELECT * FROM b
//
// OPERATOR_ONLY=NAME runs one workload; OPERATOR_PEERS=0 leaves the peers
// out; OPERATOR_QUERY='LINE' runs another statement line on the workload's
// tables instead of its query (for a profile).
// dbms runs at every size of OPERATOR_ROWS (default "1000000 10000000"),
// the peers at the first size only; every timing is the median of
// OPERATOR_ROUNDS rounds (default 7) after one untimed warm-up, the sizes
// taking turns within each round. The
// same rows are made on every side from the same formulas; the peers keep
// integers in BIGINT columns, dbms as text, as each stores them. Prints a
// Markdown table of the medians, of each size's time against the first
// size's and of the peers' times against dbms's.
#include <dbms/DBEngine.h>
#include <dbms/Parser.h>
#include <dbms/ProcessMemory.h>
#include <sqlite3.h>

#ifdef DBMS_BENCH_DUCKDB
#include <duckdb.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "BenchTiming.h"

namespace {

using namespace dbms;
using bench::Clock;
using bench::median;
using bench::msSince;
using bench::NullBuffer;

std::vector<int64_t> sizes() { return bench::sizesFrom("OPERATOR_ROWS", 2000); }
int rounds() { return bench::countFrom("OPERATOR_ROUNDS", 7); }

// ------------------------------------------------------------ the rows

// The formulas of every side: a permutation of 0 .. n-1 (7919 is prime and
// divides no size used), values scattered over the signed 32-bit range.
int64_t permuted(int64_t i, int64_t n) { return (i * 7919) % n; }
int64_t scattered(int64_t i) { return (i * 2654435761LL) % 4294967296LL - 2147483648LL; }

struct Column {
    std::string name;
    bool integer;
    std::function<std::string(int64_t)> cell;  // dbms's text of row i
    std::string sql;                           // the same in SQL over i
};

struct TableRows {
    std::string name;
    int64_t first;  // rows first .. first + count - 1
    int64_t count;
    std::vector<Column> columns;
};

struct Workload {
    std::string name;
    std::string label;
    std::function<std::vector<TableRows>(int64_t)> tables;
    std::string query;  // dbms
    std::string sql;    // peers
};

std::vector<Workload> workloads() {
    std::vector<Workload> all;
    all.push_back({"join", "A join B, 1M x 1M rows on an INTEGER key, one partner each",
                   [](int64_t n) {
                       return std::vector<TableRows>{
                           {"A",
                            0,
                            n,
                            {{"k", true, [](int64_t i) { return std::to_string(i); }, "i"},
                             {"x", false, [](int64_t i) { return "x" + std::to_string(i); }, "'x' || i"}}},
                           {"B",
                            0,
                            n,
                            {{"k", true, [n](int64_t i) { return std::to_string(permuted(i, n)); },
                              "(i * 7919) % " + std::to_string(n)},
                             {"y", false, [](int64_t i) { return "y" + std::to_string(i); }, "'y' || i"}}}};
                   },
                   "R <- A join B ;", "SELECT * FROM a JOIN b USING (k);"});
    all.push_back(
        {"group", "group ( g ) ( count -> n , sum v -> s ) G, 1M rows into 1,000 groups",
         [](int64_t n) {
             return std::vector<TableRows>{
                 {"G",
                  0,
                  n,
                  {{"g", true, [](int64_t i) { return std::to_string(permuted(i, 1000)); }, "(i * 7919) % 1000"},
                   {"v", true, [](int64_t i) { return std::to_string((i * 31) % 1000 - 500); },
                    "(i * 31) % 1000 - 500"}}}};
         },
         "R <- group ( g ) ( count -> n , sum v -> s ) G ;",
         "SELECT g, count(*) AS n, sum(v) AS s FROM g GROUP BY g;"});
    all.push_back({"sort", "sort ( k ) S, 1M rows on an INTEGER column",
                   [](int64_t n) {
                       return std::vector<TableRows>{
                           {"S",
                            0,
                            n,
                            {{"k", true, [](int64_t i) { return std::to_string(scattered(i)); },
                              "(i * 2654435761) % 4294967296 - 2147483648"},
                             {"name", false, [](int64_t i) { return "n" + std::to_string(i); }, "'n' || i"}}}};
                   },
                   "R <- sort ( k ) S ;", "SELECT * FROM s ORDER BY k;"});
    all.push_back({"distinct", "distinct D, 1M rows each twice",
                   [](int64_t n) {
                       return std::vector<TableRows>{
                           {"D",
                            0,
                            n,
                            {{"k", true, [n](int64_t i) { return std::to_string(permuted(i, n / 2)); },
                              "(i * 7919) % " + std::to_string(n / 2)},
                             {"t", false, [n](int64_t i) { return "t" + std::to_string(permuted(i, n / 2)); },
                              "'t' || ((i * 7919) % " + std::to_string(n / 2) + ")"}}}};
                   },
                   "R <- distinct D ;", "SELECT DISTINCT * FROM d;"});
    all.push_back({"intersect", "A & B, 1M & 1M rows sharing 500k",
                   [](int64_t n) {
                       const std::vector<Column> columns = {
                           {"k", true, [](int64_t i) { return std::to_string(i); }, "i"},
                           {"name", false, [](int64_t i) { return "animal" + std::to_string(i); }, "'animal' || i"}};
                       return std::vector<TableRows>{{"A", 0, n, columns}, {"B", n / 2, n, columns}};
                   },
                   "R <- A & B ;", "SELECT * FROM a INTERSECT SELECT * FROM b;"});
    all.push_back({"shuffled", "A & B, 1M & 1M rows sharing 500k in scattered order",
                   [](int64_t n) {
                       const std::vector<Column> columns = {
                           {"k", true, [](int64_t i) { return std::to_string(i); }, "i"},
                           {"name", false, [](int64_t i) { return "animal" + std::to_string(i); }, "'animal' || i"}};
                       const std::vector<Column> scattered = {
                           {"k", true, [n](int64_t i) { return std::to_string(n / 2 + permuted(i, n)); },
                            std::to_string(n / 2) + " + (i * 7919) % " + std::to_string(n)},
                           {"name", false, [n](int64_t i) { return "animal" + std::to_string(n / 2 + permuted(i, n)); },
                            "'animal' || (" + std::to_string(n / 2) + " + (i * 7919) % " + std::to_string(n) + ")"}};
                       return std::vector<TableRows>{{"A", 0, n, columns}, {"B", 0, n, scattered}};
                   },
                   "R <- A & B ;", "SELECT * FROM a INTERSECT SELECT * FROM b;"});
    return all;
}

// ------------------------------------------------------------- the sides

// dbms at one size: its own session, the tables built straight into the catalogue.
struct DbmsSide {
    NullBuffer nothing;
    std::ostream out{&nothing};
    DBEngine engine{out};
    std::vector<double> times;

    DbmsSide(const Workload& workload, int64_t rows) {
        Options options;
        options.evaluate = true;
        options.quiet = true;
        engine.setOptions(options);
        for (const TableRows& table : workload.tables(rows)) {
            std::vector<Attribute> columns;
            for (const Column& column : table.columns) {
                Attribute attribute(column.name, column.integer ? "INTEGER" : "VARCHAR", false, 20);
                for (int64_t i = table.first; i < table.first + table.count; ++i) attribute.addCell(column.cell(i));
                columns.push_back(std::move(attribute));
            }
            engine.createTable(Relation(table.name, std::move(columns)));
        }
    }

    // One run of the query through parse(); OPERATOR_QUERY runs another
    // line on the workload's tables.
    double run(const Workload& workload) {
        const char* other = std::getenv("OPERATOR_QUERY");
        const Clock::time_point start = Clock::now();
        const Status status = parse(other != nullptr ? std::string(other) : workload.query, engine);
        const double ms = msSince(start);
        if (!status.ok()) {
            std::cerr << workload.name << ": " << status.message() << '\n';
            std::exit(1);
        }
        return ms;
    }

    size_t resultRows() const {
        const Relation* result = engine.findTable("R");
        return result != nullptr ? result->tupleCount() : 0;
    }
};

// dbms at every size, the sizes taking turns within each round, so that
// they are timed under the same conditions and their ratio holds when the
// machine's load drifts: the median at each size, the first size's result
// rows in `resultRows`.
std::vector<double> timeDbms(const Workload& workload, const std::vector<int64_t>& sizes, size_t& resultRows) {
    std::vector<std::unique_ptr<DbmsSide>> sides;
    for (const int64_t rows : sizes) sides.push_back(std::make_unique<DbmsSide>(workload, rows));
    for (int r = 0; r <= rounds(); ++r) {
        for (const std::unique_ptr<DbmsSide>& side : sides) {
            const double ms = side->run(workload);
            if (r > 0) side->times.push_back(ms);
        }
    }
    resultRows = sides.front()->resultRows();
    std::vector<double> medians;
    for (const std::unique_ptr<DbmsSide>& side : sides) medians.push_back(median(side->times));
    return medians;
}

std::string generatorSql(const TableRows& table, bool duck) {
    std::string select;
    for (const Column& column : table.columns) {
        if (!select.empty()) select += ", ";
        select += (column.integer ? column.sql : "CAST(" + column.sql + " AS TEXT)") + " AS " + column.name;
    }
    const std::string last = std::to_string(table.first + table.count);
    const std::string rowsOf = duck ? "range(" + std::to_string(table.first) + ", " + last + ") t(i)"
                                    : "(WITH RECURSIVE c(i) AS (SELECT " + std::to_string(table.first) +
                                          " UNION ALL SELECT i + 1 FROM c WHERE i < " + last + " - 1) SELECT i FROM c)";
    std::string create = "CREATE TABLE " + table.name + " (";
    for (size_t c = 0; c < table.columns.size(); ++c) {
        create += (c == 0 ? "" : ", ") + table.columns[c].name + (table.columns[c].integer ? " BIGINT" : " VARCHAR");
    }
    return create + "); INSERT INTO " + table.name + " SELECT " + select + " FROM " + rowsOf + ";";
}

double timeSqlite(const Workload& workload, int64_t rows, size_t& resultRows) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    for (const TableRows& table : workload.tables(rows)) {
        char* error = nullptr;
        if (sqlite3_exec(db, generatorSql(table, false).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::cerr << "sqlite: " << error << '\n';
            std::exit(1);
        }
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, workload.sql.c_str(), -1, &statement, nullptr);
    std::vector<double> times;
    for (int r = 0; r <= rounds(); ++r) {
        const Clock::time_point start = Clock::now();
        size_t count = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(statement); ++c) sqlite3_column_text(statement, c);
            ++count;
        }
        sqlite3_reset(statement);
        const double ms = msSince(start);
        if (r > 0) times.push_back(ms);
        resultRows = count;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return median(times);
}

#ifdef DBMS_BENCH_DUCKDB
double timeDuckdb(const Workload& workload, int64_t rows, size_t& resultRows) {
    duckdb_database db = nullptr;
    duckdb_connection connection = nullptr;
    duckdb_config config = nullptr;
    duckdb_create_config(&config);
    duckdb_set_config(config, "threads", "1");
    duckdb_open_ext(nullptr, &db, config, nullptr);
    duckdb_destroy_config(&config);
    duckdb_connect(db, &connection);
    const auto run = [&](const std::string& sql) {
        duckdb_result result;
        if (duckdb_query(connection, sql.c_str(), &result) == DuckDBError) {
            std::cerr << "duckdb: " << duckdb_result_error(&result) << '\n';
            std::exit(1);
        }
        size_t count = 0;
        for (duckdb_data_chunk chunk = duckdb_fetch_chunk(result); chunk != nullptr;
             chunk = duckdb_fetch_chunk(result)) {
            count += duckdb_data_chunk_get_size(chunk);
            duckdb_destroy_data_chunk(&chunk);
        }
        duckdb_destroy_result(&result);
        return count;
    };
    for (const TableRows& table : workload.tables(rows)) run(generatorSql(table, true));
    std::vector<double> times;
    for (int r = 0; r <= rounds(); ++r) {
        const Clock::time_point start = Clock::now();
        resultRows = run(workload.sql);
        const double ms = msSince(start);
        if (r > 0) times.push_back(ms);
    }
    duckdb_disconnect(&connection);
    duckdb_close(&db);
    return median(times);
}
#endif

}  // namespace

int main() {
    // The allocator set as the program sets it.
    tuneAllocator();
    const std::vector<int64_t> all = sizes();
    const int64_t peerRows = all.front();
    std::cout << "Medians of " << rounds()
              << " runs after a warm-up, in ms (dbms's sizes taking turns within each round); "
              << "dbms end to end through parse(), the result displayed into a dropping stream and stored; peers read "
              << "their result through.\n\n";
    std::cout << "| Workload | rows |";
    for (const int64_t rows : all) std::cout << " dbms " << rows / 1000000.0 << "M (ms) |";
    if (all.size() > 1) std::cout << " dbms " << all.back() / 1000000.0 << "M / " << peerRows / 1000000.0 << "M |";
#ifdef DBMS_BENCH_DUCKDB
    std::cout << " DuckDB 1 thread (ms) | DuckDB / dbms |";
#endif
    std::cout << " SQLite (ms) | SQLite / dbms |\n|---|---:|";
    for (size_t i = 0; i < all.size(); ++i) std::cout << "---:|";
    if (all.size() > 1) std::cout << "---:|";
#ifdef DBMS_BENCH_DUCKDB
    std::cout << "---:|---:|";
#endif
    std::cout << "---:|---:|\n";
    for (const Workload& workload : workloads()) {
        const char* only = std::getenv("OPERATOR_ONLY");
        if (only != nullptr && workload.name != only) continue;
        size_t dbmsRows = 0;
        const std::vector<double> dbmsTimes = timeDbms(workload, all, dbmsRows);
        std::cout << "| " << workload.label << " | " << dbmsRows << " |";
        for (const double ms : dbmsTimes) std::printf(" %.1f |", ms);
        if (all.size() > 1) std::printf(" %.2f |", dbmsTimes.back() / dbmsTimes.front());
        std::fflush(stdout);
        // OPERATOR_PEERS=0 times dbms alone (for a profile).
        const char* peers = std::getenv("OPERATOR_PEERS");
        if (peers != nullptr && std::string(peers) == "0") {
            std::cout << '\n';
            continue;
        }
#ifdef DBMS_BENCH_DUCKDB
        size_t duckRows = 0;
        const double duck = timeDuckdb(workload, peerRows, duckRows);
        std::printf(" %.1f | %.2fx |", duck, duck / dbmsTimes.front());
        if (duckRows != dbmsRows) std::cerr << workload.name << ": DuckDB gave " << duckRows << " rows\n";
#endif
        size_t sqliteRows = 0;
        const double lite = timeSqlite(workload, peerRows, sqliteRows);
        std::printf(" %.1f | %.2fx |\n", lite, lite / dbmsTimes.front());
        if (sqliteRows != dbmsRows) std::cerr << workload.name << ": SQLite gave " << sqliteRows << " rows\n";
        std::fflush(stdout);
    }
    return 0;
}
