// The row sets worked in hash parts: intersection, difference, union and distinct of random
// tables large enough for several parts, with many repeated rows, empty
// cells, cells longer than an entry's block and columns shorter than the
// table, against sets of whole rows, on one thread and on several.
#include <dbms/CellStore.h>
#include <dbms/RowPartitions.h>
#include <dbms/RowSet.h>
#include <dbms/ThreadPool.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace dbms;

using Row = std::vector<std::string>;

// A table as columns of cells; a column may hold fewer cells than the
// table has rows, the rest reading as empty text.
struct Columns {
    std::vector<CellStore> cells;
    size_t rows = 0;

    RowsView view() const {
        RowsView view;
        view.rows = rows;
        for (const CellStore& column : cells) view.cells.push_back(&column);
        return view;
    }

    Row rowAt(size_t r) const {
        Row row;
        for (const CellStore& column : cells) row.emplace_back(r < column.size() ? column[r] : std::string_view());
        return row;
    }
};

// Cells that tell rows apart only by where one cell ends and the next
// begins ("ab" "c" against "a" "bc"), empty ones, one whose length takes
// two bytes in an entry, and (kHuge) one longer than the blocks entries are
// written in.
const std::vector<std::string> kCells = {"", "a", "ab", "b", "bc", "c", std::string(200, 'l'), "short"};
const std::string kHuge(40000, 'h');

// `rows` rows of three columns: a number repeating with `period` (so that
// many rows are distinct and many repeat), a cell of kCells (now and then
// kHuge) and a column a quarter shorter than the table, of empty cells and
// cells of kCells, so that a missing cell meets an empty one.
Columns randomTable(size_t rows, size_t period, unsigned seed) {
    std::mt19937 random(seed);
    Columns table;
    table.rows = rows;
    table.cells.resize(3);
    for (size_t r = 0; r < rows; ++r) {
        table.cells[0].push_back(std::to_string(random() % period));
        table.cells[1].push_back(random() % 20000 == 0 ? kHuge : kCells[random() % kCells.size()]);
        if (r < rows * 3 / 4) table.cells[2].push_back(random() % 2 == 0 ? "" : kCells[random() % 3]);
    }
    return table;
}

std::vector<RowIndex> heldReference(const Columns& first, const Columns& second) {
    std::set<Row> held;
    for (size_t r = 0; r < second.rows; ++r) held.insert(second.rowAt(r));
    std::vector<RowIndex> kept;
    for (size_t r = 0; r < first.rows; ++r) {
        if (held.count(first.rowAt(r)) != 0) kept.push_back(static_cast<RowIndex>(r));
    }
    return kept;
}

std::vector<RowIndex> firstsReference(const Columns& table) {
    std::set<Row> seen;
    std::vector<RowIndex> firsts;
    for (size_t r = 0; r < table.rows; ++r) {
        if (seen.insert(table.rowAt(r)).second) firsts.push_back(static_cast<RowIndex>(r));
    }
    return firsts;
}

// The first of each set of equal rows of `table` that `other` lacks.
std::vector<RowIndex> firstsNotInReference(const Columns& table, const Columns& other) {
    std::set<Row> seen;
    for (size_t r = 0; r < other.rows; ++r) seen.insert(other.rowAt(r));
    std::vector<RowIndex> firsts;
    for (size_t r = 0; r < table.rows; ++r) {
        if (seen.insert(table.rowAt(r)).second) firsts.push_back(static_cast<RowIndex>(r));
    }
    return firsts;
}

struct Sizes {
    size_t first;
    size_t second;
    size_t period;
};

// Empty and single-row tables, tables of one part, and tables of several
// parts, of equal and of very different sizes.
const std::vector<Sizes> kSizes = {
    {0, 0, 1},      {1, 0, 1},          {0, 1, 1}, {1, 1, 1}, {2000, 1500, 300}, {100000, 70000, 40000},
    {100000, 3, 5}, {5, 100000, 40000},
};

const std::vector<size_t> kThreads = {1, 3, 8};

// Intersection keeps the rows the second table holds; difference the
// others.
TEST(RowPartitions, IntersectionAndDifferenceSplitTheFirstTablesRowsInOrder) {
    for (const Sizes& sizes : kSizes) {
        const Columns a = randomTable(sizes.first, sizes.period, 1);
        const Columns b = randomTable(sizes.second, sizes.period, 2);
        const std::vector<RowIndex> expected = heldReference(a, b);
        std::vector<RowIndex> others;
        for (size_t r = 0, k = 0; r < a.rows; ++r) {
            if (k < expected.size() && expected[k] == r) {
                ++k;
            } else {
                others.push_back(static_cast<RowIndex>(r));
            }
        }
        for (const size_t threads : kThreads) {
            ThreadPool pool(threads);
            const std::optional<std::vector<RowIndex>> kept = rowsHeldIn(a.view(), b.view(), nullptr, &pool);
            ASSERT_TRUE(kept.has_value());
            EXPECT_EQ(*kept, expected) << sizes.first << " & " << sizes.second << " rows, " << threads << " threads";
            const std::optional<std::vector<RowIndex>> left = rowsNotHeldIn(a.view(), b.view(), nullptr, &pool);
            ASSERT_TRUE(left.has_value());
            EXPECT_EQ(*left, others) << sizes.first << " - " << sizes.second << " rows, " << threads << " threads";
        }
    }
}

TEST(RowPartitions, DistinctKeepsEachRowsFirstOccurrence) {
    for (const Sizes& sizes : kSizes) {
        const Columns table = randomTable(sizes.first, sizes.period, 3);
        const std::vector<RowIndex> expected = firstsReference(table);
        for (const size_t threads : kThreads) {
            ThreadPool pool(threads);
            const std::optional<std::vector<RowIndex>> firsts = firstOfEqualRows(table.view(), nullptr, &pool);
            ASSERT_TRUE(firsts.has_value());
            EXPECT_EQ(*firsts, expected) << sizes.first << " rows, " << threads << " threads";
        }
    }
}

// The rows a union takes from its second table: neither held by the first
// nor repeating an earlier row of the second.
TEST(RowPartitions, UnionTakesTheFirstOfEachRowTheOtherTableLacks) {
    for (const Sizes& sizes : kSizes) {
        const Columns a = randomTable(sizes.first, sizes.period, 5);
        const Columns b = randomTable(sizes.second, sizes.period, 6);
        const std::vector<RowIndex> expected = firstsNotInReference(b, a);
        for (const size_t threads : kThreads) {
            ThreadPool pool(threads);
            const std::optional<std::vector<RowIndex>> added =
                firstOfEqualRowsNotIn(b.view(), a.view(), nullptr, &pool);
            ASSERT_TRUE(added.has_value());
            EXPECT_EQ(*added, expected) << sizes.second << " rows not in " << sizes.first << ", " << threads
                                        << " threads";
        }
    }
}

// A filter of a set's rows never rules out a row it was given, and rules
// out most others, of filters of one row and of millions; one of no rows
// rules out every row.
TEST(RowFilterTest, KeepsEveryHashGivenAndRulesOutMostOthers) {
    EXPECT_FALSE(RowFilter().mayHold(12345));
    for (const size_t rows : {size_t{1}, size_t{1000}, size_t{3000000}}) {
        std::mt19937_64 random(rows);
        RowFilter filter(rows);
        std::vector<uint64_t> given(rows);
        for (uint64_t& hash : given) {
            hash = random();
            filter.add(hash);
        }
        for (const uint64_t hash : given) ASSERT_TRUE(filter.mayHold(hash)) << rows;
        RowFilter moved = std::move(filter);
        EXPECT_TRUE(moved.mayHold(given.front()));
        EXPECT_TRUE(filter.empty());  // NOLINT(bugprone-use-after-move): a moved-from filter holds no rows
        size_t passed = 0;
        constexpr size_t kOthers = 100000;
        for (size_t i = 0; i < kOthers; ++i) passed += filter.mayHold(random()) ? 1 : 0;
        EXPECT_LT(passed, kOthers / 10) << rows << " rows";
    }
}

// A stop raised before the work starts ends it on every thread, with no
// row kept.
TEST(RowPartitions, ARaisedStopKeepsNoRow) {
    const Columns table = randomTable(100000, 40000, 4);
    ThreadPool pool(8);
    StopRequest stop;
    stop.request();
    EXPECT_TRUE(rowsHeldIn(table.view(), table.view(), &stop, &pool)->empty());
    EXPECT_TRUE(firstOfEqualRows(table.view(), &stop, &pool)->empty());
    EXPECT_TRUE(firstOfEqualRowsNotIn(table.view(), table.view(), &stop, &pool)->empty());
    EXPECT_TRUE(rowsNotHeldIn(table.view(), randomTable(10, 3, 9).view(), &stop, &pool)->empty());
}

}  // namespace
