// ThreadsBenchmark: the operations that share their rows out among the
// session's threads, end to end through the console's statement entry — a
// line read by parse(), evaluated, displayed (into a stream that drops the
// text) and its result stored — on one thread and on THREADS_MANY threads
// (default 15) side by side, and, when built with DuckDB's C library,
// DuckDB on all its threads answering the same query in SQL to a complete
// result that is read through. Seven workloads on A (k, s) and B, which
// shares half of A's rows, and three on tables of their own, as the
// operator benchmark builds them (S: k scattered over the 32-bit range and
// a name; G: g, one of 1,000 groups, and v):
//
//   select      R <- select ( k < N/2 && s != "s7" ) A ;   SELECT * FROM a WHERE ...
//   project     R <- project ( s , k ) A ;                 SELECT s, k FROM a
//   union       R <- A + B ;                               ... UNION ...
//   difference  R <- A - B ;                               ... EXCEPT ...
//   intersect   R <- A & B ;                               ... INTERSECT ...
//   distinct    R <- distinct A ;                          SELECT DISTINCT * FROM a
//   display     SHOW A ; in --mode box                     SELECT * FROM a
//   sort        R <- sort ( k ) S ;                        SELECT * FROM s ORDER BY k
//   sort-text   R <- sort ( name ) S ;                     SELECT * FROM s ORDER BY name
//   group       R <- group ( g ) ( count -> n , sum v -> s ) G ;   ... GROUP BY g
//
// THREADS_ROWS (default "1000000 10000000") are the sizes; at each, every
// timing is the median of THREADS_ROUNDS rounds (default 5) after one
// untimed warm-up, the thread counts taking turns within each round.
// THREADS_ONLY=NAME runs one workload. With THREADS_ROWS of a few sizes
// around 64K (say "16384 32768 65536 131072") it shows where sharing the
// work out starts to pay, the size ThreadPool::kParallelRows is set to.
// Prints a Markdown table of the medians.
#include <dbms/DBEngine.h>
#include <dbms/Parser.h>
#include <dbms/ProcessMemory.h>

#ifdef DBMS_BENCH_DUCKDB
#include <duckdb.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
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

std::vector<int64_t> sizes() { return bench::sizesFrom("THREADS_ROWS", 2); }

// The tables a workload reads.
enum class Tables : uint8_t { a, ab, sort, group };

struct Workload {
    std::string name;
    std::string label;
    Tables tables;
    bool box;           // displayed in --mode box
    std::string query;  // dbms; HALF stands for the row count / 2
    std::string sql;    // DuckDB, likewise
};

std::vector<Workload> workloads() {
    return {
        {"select", "select ( k < N/2 && s != \"s7\" ) A", Tables::a, false,
         "R <- select ( k < HALF && s != \"s7\" ) A ;", "SELECT * FROM a WHERE k < HALF AND s <> 's7';"},
        {"project", "project ( s , k ) A", Tables::a, false, "R <- project ( s , k ) A ;", "SELECT s, k FROM a;"},
        {"union", "A + B, B sharing half of A's rows", Tables::ab, false, "R <- A + B ;",
         "SELECT * FROM a UNION SELECT * FROM b;"},
        {"difference", "A - B, B sharing half of A's rows", Tables::ab, false, "R <- A - B ;",
         "SELECT * FROM a EXCEPT SELECT * FROM b;"},
        {"intersect", "A & B, B sharing half of A's rows", Tables::ab, false, "R <- A & B ;",
         "SELECT * FROM a INTERSECT SELECT * FROM b;"},
        {"distinct", "distinct A, every row distinct", Tables::a, false, "R <- distinct A ;",
         "SELECT DISTINCT * FROM a;"},
        {"display", "SHOW A ; in --mode box", Tables::a, true, "SHOW A ;", "SELECT * FROM a;"},
        {"sort", "sort ( k ) S, k scattered", Tables::sort, false, "R <- sort ( k ) S ;",
         "SELECT * FROM s ORDER BY k;"},
        {"sort-text", "sort ( name ) S, by comparison", Tables::sort, false, "R <- sort ( name ) S ;",
         "SELECT * FROM s ORDER BY name;"},
        {"group", "group ( g ) ( count , sum v ) G, 1,000 groups", Tables::group, false,
         "R <- group ( g ) ( count -> n , sum v -> s ) G ;", "SELECT g, count(*) AS n, sum(v) AS s FROM g GROUP BY g;"},
    };
}

std::string withHalf(std::string text, int64_t rows) {
    const size_t at = text.find("HALF");
    if (at != std::string::npos) text.replace(at, 4, std::to_string(rows / 2));
    return text;
}

// Row i of A and of B (B's row i is A's row i + rows / 2): k = i, s = "s" i % 10 and a name.
std::string keyOf(int64_t i) { return std::to_string(i); }
std::string textOf(int64_t i) { return "s" + std::to_string(i % 10); }

Relation tableOf(const std::string& name, int64_t first, int64_t rows) {
    Attribute key("k", "INTEGER", false);
    Attribute text("s", "VARCHAR", false, 20);
    for (int64_t i = first; i < first + rows; ++i) {
        key.addCell(keyOf(i));
        text.addCell(textOf(i));
    }
    return Relation(name, {key, text});
}

// The sort's table S: row i's k scattered over the signed 32-bit range
// (as in the operator benchmark) and its name.
Relation sortTable(int64_t rows) {
    Attribute key("k", "INTEGER", false);
    Attribute name("name", "VARCHAR", false, 20);
    for (int64_t i = 0; i < rows; ++i) {
        key.addCell(std::to_string((i * 2654435761LL) % 4294967296LL - 2147483648LL));
        name.addCell("n" + std::to_string(i));
    }
    return Relation("S", {key, name});
}

// The grouping's table G: row i in group (i * 7919) % 1000, with a value.
Relation groupTable(int64_t rows) {
    Attribute group("g", "INTEGER", false);
    Attribute value("v", "INTEGER", false);
    for (int64_t i = 0; i < rows; ++i) {
        group.addCell(std::to_string((i * 7919) % 1000));
        value.addCell(std::to_string((i * 31) % 1000 - 500));
    }
    return Relation("G", {group, value});
}

// dbms with one thread count: its own session with A (and B).
struct DbmsSide {
    NullBuffer nothing;
    std::ostream out{&nothing};
    DBEngine engine{out};
    std::vector<double> times;

    DbmsSide(const Workload& workload, int64_t rows, size_t threads) {
        Options options;
        options.evaluate = true;
        options.quiet = true;
        options.threads = threads;
        if (workload.box) options.displayMode = DisplayMode::box;
        engine.setOptions(options);
        switch (workload.tables) {
            case Tables::a:
            case Tables::ab:
                engine.createTable(tableOf("A", 0, rows));
                if (workload.tables == Tables::ab) engine.createTable(tableOf("B", rows / 2, rows));
                break;
            case Tables::sort:
                engine.createTable(sortTable(rows));
                break;
            case Tables::group:
                engine.createTable(groupTable(rows));
                break;
        }
    }

    double run(const std::string& query) {
        const Clock::time_point start = Clock::now();
        const Status status = parse(query, engine);
        const double ms = msSince(start);
        if (!status.ok()) {
            std::cerr << query << ": " << status.message() << '\n';
            std::exit(1);
        }
        return ms;
    }
};

#ifdef DBMS_BENCH_DUCKDB
double timeDuckdb(const Workload& workload, int64_t rows, int rounds) {
    duckdb_database db = nullptr;
    duckdb_connection connection = nullptr;
    duckdb_open(nullptr, &db);
    duckdb_connect(db, &connection);
    const auto run = [&](const std::string& sql) {
        duckdb_result result;
        if (duckdb_query(connection, sql.c_str(), &result) == DuckDBError) {
            std::cerr << "duckdb: " << duckdb_result_error(&result) << '\n';
            std::exit(1);
        }
        for (duckdb_data_chunk chunk = duckdb_fetch_chunk(result); chunk != nullptr;
             chunk = duckdb_fetch_chunk(result)) {
            duckdb_destroy_data_chunk(&chunk);
        }
        duckdb_destroy_result(&result);
    };
    const auto create = [&](const std::string& name, int64_t first) {
        run("CREATE TABLE " + name + " (k BIGINT, s VARCHAR); INSERT INTO " + name +
            " SELECT i, 's' || (i % 10) FROM range(" + std::to_string(first) + ", " + std::to_string(first + rows) +
            ") t(i);");
    };
    const std::string range = " FROM range(" + std::to_string(rows) + ") t(i);";
    switch (workload.tables) {
        case Tables::a:
        case Tables::ab:
            create("a", 0);
            if (workload.tables == Tables::ab) create("b", rows / 2);
            break;
        case Tables::sort:
            run("CREATE TABLE s (k BIGINT, name VARCHAR); INSERT INTO s SELECT (i * 2654435761) % 4294967296 - "
                "2147483648, 'n' || i" +
                range);
            break;
        case Tables::group:
            run("CREATE TABLE g (g BIGINT, v BIGINT); INSERT INTO g SELECT (i * 7919) % 1000, (i * 31) % 1000 - 500" +
                range);
            break;
    }
    std::vector<double> times;
    const std::string sql = withHalf(workload.sql, rows);
    for (int r = 0; r <= rounds; ++r) {
        const Clock::time_point start = Clock::now();
        run(sql);
        if (r > 0) times.push_back(msSince(start));
    }
    duckdb_disconnect(&connection);
    duckdb_close(&db);
    return median(times);
}
#endif

}  // namespace

int main() {
    // The allocator keeps freed memory for the next statement, as the program does.
    tuneAllocator();
    const int rounds = bench::countFrom("THREADS_ROUNDS", 5);
    const auto many = static_cast<size_t>(bench::countFrom("THREADS_MANY", 15));
    std::cout << "Medians of " << rounds << " runs after a warm-up, in ms (the thread counts taking turns within "
              << "each round); dbms end to end through parse(), the result displayed into a dropping stream and "
              << "stored.\n\n";
    std::cout << "| Workload | rows | dbms 1 thread (ms) | dbms " << many << " threads (ms) | speed-up |";
#ifdef DBMS_BENCH_DUCKDB
    std::cout << " DuckDB all threads (ms) |";
#endif
    std::cout << "\n|---|---:|---:|---:|---:|";
#ifdef DBMS_BENCH_DUCKDB
    std::cout << "---:|";
#endif
    std::cout << '\n';
    for (const Workload& workload : workloads()) {
        const char* only = std::getenv("THREADS_ONLY");
        if (only != nullptr && workload.name != only) continue;
        for (const int64_t rows : sizes()) {
            const std::string query = withHalf(workload.query, rows);
            std::vector<std::unique_ptr<DbmsSide>> sides;
            sides.push_back(std::make_unique<DbmsSide>(workload, rows, 1));
            sides.push_back(std::make_unique<DbmsSide>(workload, rows, many));
            for (int r = 0; r <= rounds; ++r) {
                for (const std::unique_ptr<DbmsSide>& side : sides) {
                    const double ms = side->run(query);
                    if (r > 0) side->times.push_back(ms);
                }
            }
            const double one = median(sides[0]->times);
            const double shared = median(sides[1]->times);
            sides.clear();
            std::printf("| %s | %lld | %.1f | %.1f | %.2fx |", workload.label.c_str(), static_cast<long long>(rows),
                        one, shared, one / shared);
#ifdef DBMS_BENCH_DUCKDB
            std::printf(" %.1f |", timeDuckdb(workload, rows, rounds));
#endif
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
