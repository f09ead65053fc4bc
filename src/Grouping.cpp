// Grouping: distinct, sort and group over a table read in place.
#include "Grouping.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "Integer.h"
#include "RowPartitions.h"
#include "RowSet.h"

namespace dbms {

namespace {

Relation rowsOf(const Relation& table, const std::vector<RowIndex>& rows, const StopRequest* stop) {
    std::vector<Attribute> columns;
    columns.reserve(table.columnCount());
    for (const Attribute& column : table.columns()) columns.push_back(gatheredColumn(column, rows, stop));
    return Relation("TEMP", std::move(columns));
}

// ------------------------------------------------------------------ sort

// A sort key read from an INTEGER column: each cell's value, and whether
// it has one.
struct IntegerCells {
    std::vector<int64_t> values;
    std::vector<uint8_t> isInteger;
};

IntegerCells integerCells(const CellStore& cells, size_t rows) {
    IntegerCells read;
    read.values.resize(rows, 0);
    read.isInteger.resize(rows, 0);
    size_t r = 0;
    cells.forEach(0, std::min(rows, cells.size()), [&](std::string_view cell) {
        const std::optional<int64_t> value = integerValue(cell);
        if (value) {
            read.values[r] = *value;
            read.isInteger[r] = 1;
        }
        ++r;
    });
    return read;
}

// A row's place in a radix sort: its key as an unsigned number whose order
// is the sort's, and the row.
struct Keyed {
    static constexpr size_t kKeyBits = 64;
    uint64_t key;
    RowIndex row;

    static Keyed of(uint64_t key, RowIndex row) { return {key, row}; }
    uint64_t sortKey() const { return key; }
    RowIndex rowIndex() const { return row; }
};

// The same for a key below 2^32, packed with its row in 8 bytes: half the
// memory a sort moves.
struct PackedKeyed {
    static constexpr size_t kKeyBits = 32;
    uint64_t bits;

    static PackedKeyed of(uint64_t key, RowIndex row) { return {(key << 32) | row}; }
    uint64_t sortKey() const { return bits >> 32; }
    RowIndex rowIndex() const { return static_cast<RowIndex>(bits); }
};

// Sorts by key, stably: a least-significant-digit radix sort on 8-bit
// digits (256 buckets, whose write positions stay in the cache and the
// address translation cache), leaving out the digits that every key shares.
template <typename Item>
void radixSort(std::vector<Item>& items) {
    constexpr size_t kBits = 8;
    constexpr size_t kDigits = (Item::kKeyBits + kBits - 1) / kBits;
    constexpr size_t kBuckets = size_t{1} << kBits;
    constexpr uint64_t kMask = kBuckets - 1;
    std::vector<std::array<uint32_t, kBuckets>> counts(kDigits);
    for (std::array<uint32_t, kBuckets>& digit : counts) digit.fill(0);
    for (const Item& item : items) {
        for (size_t d = 0; d < kDigits; ++d) ++counts[d][(item.sortKey() >> (kBits * d)) & kMask];
    }
    std::vector<Item> other(items.size());
    for (size_t d = 0; d < kDigits; ++d) {
        const size_t digitOfFirst = items.empty() ? 0 : (items.front().sortKey() >> (kBits * d)) & kMask;
        if (counts[d][digitOfFirst] == items.size()) continue;  // every key has this digit
        std::array<uint32_t, kBuckets> start{};
        uint32_t total = 0;
        for (size_t b = 0; b < kBuckets; ++b) {
            start[b] = total;
            total += counts[d][b];
        }
        for (const Item& item : items) other[start[(item.sortKey() >> (kBits * d)) & kMask]++] = item;
        items.swap(other);
    }
}

// The order of a sort on one INTEGER column: its integer cells by value
// (radix sorted), then the others as bytes; all of it reversed for desc.
std::vector<RowIndex> integerOrder(const CellStore& cells, size_t rows, bool descending) {
    const IntegerCells read = integerCells(cells, rows);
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
    radixSort(integers);
    const auto textAt = [&cells](RowIndex r) { return r < cells.size() ? cells[r] : std::string_view(); };
    std::stable_sort(others.begin(), others.end(), [&](RowIndex x, RowIndex y) {
        return descending ? textAt(y) < textAt(x) : textAt(x) < textAt(y);
    });
    std::vector<RowIndex> order;
    order.reserve(rows);
    if (descending) order.insert(order.end(), others.begin(), others.end());
    for (const Keyed& item : integers) order.push_back(item.rowIndex());
    if (!descending) order.insert(order.end(), others.begin(), others.end());
    return order;
}

// The order of a sort on any keys, by comparison.
std::vector<RowIndex> comparedOrder(const Relation& table, const std::vector<SortKey>& keys) {
    const size_t rows = table.tupleCount();
    std::vector<std::optional<IntegerCells>> integers;
    for (const SortKey& key : keys) {
        const Attribute& column = table.columns()[key.column];
        integers.push_back(column.holdsIntegers() ? std::optional(integerCells(column.cells(), rows)) : std::nullopt);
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
    std::vector<RowIndex> order(rows);
    for (size_t r = 0; r < rows; ++r) order[r] = static_cast<RowIndex>(r);
    std::stable_sort(order.begin(), order.end(), [&](RowIndex x, RowIndex y) {
        for (size_t k = 0; k < keys.size(); ++k) {
            const int c = compare(k, x, y);
            if (c != 0) return keys[k].descending ? c > 0 : c < 0;
        }
        return false;
    });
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
// values print: the values are radix sorted, and the sorted key column is
// written from them rather than gathered from its cells.
template <typename Item>
Relation sortedOnValues(const Relation& table, SortKey key, std::span<const int64_t> values, ValueRange range,
                        const StopRequest* stop) {
    const size_t rows = values.size();
    const auto low = static_cast<uint64_t>(range.least);
    const auto high = static_cast<uint64_t>(range.most);
    std::vector<Item> items(rows);
    for (size_t r = 0; r < rows; ++r) {
        const auto value = static_cast<uint64_t>(values[r]);
        items[r] = Item::of(key.descending ? high - value : value - low, static_cast<RowIndex>(r));
    }
    radixSort(items);
    std::vector<RowIndex> order(rows);
    for (size_t i = 0; i < rows; ++i) order[i] = items[i].rowIndex();
    std::vector<Attribute> columns;
    for (size_t c = 0; c < table.columnCount(); ++c) {
        const Attribute& source = table.columns()[c];
        if (c != key.column) {
            columns.push_back(gatheredColumn(source, order, stop));
            continue;
        }
        Attribute sorted(source.getName(), source.getType(), source.isKey(), source.getDeclaredSize());
        char text[24];
        for (const Item& item : items) {
            const auto value = static_cast<int64_t>(key.descending ? high - item.sortKey() : item.sortKey() + low);
            const auto written = std::to_chars(text, text + sizeof text, value);
            sorted.addCell(std::string_view(text, static_cast<size_t>(written.ptr - text)));
        }
        columns.push_back(std::move(sorted));
    }
    return Relation("TEMP", std::move(columns));
}

}  // namespace

Relation sortRows(const Relation& table, const std::vector<SortKey>& keys, const StopRequest* stop) {
    const size_t rows = table.tupleCount();
    if (keys.size() != 1 || !table.columns()[keys.front().column].holdsIntegers()) {
        return rowsOf(table, comparedOrder(table, keys), stop);
    }
    const SortKey key = keys.front();
    if (const std::optional<std::span<const int64_t>> values = canonicalValues(viewOf(table, {key.column}))) {
        const ValueRange range = rangeOf(*values);
        if (range.width() <= UINT32_MAX) return sortedOnValues<PackedKeyed>(table, key, *values, range, stop);
        return sortedOnValues<Keyed>(table, key, *values, range, stop);
    }
    return rowsOf(table, integerOrder(table.columns()[key.column].cells(), rows, key.descending), stop);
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
    if (aggregate.kind == Aggregate::Kind::avg) return Attribute(aggregate.name, "VARCHAR", false, 27);
    return Attribute(aggregate.name, "INTEGER", false);
}

std::string meanText(WideInteger sum, uint64_t count) {
    const bool negative = sum < 0;
    const auto magnitude = static_cast<WideUnsigned>(negative ? -sum : sum);
    constexpr uint64_t kScale = 1'000'000;
    const WideUnsigned scaled = (magnitude * kScale * 2 + count) / (static_cast<WideUnsigned>(count) * 2);
    const auto whole = static_cast<uint64_t>(scaled / kScale);
    auto fraction = static_cast<uint64_t>(scaled % kScale);
    std::string text = negative && scaled != 0 ? "-" : "";
    text += std::to_string(whole);
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        digits.insert(0, 6 - digits.size(), '0');
        while (digits.back() == '0') digits.pop_back();
        text += '.' + digits;
    }
    return text;
}

namespace {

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

// An aggregate's column from its per-group state.
void addAggregateCells(const Aggregate& aggregate, const std::vector<uint64_t>& counts,
                       const std::vector<WideInteger>& sums, const std::vector<int64_t>& extremes, Attribute& column) {
    for (size_t g = 0; g < counts.size(); ++g) {
        const bool none = counts[g] == 0;
        switch (aggregate.kind) {
            case Aggregate::Kind::count:
                column.addCell(std::to_string(counts[g]));
                break;
            case Aggregate::Kind::sum:
                column.addCell(std::to_string(static_cast<int64_t>(sums[g])));
                break;
            case Aggregate::Kind::avg:
                column.addCell(none ? std::string() : meanText(sums[g], counts[g]));
                break;
            case Aggregate::Kind::min:
            case Aggregate::Kind::max:
                column.addCell(none ? std::string() : std::to_string(extremes[g]));
                break;
        }
    }
}

// Grouping on no column or on one column of integers written
// canonically, with aggregates over integers, a block of rows at a time:
// the keys' values are hashed and no list as long as the table is kept.
// False, having made nothing, when a key cell or an aggregated cell does
// not fit, or a sum leaves the range: the general way then takes over
// (and names the failure).
bool groupInBlocks(const Relation& table, const std::vector<size_t>& columns, const std::vector<Aggregate>& aggregates,
                   Relation* result, const StopRequest* stop) {
    if (columns.size() > 1) return false;
    const size_t rows = table.tupleCount();
    const CellStore* keys = columns.empty() ? nullptr : &table.columns()[columns.front()].cells();
    if (keys != nullptr && keys->size() < rows) return false;
    for (const Aggregate& aggregate : aggregates) {
        if (aggregate.kind != Aggregate::Kind::count && table.columns()[aggregate.column].cells().size() < rows) {
            return false;
        }
    }
    struct Slot {
        int64_t value;
        RowIndex group;  // kNoGroup: empty
    };
    std::vector<Slot> slots(64, Slot{0, kNoGroup});
    std::vector<RowIndex> firstRows;
    std::vector<uint64_t> counts;
    std::vector<std::vector<WideInteger>> sums(aggregates.size());
    std::vector<std::vector<int64_t>> extremes(aggregates.size());
    const auto newGroup = [&](size_t row) {
        firstRows.push_back(static_cast<RowIndex>(row));
        counts.push_back(0);
        for (size_t a = 0; a < aggregates.size(); ++a) {
            sums[a].push_back(0);
            extremes[a].push_back(aggregates[a].kind == Aggregate::Kind::min ? INT64_MAX : INT64_MIN);
        }
        return static_cast<RowIndex>(firstRows.size() - 1);
    };
    const auto groupOf = [&](int64_t value, size_t row) {
        size_t mask = slots.size() - 1;
        const auto home = [&](int64_t v) {
            return static_cast<size_t>((static_cast<uint64_t>(v) * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
        };
        size_t i = home(value);
        while (slots[i].group != kNoGroup && slots[i].value != value) i = (i + 1) & mask;
        if (slots[i].group != kNoGroup) return slots[i].group;
        const RowIndex group = newGroup(row);
        slots[i] = {value, group};
        if (firstRows.size() * 2 > slots.size()) {
            std::vector<Slot> old(slots.size() * 2, Slot{0, kNoGroup});
            old.swap(slots);
            mask = slots.size() - 1;
            for (const Slot& slot : old) {
                if (slot.group == kNoGroup) continue;
                size_t j = home(slot.value);
                while (slots[j].group != kNoGroup) j = (j + 1) & mask;
                slots[j] = slot;
            }
        }
        return group;
    };
    std::span<const int64_t> keyValues;
    if (keys != nullptr) {
        const std::optional<std::span<const int64_t>> canonical = canonicalValues(viewOf(table, columns));
        if (!canonical) return false;
        keyValues = *canonical;
    } else {
        newGroup(0);
    }
    // Keys over a narrow range find their group in an array by value.
    const ValueRange range = rangeOf(keyValues);
    std::vector<RowIndex> groupOfValue(range.narrow(rows) ? range.width() + 1 : 0, kNoGroup);
    std::vector<std::optional<std::span<const int64_t>>> aggregatedValues(aggregates.size());
    for (size_t a = 0; a < aggregates.size(); ++a) {
        if (aggregates[a].kind != Aggregate::Kind::count) {
            aggregatedValues[a] = canonicalValues(viewOf(table, {aggregates[a].column}));
        }
    }
    constexpr size_t kBlock = 4096;
    std::vector<RowIndex> ids(kBlock, 0);
    std::vector<int64_t> parsed(kBlock);
    for (size_t first = 0; first < rows; first += kBlock) {
        if (first % kRowsPerStopCheck == 0 && stopRequested(stop)) break;
        const size_t count = std::min(kBlock, rows - first);
        if (keys != nullptr && !groupOfValue.empty()) {
            for (size_t k = 0; k < count; ++k) {
                RowIndex& group = groupOfValue[range.offsetOf(keyValues[first + k])];
                if (group == kNoGroup) group = newGroup(first + k);
                ids[k] = group;
            }
        } else if (keys != nullptr) {
            for (size_t k = 0; k < count; ++k) ids[k] = groupOf(keyValues[first + k], first + k);
        }
        for (size_t k = 0; k < count; ++k) ++counts[ids[k]];
        for (size_t a = 0; a < aggregates.size(); ++a) {
            const Aggregate& aggregate = aggregates[a];
            if (aggregate.kind == Aggregate::Kind::count) continue;
            const int64_t* values = parsed.data();
            if (aggregatedValues[a]) {
                values = aggregatedValues[a]->data() + first;
            } else if (!parsedIntegers(table.columns()[aggregate.column].cells(), first, count, parsed.data())) {
                return false;
            }
            if (aggregate.kind == Aggregate::Kind::sum || aggregate.kind == Aggregate::Kind::avg) {
                std::vector<WideInteger>& total = sums[a];
                for (size_t j = 0; j < count; ++j) total[ids[j]] += values[j];
            } else if (aggregate.kind == Aggregate::Kind::min) {
                std::vector<int64_t>& least = extremes[a];
                for (size_t j = 0; j < count; ++j) least[ids[j]] = std::min(least[ids[j]], values[j]);
            } else {
                std::vector<int64_t>& most = extremes[a];
                for (size_t j = 0; j < count; ++j) most[ids[j]] = std::max(most[ids[j]], values[j]);
            }
        }
    }
    for (size_t a = 0; a < aggregates.size(); ++a) {
        if (aggregates[a].kind != Aggregate::Kind::sum) continue;
        for (const WideInteger sum : sums[a]) {
            if (sum < INT64_MIN || sum > INT64_MAX) return false;
        }
    }
    std::vector<Attribute> resultColumns;
    if (keys != nullptr) resultColumns.push_back(gatheredColumn(table.columns()[columns.front()], firstRows, stop));
    for (size_t a = 0; a < aggregates.size(); ++a) {
        Attribute column = aggregateColumn(aggregates[a]);
        addAggregateCells(aggregates[a], counts, sums[a], extremes[a], column);
        resultColumns.push_back(std::move(column));
    }
    *result = Relation("TEMP", std::move(resultColumns));
    return true;
}

}  // namespace

Status groupRows(const Relation& table, const std::vector<size_t>& columns, const std::vector<Aggregate>& aggregates,
                 Relation* result, const StopRequest* stop) {
    if (groupInBlocks(table, columns, aggregates, result, stop)) return Status::okStatus();
    const size_t rows = table.tupleCount();
    const Groups groups = groupsOf(table, columns, stop);
    std::vector<uint64_t> counts(groups.firstRows.size(), 0);
    for (const RowIndex g : groups.of) ++counts[g];
    std::vector<Attribute> resultColumns;
    resultColumns.reserve(columns.size() + aggregates.size());
    for (const size_t c : columns) resultColumns.push_back(gatheredColumn(table.columns()[c], groups.firstRows, stop));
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
