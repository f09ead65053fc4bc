// Grouping: distinct, sort and group over a table read in place.
#include "Grouping.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "Integer.h"
#include "RadixSort.h"
#include "RowPartitions.h"
#include "RowSet.h"
#include "ThreadPool.h"

namespace dbms {

namespace {

// The range of the values, a chunk a task with a pool.
ValueRange rangeOn(std::span<const int64_t> values, ThreadPool* pool) {
    const size_t chunks = chunkCount(pool, values.size());
    if (chunks == 1) return rangeOf(values);
    std::vector<ValueRange> ranges(chunks);
    pool->forChunks(values.size(), nullptr, [&](Chunk chunk, const StopRequest* /*stop*/) {
        ranges[chunk.index] = rangeOf(values.subspan(chunk.first, chunk.last - chunk.first));
    });
    ValueRange range = ranges.front();
    for (const ValueRange& part : ranges) {
        range.least = std::min(range.least, part.least);
        range.most = std::max(range.most, part.most);
    }
    return range;
}

// ------------------------------------------------------------------ sort

// A sort key read from an INTEGER column: each cell's value, and whether
// it has one.
struct IntegerCells {
    // Holds 0 where isInteger is 0, so a reader must test the flag before using the value.
    std::vector<int64_t> values;
    std::vector<uint8_t> isInteger;
};

// The cells are read a chunk a task with a pool.
IntegerCells integerCells(const CellStore& cells, size_t rows, ThreadPool* pool) {
    IntegerCells read;
    read.values.resize(rows, 0);
    read.isInteger.resize(rows, 0);
    forChunks(pool, std::min(rows, cells.size()), nullptr, [&](Chunk chunk, const StopRequest* /*stop*/) {
        size_t r = chunk.first;
        cells.forEach(chunk.first, chunk.last, [&](std::string_view cell) {
            const std::optional<int64_t> value = integerValue(cell);
            if (value) {
                read.values[r] = *value;
                read.isInteger[r] = 1;
            }
            ++r;
        });
    });
    return read;
}

// How many of the first k rows of the stable merge of the sorted runs a and
// b come from a (ties go to a). Precondition: k <= a.size() + b.size().
template <typename T, typename Less>
size_t takenFromFirst(std::span<const T> a, std::span<const T> b, size_t k, const Less& less) {
    size_t low = k > b.size() ? k - b.size() : 0;
    size_t high = std::min(k, a.size());
    while (low < high) {
        const size_t i = low + (high - low) / 2;
        if (!less(b[k - i - 1], a[i])) {
            low = i + 1;  // a[i] goes before b[k - i - 1]: more of a
        } else {
            high = i;
        }
    }
    return low;
}

// Sorts the rows by `less`, stably: with a pool, each chunk sorted by a
// task, then neighbouring runs merged in rounds, each round's output cut
// into equal parts, a part a task, where each part finds its share of the
// two runs by a binary search.
template <typename T, typename Less>
void stableSortOn(std::vector<T>& rows, const Less& less, ThreadPool* pool) {
    const size_t n = rows.size();
    const size_t chunks = chunkCount(pool, n);
    if (chunks == 1) {
        std::stable_sort(rows.begin(), rows.end(), less);
        return;
    }
    std::vector<size_t> runs(chunks + 1);
    for (size_t c = 0; c < chunks; ++c) runs[c] = ThreadPool::chunkOf(n, chunks, c).first;
    runs[chunks] = n;
    pool->run(chunks, nullptr, [&](size_t c, const StopRequest* /*stop*/) {
        std::stable_sort(rows.begin() + static_cast<ptrdiff_t>(runs[c]),
                         rows.begin() + static_cast<ptrdiff_t>(runs[c + 1]), less);
    });
    std::vector<T> merged(n);
    while (runs.size() > 2) {
        // Runs 2p and 2p + 1 merge into one; a last run without a partner
        // is copied over.
        pool->run(chunks, nullptr, [&](size_t t, const StopRequest* /*stop*/) {
            const Chunk part = ThreadPool::chunkOf(n, chunks, t);
            for (size_t p = 0; p + 1 < runs.size(); p += 2) {
                const size_t start = runs[p];
                const size_t middle = runs[p + 1];
                const size_t end = p + 2 < runs.size() ? runs[p + 2] : middle;
                const size_t from = std::max(start, part.first);
                const size_t to = std::min(end, part.last);
                if (from >= to) continue;
                const std::span<const T> a(rows.data() + start, middle - start);
                const std::span<const T> b(rows.data() + middle, end - middle);
                const size_t i0 = takenFromFirst(a, b, from - start, less);
                const size_t i1 = takenFromFirst(a, b, to - start, less);
                std::merge(a.begin() + static_cast<ptrdiff_t>(i0), a.begin() + static_cast<ptrdiff_t>(i1),
                           b.begin() + static_cast<ptrdiff_t>(from - start - i0),
                           b.begin() + static_cast<ptrdiff_t>(to - start - i1),
                           merged.begin() + static_cast<ptrdiff_t>(from), less);
            }
        });
        rows.swap(merged);
        std::vector<size_t> joined;
        for (size_t p = 0; p < runs.size(); p += 2) joined.push_back(runs[p]);
        if (joined.back() != n) joined.push_back(n);
        runs.swap(joined);
    }
}

// The order of a sort on one INTEGER column: its integer cells by value
// (radix sorted), then the others as bytes; all of it reversed for desc.
std::vector<RowIndex> integerOrder(const CellStore& cells, size_t rows, bool descending, ThreadPool* pool) {
    const IntegerCells read = integerCells(cells, rows, pool);
    int64_t least = INT64_MAX;
    int64_t most = INT64_MIN;
    for (size_t r = 0; r < rows; ++r) {
        if (read.isInteger[r] == 0) continue;
        least = std::min(least, read.values[r]);
        most = std::max(most, read.values[r]);
    }
    std::vector<Keyed> integers;
    std::vector<RowIndex> others;
    integers.reserve(rows);
    // Keys counted from the least, so that a narrow range leaves the high
    // digits alike; descending keys counted down from the most.
    for (size_t r = 0; r < rows; ++r) {
        if (read.isInteger[r] == 0) {
            others.push_back(static_cast<RowIndex>(r));
            continue;
        }
        const uint64_t key = descending ? static_cast<uint64_t>(most) - static_cast<uint64_t>(read.values[r])
                                        : static_cast<uint64_t>(read.values[r]) - static_cast<uint64_t>(least);
        integers.push_back({key, static_cast<RowIndex>(r)});
    }
    std::vector<Keyed> spare(integers.size());
    radixSort(std::span<Keyed>(integers), std::span<Keyed>(spare));
    const auto textAt = [&cells](RowIndex r) { return r < cells.size() ? cells[r] : std::string_view(); };
    stableSortOn(
        others, [&](RowIndex x, RowIndex y) { return descending ? textAt(y) < textAt(x) : textAt(x) < textAt(y); },
        pool);
    std::vector<RowIndex> order;
    order.reserve(rows);
    if (descending) order.insert(order.end(), others.begin(), others.end());
    for (const Keyed& item : integers) order.push_back(item.rowIndex());
    if (!descending) order.insert(order.end(), others.begin(), others.end());
    return order;
}

// A row and the first eight bytes of its cell after the beginning every
// cell shares (zeros past its end), the first byte highest, turned over
// for a descending sort: rows whose keys differ stand as the keys do, and
// only rows of equal keys need their cells compared.
struct Prefixed {
    uint64_t prefix;
    RowIndex row;
};

uint64_t prefixOf(std::string_view cell) {
    uint64_t prefix = 0;
    const size_t length = std::min<size_t>(cell.size(), 8);
    for (size_t i = 0; i < 8; ++i) {
        prefix = (prefix << 8) | (i < length ? static_cast<unsigned char>(cell[i]) : 0U);
    }
    return prefix;
}

// The length of the text the cells of rows 0 .. rows - 1 all begin with:
// a column of names or codes written alike ("animal12", "animal13") is
// then told apart by the bytes where its cells differ. None when a row
// lies past the store's end, which reads as empty text.
size_t sharedBeginning(const CellStore& cells, size_t rows, ThreadPool* pool) {
    if (rows == 0 || cells.size() < rows) return 0;
    const std::string_view first = cells[0];
    std::vector<size_t> shared(chunkCount(pool, rows));
    forChunks(pool, rows, nullptr, [&](Chunk chunk, const StopRequest* /*stop*/) {
        size_t length = first.size();
        cells.forEach(chunk.first, chunk.last, [&](std::string_view cell) {
            const size_t most = std::min(length, cell.size());
            length = static_cast<size_t>(std::mismatch(first.begin(), first.begin() + most, cell.begin()).first -
                                         first.begin());
        });
        shared[chunk.index] = length;
    });
    return *std::min_element(shared.begin(), shared.end());
}

// The keys of the rows of a sort on one column of text, a list a chunk of
// rows: each small enough for the heap, whose memory the next statement
// reuses, where one list of every key would be a mapping of its own.
std::vector<std::vector<uint64_t>> textKeys(const CellStore& cells, size_t rows, bool descending, ThreadPool* pool) {
    const size_t skip = sharedBeginning(cells, rows, pool);
    std::vector<std::vector<uint64_t>> keys(chunkCount(pool, rows));
    forChunks(pool, rows, nullptr, [&](Chunk chunk, const StopRequest* /*stop*/) {
        std::vector<uint64_t> mine;
        mine.reserve(chunk.last - chunk.first);
        const auto note = [&](std::string_view cell) {
            const uint64_t prefix = prefixOf(cell.substr(std::min(skip, cell.size())));
            mine.push_back(descending ? ~prefix : prefix);
        };
        const size_t present = std::min(chunk.last, cells.size());
        if (chunk.first < present) cells.forEach(chunk.first, present, note);
        for (size_t r = std::max(chunk.first, present); r < chunk.last; ++r) note(std::string_view());
        keys[chunk.index] = std::move(mine);
    });
    return keys;
}

// Where the buckets of a sort by keys are cut: at keys picked from a
// sample of every chunk's keys, so that the buckets hold about as many
// rows each whatever bytes the texts are written in (digits use 10 values
// of a byte). Buckets follow the keys' order, and equal keys share one.
class BucketCuts {
public:
    BucketCuts(const std::vector<std::vector<uint64_t>>& keys, size_t rows)
        : count(size_t{1} << bucketBitsFor(rows, 64)) {
        constexpr size_t kSamplesPerBucket = 32;
        std::vector<uint64_t> sample;
        const size_t perChunk = (count * kSamplesPerBucket + keys.size() - 1) / keys.size();
        for (const std::vector<uint64_t>& chunk : keys) {
            const size_t taken = std::min(perChunk, chunk.size());
            for (size_t i = 0; i < taken; ++i) sample.push_back(chunk[i * chunk.size() / taken]);
        }
        std::sort(sample.begin(), sample.end());
        cuts.resize(count - 1);
        for (size_t b = 0; b + 1 < count; ++b) cuts[b] = sample[(b + 1) * sample.size() / count];
    }

    size_t buckets() const { return count; }
    // The bucket of a key: how many cuts lie at or below it.
    size_t of(uint64_t key) const {
        size_t bucket = 0;
        for (size_t step = count / 2; step > 0; step /= 2) {
            if (cuts[bucket + step - 1] <= key) bucket += step;
        }
        return bucket;
    }

private:
    size_t count;  // a power of two
    std::vector<uint64_t> cuts;
};

// The order of a sort on one column of text: by the rows' keys, and by
// the cells themselves among rows of equal keys. The rows are dealt out
// to buckets of a few ten thousand rows each (each chunk's share of a
// bucket in row order, the shares in chunk order), and each bucket is
// sorted in the cache, a task a bucket; a bucket that holds more than a
// few chunks' rows, as many rows of one key make, is sorted by all the
// threads afterwards.
std::vector<RowIndex> textOrder(const CellStore& cells, size_t rows, bool descending, ThreadPool* pool) {
    std::vector<RowIndex> order(rows);
    if (rows == 0) return order;
    const std::vector<std::vector<uint64_t>> keys = textKeys(cells, rows, descending, pool);
    const size_t chunks = keys.size();
    const BucketCuts cuts(keys, rows);
    const size_t buckets = cuts.buckets();
    std::vector<size_t> counts(chunks * buckets, 0);
    runTasks(pool, chunks, nullptr, [&](size_t c, const StopRequest* /*stop*/) {
        for (const uint64_t key : keys[c]) ++counts[c * buckets + cuts.of(key)];
    });
    std::vector<size_t> place;
    std::vector<size_t> start;
    placeShares(counts, chunks, buckets, place, start);
    std::vector<std::unique_ptr<Prefixed[]>> items(buckets);
    for (size_t b = 0; b < buckets; ++b) items[b] = uninitialized<Prefixed>(start[b + 1] - start[b]);
    runTasks(pool, chunks, nullptr, [&](size_t c, const StopRequest* /*stop*/) {
        std::vector<size_t> next(place.begin() + static_cast<ptrdiff_t>(c * buckets),
                                 place.begin() + static_cast<ptrdiff_t>((c + 1) * buckets));
        for (size_t b = 0; b < buckets; ++b) next[b] -= start[b];
        const size_t first = ThreadPool::chunkOf(rows, chunks, c).first;
        for (size_t k = 0; k < keys[c].size(); ++k) {
            const size_t b = cuts.of(keys[c][k]);
            items[b][next[b]++] = {keys[c][k], static_cast<RowIndex>(first + k)};
        }
    });

    const auto textAt = [&cells](RowIndex r) { return r < cells.size() ? cells[r] : std::string_view(); };
    const auto less = [&](const Prefixed& x, const Prefixed& y) {
        if (x.prefix != y.prefix) return x.prefix < y.prefix;
        const int order = textAt(x.row).compare(textAt(y.row));
        return descending ? order > 0 : order < 0;
    };
    const size_t mostForOne = chunks == 1 ? rows : std::max<size_t>(size_t{1} << 17, 2 * rows / chunks);
    const auto bucketOfItems = [&](size_t b) { return std::span(items[b].get(), start[b + 1] - start[b]); };
    runTasks(pool, buckets, nullptr, [&](size_t b, const StopRequest* /*stop*/) {
        const std::span<Prefixed> bucket = bucketOfItems(b);
        if (bucket.size() <= mostForOne) std::stable_sort(bucket.begin(), bucket.end(), less);
    });
    for (size_t b = 0; b < buckets; ++b) {
        const std::span<Prefixed> bucket = bucketOfItems(b);
        if (bucket.size() <= mostForOne) continue;
        std::vector<Prefixed> large(bucket.begin(), bucket.end());
        stableSortOn(large, less, pool);
        std::copy(large.begin(), large.end(), bucket.begin());
    }
    runTasks(pool, buckets, nullptr, [&](size_t b, const StopRequest* /*stop*/) {
        const std::span<const Prefixed> bucket = bucketOfItems(b);
        for (size_t k = 0; k < bucket.size(); ++k) order[start[b] + k] = bucket[k].row;
        items[b].reset();
    });
    return order;
}

// The order of a sort on any keys, by comparison.
std::vector<RowIndex> comparedOrder(const Relation& table, const std::vector<SortKey>& keys, ThreadPool* pool) {
    const size_t rows = table.tupleCount();
    if (keys.size() == 1 && !table.columns()[keys.front().column].holdsIntegers()) {
        return textOrder(table.columns()[keys.front().column].cells(), rows, keys.front().descending, pool);
    }
    std::vector<std::optional<IntegerCells>> integers;
    for (const SortKey& key : keys) {
        const Attribute& column = table.columns()[key.column];
        integers.push_back(column.holdsIntegers() ? std::optional(integerCells(column.cells(), rows, pool))
                                                  : std::nullopt);
    }
    const auto textAt = [&table](size_t column, RowIndex r) {
        const CellStore& cells = table.columns()[column].cells();
        return r < cells.size() ? cells[r] : std::string_view();
    };
    // -1, 0 or 1: how row x stands to row y on key k, ascending.
    const auto compare = [&](size_t k, RowIndex x, RowIndex y) {
        if (const std::optional<IntegerCells>& read = integers[k]) {
            const bool xi = read->isInteger[x] != 0;
            const bool yi = read->isInteger[y] != 0;
            if (xi != yi) return xi ? -1 : 1;
            if (xi) return (read->values[x] > read->values[y]) - (read->values[x] < read->values[y]);
        }
        const int order = textAt(keys[k].column, x).compare(textAt(keys[k].column, y));
        return (order > 0) - (order < 0);
    };
    std::vector<RowIndex> order = rowsInOrder(rows);
    stableSortOn(
        order,
        [&](RowIndex x, RowIndex y) {
            for (size_t k = 0; k < keys.size(); ++k) {
                const int c = compare(k, x, y);
                if (c != 0) return keys[k].descending ? c > 0 : c < 0;
            }
            return false;
        },
        pool);
    return order;
}

}  // namespace

Relation distinctRows(const Relation& table, const StopRequest* stop, ThreadPool* pool) {
    const RowsView rows = viewOf(table);
    std::optional<std::vector<RowIndex>> firsts;
    if (workedInParts(rows.rows, pool)) firsts = firstOfEqualRows(rows, stop, pool);
    if (!firsts) {
        RowSet seen(rows, rows, rows.rows);
        firsts.emplace().reserve(rows.rows);
        insertRows(seen, 0, rows, stop, [&firsts](size_t r) { firsts->push_back(static_cast<RowIndex>(r)); });
    }
    return rowsAt(table, *firsts, stop, pool);
}

namespace {

// A sort on one INTEGER column whose cells are integers written as their
// values print: the values are radix sorted, the sorted key column is
// written from them rather than gathered from its cells, and the other
// columns are gathered through the sort's buckets.
template <typename Item>
Relation sortedOnValues(const Relation& table, SortKey key, std::span<const int64_t> values, ValueRange range,
                        const StopRequest* stop, ThreadPool* pool) {
    const auto origin = static_cast<uint64_t>(key.descending ? range.most : range.least);
    const BucketedSort<Item> sorted(values, origin, key.descending, std::bit_width(range.width()), pool, stop);
    std::vector<Attribute> columns;
    for (size_t c = 0; c < table.columnCount(); ++c) {
        const Attribute& source = table.columns()[c];
        Attribute column(source.getName(), source.getType(), source.isKey(), source.getDeclaredSize());
        column.appendCells(c == key.column ? sorted.keyCells(stop) : sorted.gathered(source.cells(), stop));
        columns.push_back(std::move(column));
    }
    return Relation("TEMP", std::move(columns));
}

}  // namespace

Relation sortRows(const Relation& table, const std::vector<SortKey>& keys, const StopRequest* stop, ThreadPool* pool) {
    const size_t rows = table.tupleCount();
    if (keys.size() != 1 || !table.columns()[keys.front().column].holdsIntegers()) {
        return rowsAt(table, comparedOrder(table, keys, pool), stop, pool);
    }
    const SortKey key = keys.front();
    if (const std::optional<std::span<const int64_t>> values = canonicalValues(viewOf(table, {key.column}))) {
        const ValueRange range = rangeOn(*values, pool);
        if (range.width() <= UINT32_MAX) return sortedOnValues<PackedKeyed>(table, key, *values, range, stop, pool);
        return sortedOnValues<Keyed>(table, key, *values, range, stop, pool);
    }
    return rowsAt(table, integerOrder(table.columns()[key.column].cells(), rows, key.descending, pool), stop, pool);
}

std::string aggregateWord(Aggregate::Kind kind) {
    switch (kind) {
        case Aggregate::Kind::count:
            return "count";
        case Aggregate::Kind::sum:
            return "sum";
        case Aggregate::Kind::min:
            return "min";
        case Aggregate::Kind::max:
            return "max";
        case Aggregate::Kind::avg:
            return "avg";
    }
    return {};
}

Attribute aggregateColumn(const Aggregate& aggregate) {
    // A mean's longest text has 27 characters: a sign, 19 digits, the point and six decimals.
    if (aggregate.kind == Aggregate::Kind::avg) return Attribute(aggregate.name, "VARCHAR", false, 27);
    return Attribute(aggregate.name, "INTEGER", false);
}

std::string meanText(WideInteger sum, uint64_t count) {
    const bool negative = sum < 0;
    // Working on the magnitude makes rounding symmetric: halves go away from zero for both signs.
    const auto magnitude = static_cast<WideUnsigned>(negative ? -sum : sum);
    constexpr uint64_t kScale = 1'000'000;
    // Rounds to millionths in whole numbers; adding `count` before dividing by twice the count
    // adds one half. For sum 7 and count 2 this is (14000000 + 2) / 4 = 3500000, which prints as
    // 3.5. `count` must not be 0, which the callers ensure by writing an empty cell for an empty
    // group.
    const WideUnsigned scaled = (magnitude * kScale * 2 + count) / (static_cast<WideUnsigned>(count) * 2);
    const auto whole = static_cast<uint64_t>(scaled / kScale);
    auto fraction = static_cast<uint64_t>(scaled % kScale);
    // The sign is dropped when the mean rounds to zero, so that "-0" is not written: sum -1 over
    // 3000000 rows gives 0.
    std::string text = negative && scaled != 0 ? "-" : "";
    text += std::to_string(whole);
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        // Restores the leading zeros that to_string leaves out. For sum 1 and count 20 the
        // fraction is 50000, padded to 050000 and then trimmed to 05, giving 0.05. The trimming
        // loop ends because the fraction is not zero.
        digits.insert(0, 6 - digits.size(), '0');
        while (digits.back() == '0') digits.pop_back();
        text += '.' + digits;
    }
    return text;
}

namespace {

// Marks an empty table entry, so no real group may have this number.
constexpr RowIndex kNoGroup = UINT32_MAX;

// Reads the integers (canonical or not) of cells first .. first + count - 1
// into `values`; false at a cell that is none.
bool parsedIntegers(const CellStore& cells, size_t first, size_t count, int64_t* values) {
    bool integers = true;
    size_t k = 0;
    cells.forEach(first, first + count, [&](std::string_view cell) {
        const std::optional<int64_t> value = integerValue(cell);
        integers = integers && value.has_value();
        values[k++] = value.value_or(0);
    });
    return integers;
}

// The group of every row, numbered in the order of first appearance, and
// the first row of each group.
struct Groups {
    std::vector<RowIndex> of;
    std::vector<RowIndex> firstRows;

    // Opens a group with `row` as its first row and returns its number, which is its index in
    // firstRows.
    RowIndex add(size_t row) {
        firstRows.push_back(static_cast<RowIndex>(row));
        return static_cast<RowIndex>(firstRows.size() - 1);
    }
};

// Groups of one column of integers written canonically, by their values:
// through an array over their range when it is narrow, else a hash table.
void groupValues(std::span<const int64_t> values, Groups& groups, const StopRequest* stop) {
    const size_t rows = values.size();
    if (rows == 0) return;
    const ValueRange range = rangeOf(values);
    if (range.narrow(rows)) {
        std::vector<RowIndex> groupOfValue(range.width() + 1, kNoGroup);
        for (size_t r = 0; r < rows; ++r) {
            if (r % kRowsPerStopCheck == 0 && stopRequested(stop)) return;
            RowIndex& group = groupOfValue[range.offsetOf(values[r])];
            if (group == kNoGroup) group = groups.add(r);
            groups.of[r] = group;
        }
        return;
    }
    struct Slot {
        int64_t value;
        RowIndex group;  // kNoGroup: empty
    };
    const size_t capacity = std::bit_ceil(std::max<size_t>(16, rows * 2));
    std::vector<Slot> slots(capacity, Slot{0, kNoGroup});
    for (size_t r = 0; r < rows; ++r) {
        if (r % kRowsPerStopCheck == 0 && stopRequested(stop)) return;
        const uint64_t hash = static_cast<uint64_t>(values[r]) * 0x9E3779B97F4A7C15ULL;
        size_t i = static_cast<size_t>(hash >> 32) & (capacity - 1);
        while (slots[i].group != kNoGroup && slots[i].value != values[r]) i = (i + 1) & (capacity - 1);
        if (slots[i].group == kNoGroup) slots[i] = {values[r], groups.add(r)};
        groups.of[r] = slots[i].group;
    }
}

Groups groupsOf(const Relation& table, const std::vector<size_t>& columns, const StopRequest* stop) {
    Groups groups;
    const size_t rows = table.tupleCount();
    groups.of.assign(rows, 0);
    if (columns.empty()) {
        groups.add(0);
        return groups;
    }
    const RowsView keys = viewOf(table, columns);
    if (const std::optional<std::span<const int64_t>> values = canonicalValues(keys)) {
        groupValues(*values, groups, stop);
        return groups;
    }
    RowSet set(keys, keys, keys.rows);
    passRows(
        set, 0, keys, stop, [&](size_t r, uint64_t hash) { return set.insert(0, r, hash); },
        [&](size_t r, std::optional<RowRef> match) { groups.of[r] = match ? groups.of[match->row] : groups.add(r); });
    return groups;
}

// The integer of every cell of an aggregated column, in row order; a
// missing cell reads as empty text. InvalidArgument, naming the aggregate,
// at the first cell that is no integer.
Status integersOf(const CellStore& cells, size_t rows, const Aggregate& aggregate, std::vector<int64_t>& values) {
    values.resize(rows);
    const size_t present = std::min(rows, cells.size());
    size_t bad = rows;
    size_t r = 0;
    cells.forEach(0, present, [&](std::string_view cell) {
        const std::optional<int64_t> value = integerValue(cell);
        if (!value && bad == rows) bad = r;
        values[r++] = value.value_or(0);
    });
    if (bad == rows && present < rows) bad = present;
    if (bad == rows) return Status::okStatus();
    const std::string cell = bad < cells.size() ? std::string(cells[bad]) : std::string();
    return Status::invalidArgument(aggregateWord(aggregate.kind) + " of '" + cell + "', which is no integer");
}

// One aggregate's column over the groups; InvalidArgument, naming the
// aggregate, for a cell that is no integer or a sum out of range.
Status aggregated(const CellStore& cells, size_t rows, const Aggregate& aggregate, const Groups& groups,
                  const std::vector<uint64_t>& counts, Attribute& column) {
    const size_t groupCount = counts.size();
    // Counting needs no cell values, so it comes before the integer check and works on a column of
    // any text.
    if (aggregate.kind == Aggregate::Kind::count) {
        for (size_t g = 0; g < groupCount; ++g) column.addCell(std::to_string(counts[g]));
        return Status::okStatus();
    }
    std::vector<int64_t> values;
    if (Status status = integersOf(cells, rows, aggregate, values); !status.ok()) return status;
    const RowIndex* of = groups.of.data();
    switch (aggregate.kind) {
        case Aggregate::Kind::sum:
        case Aggregate::Kind::avg: {
            // In 128 bits, which no sum of a table's rows leaves: a sum is
            // out of range only when its value is, whatever the order.
            std::vector<WideInteger> sums(groupCount, 0);
            for (size_t r = 0; r < rows; ++r) sums[of[r]] += values[r];
            for (size_t g = 0; g < groupCount; ++g) {
                if (aggregate.kind == Aggregate::Kind::avg) {
                    // A count of 0 arises only when an empty table is grouped on no column. Its
                    // mean, least and greatest are empty cells, while its sum is 0.
                    column.addCell(counts[g] == 0 ? std::string() : meanText(sums[g], counts[g]));
                } else if (sums[g] < INT64_MIN || sums[g] > INT64_MAX) {
                    return Status::invalidArgument("the sum leaves the 64-bit range");
                } else {
                    column.addCell(std::to_string(static_cast<int64_t>(sums[g])));
                }
            }
            break;
        }
        case Aggregate::Kind::min:
        case Aggregate::Kind::max: {
            const bool least = aggregate.kind == Aggregate::Kind::min;
            // Each group starts from the extreme that any value replaces or equals, so the first
            // row needs no special case.
            std::vector<int64_t> extremes(groupCount, least ? INT64_MAX : INT64_MIN);
            for (size_t r = 0; r < rows; ++r) {
                int64_t& e = extremes[of[r]];
                e = least ? std::min(e, values[r]) : std::max(e, values[r]);
            }
            for (size_t g = 0; g < groupCount; ++g) {
                column.addCell(counts[g] == 0 ? std::string() : std::to_string(extremes[g]));
            }
            break;
        }
        case Aggregate::Kind::count:
            break;
    }
    return Status::okStatus();
}

// The group of each key value: an array over the values' range when it is
// narrow beside the rows, else a hash table that doubles as it fills.
class GroupOfValue {
public:
    GroupOfValue(ValueRange range, size_t rows)
        : range(range),
          byValue(range.narrow(rows) ? range.width() + 1 : 0, kNoGroup),
          slots(byValue.empty() ? 64 : 0, Slot{0, kNoGroup}) {}

    // The array's group of each value from the least, or nullptr for a
    // hash table.
    RowIndex* array() { return byValue.empty() ? nullptr : byValue.data(); }

    // The group of `value`; one not seen before is given group `next`.
    RowIndex groupOf(int64_t value, RowIndex next) {
        if (!byValue.empty()) {
            RowIndex& group = byValue[range.offsetOf(value)];
            if (group == kNoGroup) group = next;
            return group;
        }
        size_t i = home(value);
        while (slots[i].group != kNoGroup && slots[i].value != value) i = (i + 1) & (slots.size() - 1);
        if (slots[i].group != kNoGroup) return slots[i].group;
        slots[i] = {value, next};
        if (++used * 2 > slots.size()) grow();
        return next;
    }

private:
    struct Slot {
        int64_t value;
        RowIndex group;  // kNoGroup: empty
    };

    size_t home(int64_t value) const {
        return static_cast<size_t>((static_cast<uint64_t>(value) * 0x9E3779B97F4A7C15ULL) >> 32) & (slots.size() - 1);
    }
    void grow() {
        std::vector<Slot> old(slots.size() * 2, Slot{0, kNoGroup});
        old.swap(slots);
        for (const Slot& slot : old) {
            if (slot.group == kNoGroup) continue;
            size_t j = home(slot.value);
            while (slots[j].group != kNoGroup) j = (j + 1) & (slots.size() - 1);
            slots[j] = slot;
        }
    }

    ValueRange range;
    std::vector<RowIndex> byValue;
    std::vector<Slot> slots;
    size_t used = 0;
};

// Groups numbered in the order they first appear, each with its key value,
// its first row and its aggregates' state.
struct GroupState {
    std::vector<int64_t> keys;
    std::vector<RowIndex> firstRows;
    std::vector<uint64_t> counts;
    std::vector<std::vector<WideInteger>> sums;  // an aggregate's
    std::vector<std::vector<int64_t>> extremes;  // likewise

    explicit GroupState(size_t aggregates) : sums(aggregates), extremes(aggregates) {}

    RowIndex size() const { return static_cast<RowIndex>(firstRows.size()); }
    void add(int64_t key, size_t row, const std::vector<Aggregate>& aggregates) {
        keys.push_back(key);
        firstRows.push_back(static_cast<RowIndex>(row));
        counts.push_back(0);
        for (size_t a = 0; a < aggregates.size(); ++a) {
            sums[a].push_back(0);
            extremes[a].push_back(aggregates[a].kind == Aggregate::Kind::min ? INT64_MAX : INT64_MIN);
        }
    }
    // Adds group g of `other` into group `into`.
    void merge(RowIndex into, const GroupState& other, size_t g, const std::vector<Aggregate>& aggregates) {
        counts[into] += other.counts[g];
        for (size_t a = 0; a < aggregates.size(); ++a) {
            sums[a][into] += other.sums[a][g];
            int64_t& e = extremes[a][into];
            e = aggregates[a].kind == Aggregate::Kind::min ? std::min(e, other.extremes[a][g])
                                                           : std::max(e, other.extremes[a][g]);
        }
    }
};

// An aggregate's column from its per-group state.
void addAggregateCells(const Aggregate& aggregate, const GroupState& state, size_t a, Attribute& column) {
    for (size_t g = 0; g < state.counts.size(); ++g) {
        const bool none = state.counts[g] == 0;
        switch (aggregate.kind) {
            case Aggregate::Kind::count:
                column.addCell(std::to_string(state.counts[g]));
                break;
            case Aggregate::Kind::sum:
                column.addCell(std::to_string(static_cast<int64_t>(state.sums[a][g])));
                break;
            case Aggregate::Kind::avg:
                column.addCell(none ? std::string() : meanText(state.sums[a][g], state.counts[g]));
                break;
            case Aggregate::Kind::min:
            case Aggregate::Kind::max:
                column.addCell(none ? std::string() : std::to_string(state.extremes[a][g]));
                break;
        }
    }
}

// What grouping a block of rows at a time reads: the key's values (none
// without a key column) and their range, and each aggregated column with
// its values when they are canonical.
struct BlockInput {
    const Relation& table;
    const std::vector<Aggregate>& aggregates;
    std::span<const int64_t> keyValues;
    bool keyed = false;
    ValueRange range;
    std::vector<std::optional<std::span<const int64_t>>> aggregatedValues;
};

// The groups of the rows first .. last - 1, a block of rows at a time;
// false at an aggregated cell that is no integer.
bool groupBlocks(const BlockInput& in, size_t first, size_t last, GroupState& state, const StopRequest* stop) {
    const std::vector<Aggregate>& aggregates = in.aggregates;
    if (!in.keyed) state.add(0, first, aggregates);
    GroupOfValue lookup(in.range, in.keyed ? last - first : 0);
    constexpr size_t kBlock = 4096;
    std::vector<RowIndex> ids(kBlock, 0);
    std::vector<int64_t> parsed(kBlock);
    for (size_t block = first; block < last; block += kBlock) {
        if ((block - first) % kRowsPerStopCheck == 0 && stopRequested(stop)) break;
        const size_t count = std::min(kBlock, last - block);
        if (RowIndex* byValue = in.keyed ? lookup.array() : nullptr) {
            const int64_t* values = in.keyValues.data() + block;
            const auto least = static_cast<uint64_t>(in.range.least);
            for (size_t k = 0; k < count; ++k) {
                RowIndex& group = byValue[static_cast<uint64_t>(values[k]) - least];
                if (group == kNoGroup) [[unlikely]] {
                    group = state.size();
                    state.add(values[k], block + k, aggregates);
                }
                ids[k] = group;
            }
        } else if (in.keyed) {
            for (size_t k = 0; k < count; ++k) {
                const int64_t value = in.keyValues[block + k];
                const RowIndex group = lookup.groupOf(value, state.size());
                if (group == state.size()) state.add(value, block + k, aggregates);
                ids[k] = group;
            }
        }
        for (size_t k = 0; k < count; ++k) ++state.counts[ids[k]];
        for (size_t a = 0; a < aggregates.size(); ++a) {
            const Aggregate& aggregate = aggregates[a];
            if (aggregate.kind == Aggregate::Kind::count) continue;
            const int64_t* values = parsed.data();
            if (in.aggregatedValues[a]) {
                values = in.aggregatedValues[a]->data() + block;
            } else if (!parsedIntegers(in.table.columns()[aggregate.column].cells(), block, count, parsed.data())) {
                return false;
            }
            if (aggregate.kind == Aggregate::Kind::sum || aggregate.kind == Aggregate::Kind::avg) {
                std::vector<WideInteger>& total = state.sums[a];
                for (size_t j = 0; j < count; ++j) total[ids[j]] += values[j];
            } else if (aggregate.kind == Aggregate::Kind::min) {
                std::vector<int64_t>& least = state.extremes[a];
                for (size_t j = 0; j < count; ++j) least[ids[j]] = std::min(least[ids[j]], values[j]);
            } else {
                std::vector<int64_t>& most = state.extremes[a];
                for (size_t j = 0; j < count; ++j) most[ids[j]] = std::max(most[ids[j]], values[j]);
            }
        }
    }
    return true;
}

// The groups of the chunks' states joined in chunk order: a group takes
// the place of its first appearance in the first chunk that holds it, as
// it does on one thread.
GroupState joinedGroups(std::vector<GroupState>& states, const BlockInput& in, size_t rows) {
    if (states.size() == 1) return std::move(states.front());
    GroupState joined(in.aggregates.size());
    GroupOfValue lookup(in.range, in.keyed ? rows : 0);
    for (const GroupState& state : states) {
        for (RowIndex g = 0; g < state.size(); ++g) {
            const RowIndex into = in.keyed ? lookup.groupOf(state.keys[g], joined.size()) : 0;
            if (into == joined.size()) joined.add(state.keys[g], state.firstRows[g], in.aggregates);
            joined.merge(into, state, g, in.aggregates);
        }
    }
    return joined;
}

// Grouping on no column or on one column of integers written
// canonically, with aggregates over integers, a block of rows at a time:
// the keys' values are hashed and no list as long as the table is kept.
// With a pool, each chunk of rows is grouped on its own and the chunks'
// groups then joined. False, having made nothing, when a key cell or an
// aggregated cell does not fit, or a sum leaves the range: the general way
// then takes over (and names the failure).
bool groupInBlocks(const Relation& table, const std::vector<size_t>& columns, const std::vector<Aggregate>& aggregates,
                   Relation* result, const StopRequest* stop, ThreadPool* pool) {
    if (columns.size() > 1) return false;
    const size_t rows = table.tupleCount();
    const CellStore* keys = columns.empty() ? nullptr : &table.columns()[columns.front()].cells();
    if (keys != nullptr && keys->size() < rows) return false;
    for (const Aggregate& aggregate : aggregates) {
        if (aggregate.kind != Aggregate::Kind::count && table.columns()[aggregate.column].cells().size() < rows) {
            return false;
        }
    }
    BlockInput in{table, aggregates, {}, keys != nullptr, {}, {}};
    if (keys != nullptr) {
        const std::optional<std::span<const int64_t>> canonical = canonicalValues(viewOf(table, columns));
        if (!canonical) return false;
        in.keyValues = *canonical;
        in.range = rangeOn(in.keyValues, pool);
    }
    in.aggregatedValues.resize(aggregates.size());
    for (size_t a = 0; a < aggregates.size(); ++a) {
        if (aggregates[a].kind != Aggregate::Kind::count) {
            in.aggregatedValues[a] = canonicalValues(viewOf(table, {aggregates[a].column}));
        }
    }
    // A chunk a thread: each chunk's groups are joined on the calling
    // thread, and more chunks would make that join longer than the work
    // they share (at 1M rows into 1,000 groups, 60 chunks took twice the
    // time of 15).
    const size_t chunks = pool == nullptr ? 1 : std::min(pool->chunkCount(rows), pool->threads());
    std::vector<GroupState> states(chunks, GroupState(aggregates.size()));
    std::vector<uint8_t> fits(chunks, 1);
    runTasks(pool, chunks, stop, [&](size_t c, const StopRequest* taskStop) {
        const Chunk chunk = ThreadPool::chunkOf(rows, chunks, c);
        GroupState mine = std::move(states[c]);
        fits[c] = groupBlocks(in, chunk.first, chunk.last, mine, taskStop) ? 1 : 0;
        states[c] = std::move(mine);
    });
    if (std::find(fits.begin(), fits.end(), 0) != fits.end()) return false;
    const GroupState groups = joinedGroups(states, in, rows);
    for (size_t a = 0; a < aggregates.size(); ++a) {
        if (aggregates[a].kind != Aggregate::Kind::sum) continue;
        for (const WideInteger sum : groups.sums[a]) {
            if (sum < INT64_MIN || sum > INT64_MAX) return false;
        }
    }
    std::vector<Attribute> resultColumns;
    if (keys != nullptr)
        resultColumns.push_back(gatheredColumn(table.columns()[columns.front()], groups.firstRows, stop));
    for (size_t a = 0; a < aggregates.size(); ++a) {
        Attribute column = aggregateColumn(aggregates[a]);
        addAggregateCells(aggregates[a], groups, a, column);
        resultColumns.push_back(std::move(column));
    }
    *result = Relation("TEMP", std::move(resultColumns));
    return true;
}

}  // namespace

Status groupRows(const Relation& table, const std::vector<size_t>& columns, const std::vector<Aggregate>& aggregates,
                 Relation* result, const StopRequest* stop, ThreadPool* pool) {
    if (groupInBlocks(table, columns, aggregates, result, stop, pool)) return Status::okStatus();
    const size_t rows = table.tupleCount();
    const Groups groups = groupsOf(table, columns, stop);
    // Stopped, the rows not reached belong to no group yet: nothing more
    // is made of them.
    if (stopRequested(stop)) {
        *result = Relation("TEMP");
        return Status::okStatus();
    }
    std::vector<uint64_t> counts(groups.firstRows.size(), 0);
    for (const RowIndex g : groups.of) ++counts[g];
    std::vector<Attribute> resultColumns;
    resultColumns.reserve(columns.size() + aggregates.size());
    appendColumnsAt(resultColumns, table, columns, groups.firstRows, stop, nullptr);
    for (const Aggregate& aggregate : aggregates) {
        Attribute column = aggregateColumn(aggregate);
        const CellStore& cells = table.columns()[aggregate.column].cells();
        if (Status status = aggregated(cells, rows, aggregate, groups, counts, column); !status.ok()) return status;
        resultColumns.push_back(std::move(column));
    }
    *result = Relation("TEMP", std::move(resultColumns));
    return Status::okStatus();
}

}  // namespace dbms
