// The partitioned join: on keys of every kind it finds the pairs a nested
// loop over the key cells finds, in the same order, whatever the size of
// its parts and the threads it runs on.
#include <dbms/PartitionedJoin.h>
#include <dbms/Relation.h>
#include <dbms/RowSet.h>
#include <dbms/ThreadPool.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace dbms;

// A table of a row-number column and one column per key column, `rows`
// rows, the cell of row i in key column c being cell(c, i); a key column
// given a length in `lengths` stops there, and its missing cells read as
// empty text.
using CellOf = std::function<std::string(size_t column, size_t row)>;

Relation tableOf(size_t columns, size_t rows, const CellOf& cell, std::vector<size_t> lengths = {}) {
    // A first column of the full length sets the row count.
    std::vector<Attribute> attributes;
    Attribute rowsColumn("r", "INTEGER", false);
    for (size_t i = 0; i < rows; ++i) rowsColumn.addCell(std::to_string(i));
    attributes.push_back(std::move(rowsColumn));
    for (size_t c = 0; c < columns; ++c) {
        Attribute column("c" + std::to_string(c), "VARCHAR", false, 40);
        const size_t length = c < lengths.size() ? lengths[c] : rows;
        for (size_t i = 0; i < length; ++i) column.addCell(cell(c, i));
        attributes.push_back(std::move(column));
    }
    return Relation("T", std::move(attributes));
}

RowsView keyOf(const Relation& table) {
    std::vector<size_t> key;
    for (size_t c = 1; c < table.columnCount(); ++c) key.push_back(c);
    return viewOf(table, key);
}

// The pairs of a nested loop: the left's order, then the right's.
KeyPairs nestedLoopPairs(const RowsView& left, const RowsView& right) {
    KeyPairs pairs;
    for (size_t l = 0; l < left.rows; ++l) {
        for (size_t r = 0; r < right.rows; ++r) {
            if (!sameRow(left, l, right, r)) continue;
            pairs.left.push_back(static_cast<RowIndex>(l));
            pairs.right.push_back(static_cast<RowIndex>(r));
        }
    }
    return pairs;
}

struct KeyCase {
    std::string name;
    size_t columns;
    size_t leftRows;
    size_t rightRows;
    CellOf left;
    CellOf right;
    std::vector<size_t> leftLengths = {};
    std::vector<size_t> rightLengths = {};
};

// gtest names a failing case by its name rather than its bytes.
void PrintTo(const KeyCase& key, std::ostream* out) { *out << key.name; }

// Random draws the cells take, seeded per case so that a failure repeats.
std::string drawn(uint32_t seed, size_t column, size_t row, uint32_t range) {
    std::mt19937 random(seed * 7919U + static_cast<uint32_t>(column * 104729 + row));
    return std::to_string(random() % range);
}

std::vector<KeyCase> keyCases() {
    std::vector<KeyCase> cases;
    // Short texts with many repeats, and empty cells among them.
    cases.push_back({"ShortTextsWithRepeats", 1, 700, 500,
                     [](size_t c, size_t i) {
                         const std::string v = drawn(1, c, i, 40);
                         return v == "0" ? std::string() : "k" + v;
                     },
                     [](size_t c, size_t i) {
                         const std::string v = drawn(2, c, i, 40);
                         return v == "0" ? std::string() : "k" + v;
                     }});
    // Texts of 1 to 16 bytes, each its own key, of lengths whose words
    // overlap in different ways ("ab" and "aab" must differ).
    cases.push_back({"TextsOfEveryShortLength", 1, 400, 400,
                     [](size_t c, size_t i) { return std::string(1 + std::stoul(drawn(3, c, i, 16)), 'a') + "b"; },
                     [](size_t c, size_t i) { return std::string(1 + std::stoul(drawn(4, c, i, 16)), 'a') + "b"; }});
    // Long texts alike in their first and last eight bytes and their
    // length, which only their cells tell apart.
    cases.push_back({"LongTextsAlikeAtBothEnds", 1, 300, 300,
                     [](size_t c, size_t i) { return "prefix--" + drawn(5, c, i, 10) + "middle" + "--suffix"; },
                     [](size_t c, size_t i) { return "prefix--" + drawn(6, c, i, 10) + "middle" + "--suffix"; }});
    // Cells missing at the end of a short column read as empty text, and
    // match empty cells.
    cases.push_back({"MissingCellsAreEmpty",
                     1,
                     300,
                     300,
                     [](size_t c, size_t i) { return i % 5 == 0 ? std::string() : drawn(7, c, i, 20); },
                     [](size_t c, size_t i) { return i % 7 == 0 ? std::string() : drawn(8, c, i, 20); },
                     {250},
                     {200}});
    // Keys of two columns, hashed as rows and checked cell by cell.
    cases.push_back({"TwoColumns", 2, 500, 400, [](size_t c, size_t i) { return drawn(9, c, i, c == 0 ? 6 : 8); },
                     [](size_t c, size_t i) { return drawn(10, c, i, c == 0 ? 6 : 8); }});
    // Integers over a narrow range, and far apart (hashed as values).
    cases.push_back({"NarrowIntegers", 1, 600, 600, [](size_t c, size_t i) { return drawn(11, c, i, 300); },
                     [](size_t c, size_t i) { return "-" + drawn(12, c, i, 300); }});
    cases.push_back(
        {"IntegersFarApart", 1, 600, 600,
         [](size_t c, size_t i) { return std::to_string(std::stoll(drawn(13, c, i, 50)) * 987654321987LL); },
         [](size_t c, size_t i) { return std::to_string(std::stoll(drawn(14, c, i, 50)) * 987654321987LL - 5); }});
    // Integers written otherwise on one side ("007") are texts, equal only
    // to the same text.
    cases.push_back({"IntegersAndTheirOtherWritings", 1, 400, 400,
                     [](size_t c, size_t i) { return drawn(15, c, i, 30); },
                     [](size_t c, size_t i) {
                         const std::string v = drawn(16, c, i, 30);
                         return i % 3 == 0 ? "0" + v : v;
                     }});
    // Nothing on one side, or no key in common.
    cases.push_back({"EmptyRight", 1, 100, 0, [](size_t c, size_t i) { return drawn(17, c, i, 5); },
                     [](size_t c, size_t i) { return drawn(18, c, i, 5); }});
    cases.push_back({"NoPartners", 1, 200, 200, [](size_t c, size_t i) { return "a" + drawn(19, c, i, 50); },
                     [](size_t c, size_t i) { return "b" + drawn(20, c, i, 50); }});
    return cases;
}

class PartitionedJoin : public ::testing::TestWithParam<KeyCase> {};

// For parts of one right row (every part small, many of them empty), a
// few rows, and the whole right table in one part, on no pool and on
// pools of several threads.
TEST_P(PartitionedJoin, FindsTheNestedLoopsPairsInItsOrder) {
    const KeyCase& key = GetParam();
    const Relation left = tableOf(key.columns, key.leftRows, key.left, key.leftLengths);
    const Relation right = tableOf(key.columns, key.rightRows, key.right, key.rightLengths);
    const KeyPairs expected = nestedLoopPairs(keyOf(left), keyOf(right));
    for (const size_t partRows : {size_t{1}, size_t{3}, size_t{64}, size_t{1} << 20}) {
        for (const size_t threads : {size_t{0}, size_t{1}, size_t{3}, size_t{8}}) {
            std::unique_ptr<ThreadPool> pool = threads == 0 ? nullptr : std::make_unique<ThreadPool>(threads);
            KeyPairs pairs;
            ASSERT_TRUE(partitionedKeyPairs(keyOf(left), keyOf(right), pairs, nullptr, pool.get(), partRows));
            EXPECT_EQ(pairs.left, expected.left) << partRows << " rows a part, " << threads << " threads";
            EXPECT_EQ(pairs.right, expected.right) << partRows << " rows a part, " << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, PartitionedJoin, ::testing::ValuesIn(keyCases()),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// Tables large enough to be cut into chunks on the pool, with one key
// that repeats on both sides: the pairs still come in the nested loop's
// order across the chunks of the cut and of the merge.
TEST(PartitionedJoinChunks, KeepTheOrderAcrossChunks) {
    const size_t rows = 3 * ThreadPool::kParallelRows + 7;
    const CellOf cell = [](size_t /*c*/, size_t i) {
        return i % 1000 == 0 ? std::string("same") : "u" + std::to_string(i);
    };
    const Relation left = tableOf(1, rows, cell);
    const Relation right = tableOf(1, rows / 2, cell);
    KeyPairs single;
    ASSERT_TRUE(partitionedKeyPairs(keyOf(left), keyOf(right), single, nullptr, nullptr, 1024));
    // Every unique key of the right's rows once, and "same" with each of its rows.
    const size_t sameRight = (rows / 2 + 999) / 1000;
    const size_t sameLeft = (rows + 999) / 1000;
    EXPECT_EQ(single.left.size(), rows / 2 - sameRight + sameLeft * sameRight);
    for (const size_t threads : {size_t{2}, size_t{3}, size_t{8}}) {
        ThreadPool pool(threads);
        KeyPairs shared;
        ASSERT_TRUE(partitionedKeyPairs(keyOf(left), keyOf(right), shared, nullptr, &pool, 1024));
        EXPECT_TRUE(shared.left == single.left && shared.right == single.right) << threads << " threads";
    }
}

// A stop raised before the join leaves it early without a failure.
TEST(PartitionedJoinChunks, ARaisedStopEndsTheJoin) {
    const CellOf cell = [](size_t /*c*/, size_t i) { return std::to_string(i % 50000); };
    const Relation table = tableOf(1, 2 * ThreadPool::kParallelRows, cell);
    StopRequest stop;
    stop.request();
    ThreadPool pool(4);
    KeyPairs pairs;
    EXPECT_TRUE(partitionedKeyPairs(keyOf(table), keyOf(table), pairs, &stop, &pool, 1024));
    EXPECT_TRUE(pairs.left.empty());
}

}  // namespace
