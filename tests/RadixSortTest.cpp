// RadixSort: the bucketed radix sort of rows on integer keys, and the
// gather of columns through its buckets, held against std::stable_sort on
// keys over a narrow range, the 32-bit range and the whole 64-bit range,
// on one thread and shared out, below and above the sizes from which the
// rows are dealt out into buckets.
#include <dbms/RadixSort.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace dbms;

// A stream of pseudo-random 64-bit numbers, the same on every run.
class Numbers {
public:
    uint64_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state ^ (state >> 29);
    }

private:
    uint64_t state = 42;
};

struct Case {
    const char* name;
    size_t rows;
    std::function<int64_t(Numbers&, size_t)> value;  // of row i
};

// Keys over every range the sort picks its items by, with many ties where
// the range is narrow, and one bucket holding nearly every row.
const std::vector<Case> kCases = {
    {"four values", 70'001, [](Numbers& n, size_t /*i*/) { return static_cast<int64_t>(n.next() % 4); }},
    {"narrow", 150'001, [](Numbers& n, size_t /*i*/) { return static_cast<int64_t>(n.next() % 5000) - 2500; }},
    {"32 bits", 150'001,
     [](Numbers& n, size_t /*i*/) { return static_cast<int64_t>(n.next() % (uint64_t{1} << 32)) + INT32_MIN; }},
    {"64 bits", 150'001, [](Numbers& n, size_t /*i*/) { return static_cast<int64_t>(n.next()); }},
    {"64 bits, ties", 100'000,
     [](Numbers& n, size_t i) {
         return i % 3 == 0 ? INT64_MIN : static_cast<int64_t>(n.next() | 1) % 100 * INT64_C(90'000'000'000'000'000);
     }},
    {"one bucket", 200'000,
     [](Numbers& n, size_t i) { return i % 1000 == 0 ? INT64_C(1) << 40 : static_cast<int64_t>(n.next() % 8); }},
    {"few rows", 1000, [](Numbers& n, size_t /*i*/) { return static_cast<int64_t>(n.next() % 100'000); }},
    {"one row", 1, [](Numbers& /*n*/, size_t /*i*/) { return INT64_C(-7); }},
    {"no rows", 0, [](Numbers& /*n*/, size_t /*i*/) { return INT64_C(0); }},
};

// Sorts with the item type the range fits, and checks the key column and
// two gathered columns (one of every row, one of the first half only)
// against the rows in std::stable_sort's order.
template <typename Item>
void expectSortedAsStableSort(const std::vector<int64_t>& values, bool descending, ThreadPool* pool) {
    const size_t rows = values.size();
    std::vector<RowIndex> expected(rows);
    std::iota(expected.begin(), expected.end(), RowIndex{0});
    std::stable_sort(expected.begin(), expected.end(), [&](RowIndex x, RowIndex y) {
        return descending ? values[y] < values[x] : values[x] < values[y];
    });
    const auto [least, most] = rows == 0 ? std::pair(int64_t{0}, int64_t{0})
                                         : std::pair(*std::min_element(values.begin(), values.end()),
                                                     *std::max_element(values.begin(), values.end()));
    const uint64_t width = static_cast<uint64_t>(most) - static_cast<uint64_t>(least);
    const BucketedSort<Item> sorted(values, static_cast<uint64_t>(descending ? most : least), descending,
                                    std::bit_width(width), pool, nullptr);
    CellStore names;
    CellStore half;
    for (size_t r = 0; r < rows; ++r) {
        names.push_back("row" + std::to_string(r));
        if (r < rows / 2) half.push_back(std::to_string(r));
    }
    const CellStore keys = sorted.keyCells(nullptr);
    const CellStore gathered = sorted.gathered(names, nullptr);
    const CellStore gatheredHalf = sorted.gathered(half, nullptr);
    ASSERT_EQ(keys.size(), rows);
    ASSERT_EQ(gathered.size(), rows);
    ASSERT_EQ(gatheredHalf.size(), rows);
    for (size_t p = 0; p < rows; ++p) {
        const RowIndex r = expected[p];
        ASSERT_EQ(keys[p], std::to_string(values[r])) << "position " << p;
        ASSERT_EQ(gathered[p], "row" + std::to_string(r)) << "position " << p;
        ASSERT_EQ(gatheredHalf[p], r < rows / 2 ? std::to_string(r) : std::string()) << "position " << p;
    }
}

TEST(BucketedSort, OrdersAsStableSortDoes) {
    ThreadPool pool(3);
    for (const Case& c : kCases) {
        Numbers numbers;
        std::vector<int64_t> values(c.rows);
        for (size_t i = 0; i < c.rows; ++i) values[i] = c.value(numbers, i);
        const auto [least, most] = std::minmax_element(values.begin(), values.end());
        const bool packed =
            values.empty() || static_cast<uint64_t>(*most) - static_cast<uint64_t>(*least) <= UINT32_MAX;
        for (const bool descending : {false, true}) {
            for (ThreadPool* shared : {static_cast<ThreadPool*>(nullptr), &pool}) {
                SCOPED_TRACE(std::string(c.name) + (descending ? ", descending" : "") + (shared ? ", shared" : ""));
                if (packed) {
                    expectSortedAsStableSort<PackedKeyed>(values, descending, shared);
                } else {
                    expectSortedAsStableSort<Keyed>(values, descending, shared);
                }
            }
        }
    }
}

}  // namespace
