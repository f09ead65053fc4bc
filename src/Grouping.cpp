// Grouping: distinct, sort and group over a table read in place.
#include "Grouping.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "Integer.h"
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
    const size_t present = std::min(rows, cells.size());
    for (size_t r = 0; r < present; ++r) {
        if (const std::optional<int64_t> value = integerValue(cells[r])) {
            read.values[r] = *value;
            read.isInteger[r] = 1;
        }
    }
    return read;
}

// A row's place in a radix sort: its key as an unsigned number whose order
// is the sort's, and the row.
struct Keyed {
    uint64_t key;
    RowIndex row;
};

// Sorts by key, stably: a least-significant-digit radix sort on 16-bit
// digits, leaving out the digits that every key shares.
void radixSort(std::vector<Keyed>& items) {
    constexpr size_t kDigits = 4;
    constexpr size_t kBuckets = size_t{1} << 16;
    std::vector<std::array<uint32_t, kDigits>> counts(kBuckets, std::array<uint32_t, kDigits>{});
    for (const Keyed& item : items) {
        for (size_t d = 0; d < kDigits; ++d) ++counts[(item.key >> (16 * d)) & 0xFFFF][d];
    }
    std::vector<Keyed> other(items.size());
    for (size_t d = 0; d < kDigits; ++d) {
        const size_t digitOfFirst = items.empty() ? 0 : (items.front().key >> (16 * d)) & 0xFFFF;
        if (counts[digitOfFirst][d] == items.size()) continue;  // every key has this digit
        std::vector<uint32_t> start(kBuckets);
        uint32_t total = 0;
        for (size_t b = 0; b < kBuckets; ++b) {
            start[b] = total;
            total += counts[b][d];
        }
        for (const Keyed& item : items) other[start[(item.key >> (16 * d)) & 0xFFFF]++] = item;
        items.swap(other);
    }
}

// The order of a sort on one INTEGER column: its integer cells by value
// (radix sorted), then the others as bytes; all of it reversed for desc.
std::vector<RowIndex> integerOrder(const CellStore& cells, size_t rows, bool descending) {
    const IntegerCells read = integerCells(cells, rows);
    std::vector<Keyed> integers;
    std::vector<RowIndex> others;
    integers.reserve(rows);
    for (size_t r = 0; r < rows; ++r) {
        if (read.isInteger[r] == 0) {
            others.push_back(static_cast<RowIndex>(r));
            continue;
        }
        const uint64_t key = static_cast<uint64_t>(read.values[r]) ^ (uint64_t{1} << 63);
        integers.push_back({descending ? ~key : key, static_cast<RowIndex>(r)});
    }
    radixSort(integers);
    const auto textAt = [&cells](RowIndex r) { return r < cells.size() ? cells[r] : std::string_view(); };
    std::stable_sort(others.begin(), others.end(), [&](RowIndex x, RowIndex y) {
        return descending ? textAt(y) < textAt(x) : textAt(x) < textAt(y);
    });
    std::vector<RowIndex> order;
    order.reserve(rows);
    if (descending) order.insert(order.end(), others.begin(), others.end());
    for (const Keyed& item : integers) order.push_back(item.row);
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

// ----------------------------------------------------------------- group

// What one group has gathered for one aggregate.
struct Gathered {
    int64_t sum = 0;
    WideInteger wideSum = 0;
    int64_t least = 0;
    int64_t most = 0;
};

}  // namespace

Relation distinctRows(const Relation& table, const StopRequest* stop) {
    const RowsView rows = viewOf(table);
    RowSet seen(rows, rows, rows.rows);
    std::vector<RowIndex> firsts;
    firsts.reserve(rows.rows);
    insertRows(seen, 0, rows, stop, [&firsts](size_t r) { firsts.push_back(static_cast<RowIndex>(r)); });
    return rowsOf(table, firsts, stop);
}

Relation sortRows(const Relation& table, const std::vector<SortKey>& keys, const StopRequest* stop) {
    const size_t rows = table.tupleCount();
    std::vector<RowIndex> order;
    if (keys.size() == 1 && table.columns()[keys.front().column].holdsIntegers()) {
        order = integerOrder(table.columns()[keys.front().column].cells(), rows, keys.front().descending);
    } else {
        order = comparedOrder(table, keys);
    }
    return rowsOf(table, order, stop);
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

Status groupRows(const Relation& table, const std::vector<size_t>& columns, const std::vector<Aggregate>& aggregates,
                 Relation* result, const StopRequest* stop) {
    const RowsView all = viewOf(table);
    std::vector<RowIndex> firstRows;
    std::vector<uint64_t> counts;
    // One list per aggregate, growing with the groups.
    std::vector<std::vector<Gathered>> gathered(aggregates.size());
    Status failure;
    const auto newGroup = [&](RowIndex row) {
        firstRows.push_back(row);
        counts.push_back(0);
        for (std::vector<Gathered>& list : gathered) list.emplace_back();
    };
    const auto add = [&](size_t group, size_t row) {
        ++counts[group];
        if (!failure.ok()) return;
        for (size_t a = 0; a < aggregates.size(); ++a) {
            const Aggregate& aggregate = aggregates[a];
            if (aggregate.kind == Aggregate::Kind::count) continue;
            const std::string_view cell = cellAt(all, aggregate.column, row);
            const std::optional<int64_t> value = integerValue(cell);
            if (!value) {
                failure = Status::invalidArgument(aggregateWord(aggregate.kind) + " of '" + std::string(cell) +
                                                  "', which is no integer");
                return;
            }
            Gathered& g = gathered[a][group];
            const bool first = counts[group] == 1;
            switch (aggregate.kind) {
                case Aggregate::Kind::sum:
                    if (__builtin_add_overflow(g.sum, *value, &g.sum)) {
                        failure = Status::invalidArgument("the sum leaves the 64-bit range");
                        return;
                    }
                    break;
                case Aggregate::Kind::avg:
                    g.wideSum += *value;
                    break;
                case Aggregate::Kind::min:
                    g.least = first ? *value : std::min(g.least, *value);
                    break;
                case Aggregate::Kind::max:
                    g.most = first ? *value : std::max(g.most, *value);
                    break;
                case Aggregate::Kind::count:
                    break;
            }
        }
    };
    if (columns.empty()) {
        newGroup(0);
        for (size_t first = 0; first < all.rows && !stopRequested(stop); first += kRowsPerStopCheck) {
            const size_t last = std::min(all.rows, first + kRowsPerStopCheck);
            for (size_t r = first; r < last; ++r) add(0, r);
        }
    } else {
        const RowsView keys = viewOf(table, columns);
        RowSet groups(keys, keys, keys.rows);
        std::vector<RowIndex> groupOf(keys.rows);
        passRows(
            groups, 0, keys, stop, [&](size_t r, uint64_t hash) { return groups.insert(0, r, hash); },
            [&](size_t r, std::optional<RowRef> match) {
                if (match) {
                    groupOf[r] = groupOf[match->row];
                } else {
                    groupOf[r] = static_cast<RowIndex>(firstRows.size());
                    newGroup(static_cast<RowIndex>(r));
                }
                add(groupOf[r], r);
            });
    }
    if (!failure.ok()) return failure;
    std::vector<Attribute> resultColumns;
    if (!columns.empty()) {
        for (const size_t c : columns) resultColumns.push_back(gatheredColumn(table.columns()[c], firstRows, stop));
    }
    for (size_t a = 0; a < aggregates.size(); ++a) {
        Attribute column = aggregateColumn(aggregates[a]);
        for (size_t g = 0; g < firstRows.size(); ++g) {
            const Gathered& got = gathered[a][g];
            const bool none = counts[g] == 0;
            switch (aggregates[a].kind) {
                case Aggregate::Kind::count:
                    column.addCell(std::to_string(counts[g]));
                    break;
                case Aggregate::Kind::sum:
                    column.addCell(std::to_string(got.sum));
                    break;
                case Aggregate::Kind::min:
                    column.addCell(none ? std::string() : std::to_string(got.least));
                    break;
                case Aggregate::Kind::max:
                    column.addCell(none ? std::string() : std::to_string(got.most));
                    break;
                case Aggregate::Kind::avg:
                    column.addCell(none ? std::string() : meanText(got.wideSum, counts[g]));
                    break;
            }
        }
        resultColumns.push_back(std::move(column));
    }
    *result = Relation("TEMP", std::move(resultColumns));
    return Status::okStatus();
}

}  // namespace dbms
