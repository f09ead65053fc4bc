// Parallel operations: the thread pool's chunks, stop requests and
// exceptions, and every operation that shares its rows out among threads
// giving byte for byte the output of one thread, on tables around the size
// from which the work is shared out.
#include <dbms/Algebra.h>
#include <dbms/DBEngine.h>
#include <dbms/Grouping.h>
#include <dbms/Parser.h>
#include <dbms/Query.h>
#include <dbms/TableDisplay.h>
#include <dbms/ThreadPool.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace dbms;

constexpr size_t kThreshold = ThreadPool::kParallelRows;
const std::vector<size_t> kThreadCounts = {1, 2, 3, 8};

// ------------------------------------------------------------- the pool

// Every row lands in exactly one chunk, the chunks in order and each
// contiguous, whatever the row and thread counts.
TEST(ThreadPool, ChunksCoverTheRowsInOrder) {
    for (const size_t threads : kThreadCounts) {
        ThreadPool pool(threads);
        for (const size_t rows :
             {size_t{0}, size_t{1}, kThreshold - 1, kThreshold, kThreshold + 1, 3 * kThreshold + 7}) {
            const size_t chunks = pool.chunkCount(rows);
            EXPECT_EQ(chunks == 1, threads == 1 || rows < kThreshold) << threads << " threads, " << rows << " rows";
            std::vector<Chunk> seen(chunks);
            std::vector<std::atomic<int>> visits(rows);
            pool.forChunks(rows, nullptr, [&](Chunk chunk, const StopRequest* /*stop*/) {
                seen[chunk.index] = chunk;
                for (size_t r = chunk.first; r < chunk.last; ++r) visits[r].fetch_add(1);
            });
            size_t next = 0;
            for (const Chunk& chunk : seen) {
                EXPECT_EQ(chunk.first, next);
                EXPECT_LE(chunk.first, chunk.last);
                next = chunk.last;
            }
            EXPECT_EQ(next, rows);
            for (size_t r = 0; r < rows; ++r) ASSERT_EQ(visits[r].load(), 1) << "row " << r;
        }
    }
}

// A raised request reaches the tasks on the workers, each polling a request
// of its own; the caller's looks are counted by the caller's thread alone.
TEST(ThreadPool, WorkersSeeTheCallersStopRequest) {
    ThreadPool pool(4);
    StopRequest stop;
    constexpr size_t kTasks = 64;
    std::vector<int> raised(kTasks, 0);
    std::vector<int> own(kTasks, 0);
    stop.request();
    const uint64_t looksBefore = stop.looks();
    pool.run(kTasks, &stop, [&](size_t i, const StopRequest* taskStop) {
        raised[i] = stopRequested(taskStop) ? 1 : 0;
        own[i] = taskStop == &stop ? 0 : 1;
    });
    for (size_t i = 0; i < kTasks; ++i) EXPECT_EQ(raised[i], 1) << "task " << i;
    size_t onWorkers = 0;
    for (const int o : own) onWorkers += static_cast<size_t>(o);
    EXPECT_EQ(stop.looks() - looksBefore, kTasks - onWorkers);
    stop.clear();
    pool.run(kTasks, &stop, [&](size_t i, const StopRequest* taskStop) { raised[i] = stopRequested(taskStop); });
    for (size_t i = 0; i < kTasks; ++i) EXPECT_EQ(raised[i], 0) << "task " << i;
}

// A task's exception reaches the caller once every task has returned, and
// the pool goes on working.
TEST(ThreadPool, ATasksExceptionReachesTheCaller) {
    ThreadPool pool(3);
    std::atomic<size_t> finished{0};
    EXPECT_THROW(pool.run(30, nullptr,
                          [&](size_t i, const StopRequest* /*stop*/) {
                              if (i == 17) throw std::bad_alloc();
                              finished.fetch_add(1);
                          }),
                 std::bad_alloc);
    std::atomic<size_t> again{0};
    pool.run(30, nullptr, [&](size_t /*i*/, const StopRequest* /*stop*/) { again.fetch_add(1); });
    EXPECT_EQ(again.load(), 30U);
}

// ------------------------------------------------------- the operations

// Row i of a table of `rows` rows: an integer that repeats, and a text
// that repeats with another period, now and then with bytes that the box
// and markdown modes escape and a comma that csv quotes.
std::string textAt(size_t i, size_t period) {
    if (i % 101 == 0) return "\x1b[\xc3\xa9|*,\"";
    return "v" + std::to_string(i * 7 % period);
}

Relation tableOf(const std::string& name, size_t rows, size_t keyPeriod, size_t textPeriod) {
    Attribute key("k", "INTEGER", false);
    Attribute text("s", "VARCHAR", false, 20);
    for (size_t i = 0; i < rows; ++i) {
        key.addCell(std::to_string(i * 3 % keyPeriod));
        text.addCell(textAt(i, textPeriod));
    }
    return Relation(name, {key, text});
}

// A table of `rows` rows to sort and group on every kind of INTEGER key:
// w, integers over the whole 64-bit range, each twice; k, integers with a
// few written otherwise than as their values print ("+7", "007") and a few
// that are none; v, integers with a few written otherwise.
Relation mixedTableOf(const std::string& name, size_t rows) {
    Attribute wide("w", "INTEGER", false);
    Attribute key("k", "INTEGER", false);
    Attribute value("v", "INTEGER", false);
    Attribute text("s", "VARCHAR", false, 20);
    for (size_t i = 0; i < rows; ++i) {
        const uint64_t mixed = (i % (rows / 2 + 1)) * 0x9E3779B97F4A7C15ULL;
        wide.addCell(std::to_string(static_cast<int64_t>(mixed)));
        const std::string small = std::to_string(static_cast<int64_t>(i * 7 % 500) - 250);
        key.addCell(i % 97 == 0 ? "+" + std::to_string(i % 50) : i % 89 == 0 ? "x" + small : small);
        value.addCell(i % 83 == 0 ? "0" + std::to_string(i % 9) : std::to_string(i % 41));
        text.addCell(textAt(i, 7));
    }
    return Relation(name, {wide, key, value, text});
}

// An engine with the tables A (`rows` rows) and B, which shares many of
// A's rows, in its catalogue, two small tables whose keys each A row finds
// once: C by A's k, a permutation of 0 .. 999, and N by A's s, each of its
// texts once in a scattered order, and M, of mixed integers.
void addTables(DBEngine& engine, size_t rows) {
    engine.createTable(tableOf("A", rows, 1000, 13));
    engine.createTable(tableOf("B", rows * 2 / 3 + 1, 1500, 13));
    Attribute k("k", "INTEGER", false);
    Attribute c("c", "VARCHAR", false, 20);
    for (size_t i = 0; i < 1000; ++i) {
        k.addCell(std::to_string(i * 7 % 1000));
        c.addCell("c" + std::to_string(i));
    }
    engine.createTable(Relation("C", {k, c}));
    Attribute s("s", "VARCHAR", false, 20);
    Attribute n("n", "INTEGER", false);
    for (const size_t i : {5, 0, 12, 3, 13, 8, 1, 11, 4, 9, 2, 10, 7, 6}) {
        s.addCell(textAt(i, 13));
        n.addCell(std::to_string(i));
    }
    engine.createTable(Relation("N", {s, n}));
    engine.createTable(mixedTableOf("M", rows));
}

// The queries each operation that shares out its rows is reached by: the
// selection of a catalogue table and of a result (its two columns gathered
// a column a thread, or for more threads in chunks of rows), projections
// that copy and that move columns, union, difference, intersection (of
// tables and of a table with its union), distinct, and joins; sorts on
// integers written as they print over a narrow range and over the whole
// 64-bit range (many rows tying), on integers written otherwise, on text
// and on several keys, each way round; grouping on such integers (by an
// array over their range and by hashing), on no column and on text.
const std::vector<std::string> kQueries = {
    "S <- select ( k > 300 && s != \"v3\" ) A ;",
    "S2 <- select ( k < 900 ) select ( s == \"v1\" || k == 7 ) A ;",
    "P <- project ( s , k , s ) A ;",
    "P2 <- project ( k ) select ( k > 10 ) A ;",
    "U <- A + B ;",
    "D <- A - B ;",
    "D2 <- select ( k > 100 ) B - A ;",
    "I <- A & B ;",
    "I2 <- B & ( A + B ) ;",
    "Q <- distinct A ;",
    "Q2 <- distinct ( A + B ) ;",
    // Joins probed a chunk of A's rows a thread: on an integer key, on a
    // text key, and on both columns of A and B, whose keys repeat.
    "J <- A join C ;",
    "J2 <- A join N ;",
    "J3 <- select ( k < 30 ) A join B ;",
    "O <- sort ( k ) A ;",
    "O2 <- sort ( k desc ) A ;",
    "O3 <- sort ( w ) M ;",
    "O4 <- sort ( w desc ) M ;",
    "O5 <- sort ( k ) M ;",
    "O6 <- sort ( k desc ) M ;",
    "O7 <- sort ( s , k desc ) A ;",
    "O8 <- sort ( v desc , w ) M ;",
    "O9 <- sort ( s desc ) M ;",
    "G <- group ( k ) ( count -> n , sum k -> t , min k -> lo , max k -> hi , avg k -> m ) A ;",
    "G2 <- group ( w ) ( count -> n , sum v -> t , max v -> hi ) M ;",
    "G3 <- group ( ) ( count -> n , sum k -> t , avg k -> m ) A ;",
    "G4 <- group ( v ) ( count -> n , min v -> lo , avg v -> m ) M ;",
    "G5 <- group ( s ) ( count -> n , max k -> hi ) A ;",
};

// Queries that fail at the first cell that is no integer, or at a sum out
// of range: the same failure whichever chunk meets it.
const std::vector<std::string> kFailingQueries = {
    "F <- group ( v ) ( count -> n , sum k -> t ) M ;",
    "F2 <- group ( ) ( sum w -> t ) M ;",
};

// Everything a session with that many threads prints for the queries,
// UPDATE and DELETE with a condition, the engine's own operations and the
// display of A in every mode.
std::string sessionOutput(size_t rows, size_t threads) {
    std::ostringstream out;
    DBEngine engine(out);
    Options options;
    options.evaluate = true;
    options.threads = threads;
    engine.setOptions(options);
    addTables(engine, rows);
    for (const std::string& query : kQueries) {
        EXPECT_TRUE(evaluateQuery(tokenize(query), engine, out).ok()) << query;
    }
    // Their failures are told in the output compared.
    for (const std::string& query : kFailingQueries) (void)evaluateQuery(tokenize(query), engine, out);
    EXPECT_TRUE(applyUpdate(tokenize("B SET ( s = \"new\" ) WHERE ( k == 3 || s == \"v5\" ) ;"), engine, out).ok());
    EXPECT_TRUE(applyDelete(tokenize("FROM B WHERE ( k > 1200 ) ;"), engine, out).ok());
    const Relation& a = *engine.findTable("A");
    const Relation& b = *engine.findTable("B");
    engine.selection("s", "v2", a).display(out);
    engine.setUnion(b, a).display(out);
    engine.setDiff(a, b).display(out);
    engine.difference(b, a).display(out);
    for (const DisplayMode mode : {DisplayMode::columns, DisplayMode::box, DisplayMode::csv, DisplayMode::markdown}) {
        options.displayMode = mode;
        displayTable(a, options, out, nullptr, engine.threadPool());
    }
    return out.str();
}

// Where two outputs first differ, for a failure message that does not
// print megabytes.
size_t firstDifference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return at;
}

class ParallelOutput : public ::testing::TestWithParam<size_t> {};

TEST_P(ParallelOutput, IsTheOutputOfOneThread) {
    const size_t rows = GetParam();
    const std::string single = sessionOutput(rows, 1);
    for (const size_t threads : kThreadCounts) {
        if (threads == 1) continue;
        const std::string shared = sessionOutput(rows, threads);
        EXPECT_TRUE(shared == single) << threads << " threads first differ at byte " << firstDifference(shared, single)
                                      << " of " << single.size();
    }
}

// Empty, one row, around the size from which work is shared out, and one
// that no thread count divides.
INSTANTIATE_TEST_SUITE_P(Sizes, ParallelOutput,
                         ::testing::Values(size_t{0}, size_t{1}, kThreshold - 1, kThreshold, kThreshold + 1,
                                           3 * kThreshold + 7),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "Rows" + std::to_string(info.param);
                         });

// A stop raised before the work starts leaves no row selected: every
// chunk, on whichever thread, sees it.
TEST(ParallelStop, ARaisedRequestStopsEveryChunk) {
    const Relation a = tableOf("A", 4 * kThreshold, 1000, 13);
    ThreadPool pool(8);
    StopRequest stop;
    stop.request();
    Relation result("TEMP");
    ASSERT_TRUE(selectEqual("s", "v2", a, &result, &stop, &pool).ok());
    EXPECT_EQ(result.tupleCount(), 0U);
}

// A stop raised before the work starts ends a shared-out sort and grouping
// early, every task leaving its part unfinished, without reading past what
// was written: the caller discards the partial result.
TEST(ParallelStop, ARaisedRequestEndsSortsAndGroupings) {
    const Relation c = mixedTableOf("C", 4 * kThreshold);
    ThreadPool pool(8);
    StopRequest stop;
    stop.request();
    for (const std::vector<SortKey>& keys : {std::vector<SortKey>{{0, false}}, std::vector<SortKey>{{1, true}},
                                             std::vector<SortKey>{{3, false}, {0, true}}}) {
        EXPECT_LE(sortRows(c, keys, &stop, &pool).tupleCount(), c.tupleCount());
    }
    Relation grouped("TEMP");
    EXPECT_TRUE(groupRows(c, {2}, {{Aggregate::Kind::sum, 2, "t"}}, &grouped, &stop, &pool).ok());
    EXPECT_LE(grouped.tupleCount(), 41U);
}

}  // namespace
