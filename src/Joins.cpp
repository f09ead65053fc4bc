// Joins: natural, theta, semi- and anti-joins, intersection and division
// over tables read in place, with the row sets of RowSet.
#include "Joins.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Algebra.h"
#include "Integer.h"
#include "RowSet.h"

namespace dbms {

namespace {

constexpr RowIndex kNoRow = UINT32_MAX;

// The pairs of rows a join chose, in the result's order.
struct Pairs {
    std::vector<RowIndex> left;
    std::vector<RowIndex> right;
};

// The result of a join from the rows it chose: the listed columns of the
// left table at the left rows, then those of the right at the right rows.
Relation joinedRows(const Relation& left, const std::vector<size_t>& leftColumns, const Relation& right,
                    const std::vector<size_t>& rightColumns, const Pairs& pairs, const StopRequest* stop) {
    std::vector<Attribute> columns;
    columns.reserve(leftColumns.size() + rightColumns.size());
    for (const size_t c : leftColumns) columns.push_back(gatheredColumn(left.columns()[c], pairs.left, stop));
    for (const size_t c : rightColumns) columns.push_back(gatheredColumn(right.columns()[c], pairs.right, stop));
    return Relation("TEMP", std::move(columns));
}

std::vector<size_t> allColumns(const Relation& table) {
    std::vector<size_t> columns(table.columnCount());
    for (size_t c = 0; c < columns.size(); ++c) columns[c] = c;
    return columns;
}

// The rows of a table, each chained to the next of its table with an equal
// key, as a hash join's build side holds them. Each row knows the first row
// of its key (its head); each head the last row of its chain so far.
class KeyChains {
public:
    KeyChains(const RowsView& build, const RowsView& probe)
        : set(build, probe, build.rows), heads(build.rows), next(build.rows, kNoRow), tails(build.rows) {}

    void build(const RowsView& rows, const StopRequest* stop) {
        passRows(
            set, 0, rows, stop, [&](size_t r, uint64_t hash) { return set.insert(0, r, hash); },
            [&](size_t r, std::optional<RowRef> match) {
                const auto row = static_cast<RowIndex>(r);
                if (!match) {
                    heads[r] = row;
                    tails[r] = row;
                    return;
                }
                const RowIndex head = heads[match->row];
                heads[r] = head;
                next[tails[head]] = row;
                tails[head] = row;
            });
    }

    // Calls `each(probeRow, firstBuildRow)` for every probe row, with the
    // head of its key's chain or kNoRow.
    template <typename Each>
    void probe(const RowsView& rows, const StopRequest* stop, Each each) {
        passRows(
            set, 1, rows, stop, [&](size_t r, uint64_t hash) { return set.find(1, r, hash); },
            [&](size_t r, std::optional<RowRef> match) { each(r, match ? heads[match->row] : kNoRow); });
    }

    RowIndex after(RowIndex row) const { return next[row]; }

private:
    RowSet set;
    std::vector<RowIndex> heads;
    std::vector<RowIndex> next;
    std::vector<RowIndex> tails;
};

// A cell as the equality of conditions sees it: integers by their value,
// other text by its bytes; two cells are equal under "=" exactly when
// their keys are.
void appendEqualityKey(std::string& key, std::string_view cell) {
    if (const std::optional<int64_t> value = integerValue(cell)) {
        key.push_back('i');
        char bytes[sizeof(int64_t)];
        std::memcpy(bytes, &*value, sizeof bytes);
        key.append(bytes, sizeof bytes);
        return;
    }
    key.push_back('t');
    const auto size = static_cast<uint32_t>(cell.size());
    char length[sizeof size];
    std::memcpy(length, &size, sizeof length);
    key.append(length, sizeof length);
    key.append(cell);
}

// The comparisons `left column = right column` that the whole condition
// needs to hold: the condition itself, or parts of a conjunction.
void equalitiesOf(const Condition& condition, size_t leftColumns, std::vector<size_t>& left,
                  std::vector<size_t>& right) {
    if (condition.kind == Condition::Kind::all) {
        for (const Condition& part : condition.parts) equalitiesOf(part, leftColumns, left, right);
        return;
    }
    if (condition.kind != Condition::Kind::comparison || condition.comparator != Comparator::equal) return;
    if (condition.left.kind != Operand::Kind::column || condition.right.kind != Operand::Kind::column) return;
    const size_t a = condition.left.column;
    const size_t b = condition.right.column;
    if (a < leftColumns && b >= leftColumns) {
        left.push_back(a);
        right.push_back(b - leftColumns);
    } else if (b < leftColumns && a >= leftColumns) {
        left.push_back(b);
        right.push_back(a - leftColumns);
    }
}

std::string equalityKey(const RowsView& table, const std::vector<size_t>& columns, size_t row) {
    std::string key;
    for (const size_t c : columns) appendEqualityKey(key, cellAt(table, c, row));
    return key;
}

Status tooManyRows() {
    return Status::invalidArgument("the join would have more than " + std::to_string(kMostRows) + " rows");
}

}  // namespace

JoinColumns joinColumns(const std::vector<std::string>& left, const std::vector<std::string>& right) {
    JoinColumns columns;
    std::vector<bool> leftShared(left.size(), false);
    std::vector<bool> rightShared(right.size(), false);
    for (size_t l = 0; l < left.size(); ++l) {
        if (std::find(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(l), left[l]) !=
            left.begin() + static_cast<std::ptrdiff_t>(l)) {
            continue;  // not the first of its name
        }
        const auto r = std::find(right.begin(), right.end(), left[l]);
        if (r == right.end()) continue;
        const auto rightIndex = static_cast<size_t>(r - right.begin());
        columns.leftKey.push_back(l);
        columns.rightKey.push_back(rightIndex);
        leftShared[l] = true;
        rightShared[rightIndex] = true;
    }
    for (size_t l = 0; l < left.size(); ++l) {
        if (!leftShared[l]) columns.leftRest.push_back(l);
    }
    for (size_t r = 0; r < right.size(); ++r) {
        if (!rightShared[r]) columns.rightRest.push_back(r);
    }
    return columns;
}

Status naturalJoin(const Relation& left, const Relation& right, const JoinColumns& columns, Relation* result,
                   const StopRequest* stop) {
    std::vector<size_t> leftColumns = columns.leftKey;
    leftColumns.insert(leftColumns.end(), columns.leftRest.begin(), columns.leftRest.end());
    const size_t leftRows = left.tupleCount();
    const size_t rightRows = right.tupleCount();
    Pairs pairs;
    if (columns.leftKey.empty()) {
        if (leftRows != 0 && rightRows > kMostRows / leftRows) return tooManyRows();
        pairs.left.reserve(leftRows * rightRows);
        pairs.right.reserve(leftRows * rightRows);
        for (size_t l = 0; l < leftRows && !stopRequested(stop); ++l) {
            for (size_t r = 0; r < rightRows; ++r) {
                pairs.left.push_back(static_cast<RowIndex>(l));
                pairs.right.push_back(static_cast<RowIndex>(r));
            }
        }
    } else {
        const RowsView leftKey = viewOf(left, columns.leftKey);
        const RowsView rightKey = viewOf(right, columns.rightKey);
        KeyChains chains(rightKey, leftKey);
        chains.build(rightKey, stop);
        pairs.left.reserve(leftRows);
        pairs.right.reserve(leftRows);
        bool tooMany = false;
        chains.probe(leftKey, stop, [&](size_t l, RowIndex first) {
            for (RowIndex r = first; r != kNoRow && !tooMany; r = chains.after(r)) {
                if (pairs.left.size() == kMostRows) {
                    tooMany = true;
                    break;
                }
                pairs.left.push_back(static_cast<RowIndex>(l));
                pairs.right.push_back(r);
            }
        });
        if (tooMany) return tooManyRows();
    }
    *result = joinedRows(left, leftColumns, right, columns.rightRest, pairs, stop);
    return Status::okStatus();
}

Relation semiJoin(const Relation& left, const Relation& right, const JoinColumns& columns, bool anti,
                  const StopRequest* stop) {
    std::vector<RowIndex> kept;
    const size_t leftRows = left.tupleCount();
    if (columns.leftKey.empty()) {
        if ((right.tupleCount() != 0) != anti) {
            kept.resize(leftRows);
            for (size_t l = 0; l < leftRows; ++l) kept[l] = static_cast<RowIndex>(l);
        }
    } else {
        const RowsView leftKey = viewOf(left, columns.leftKey);
        const RowsView rightKey = viewOf(right, columns.rightKey);
        RowSet partners(rightKey, leftKey, rightKey.rows);
        insertRows(partners, 0, rightKey, stop, [](size_t) {});
        kept.reserve(leftRows);
        passRows(
            partners, 1, leftKey, stop, [&](size_t r, uint64_t hash) { return partners.find(1, r, hash); },
            [&](size_t r, std::optional<RowRef> match) {
                if (match.has_value() != anti) kept.push_back(static_cast<RowIndex>(r));
            });
    }
    std::vector<Attribute> result;
    for (const Attribute& column : left.columns()) result.push_back(gatheredColumn(column, kept, stop));
    return Relation("TEMP", std::move(result));
}

Status thetaJoin(const Relation& left, const Relation& right, const Condition& condition, Relation* result,
                 const StopRequest* stop) {
    const RowsView a = viewOf(left);
    const RowsView b = viewOf(right);
    const size_t leftColumns = left.columnCount();
    std::vector<size_t> leftEqual;
    std::vector<size_t> rightEqual;
    equalitiesOf(condition, leftColumns, leftEqual, rightEqual);
    Pairs pairs;
    size_t tested = 0;
    bool tooMany = false;
    const auto test = [&](size_t l, size_t r) {
        const auto cellOf = [&](size_t c) { return c < leftColumns ? cellAt(a, c, l) : cellAt(b, c - leftColumns, r); };
        if (!holdsAt(condition, cellOf)) return;
        if (pairs.left.size() == kMostRows) {
            tooMany = true;
            return;
        }
        pairs.left.push_back(static_cast<RowIndex>(l));
        pairs.right.push_back(static_cast<RowIndex>(r));
    };
    const auto stopped = [&] { return ++tested % kRowsPerStopCheck == 0 && stopRequested(stop); };
    if (!leftEqual.empty()) {
        // The right table's rows by the cells the equalities compare.
        std::unordered_map<std::string, std::vector<RowIndex>> byKey;
        for (size_t r = 0; r < b.rows; ++r) byKey[equalityKey(b, rightEqual, r)].push_back(static_cast<RowIndex>(r));
        for (size_t l = 0; l < a.rows && !tooMany; ++l) {
            const auto found = byKey.find(equalityKey(a, leftEqual, l));
            if (stopped()) break;
            if (found == byKey.end()) continue;
            for (const RowIndex r : found->second) test(l, r);
        }
    } else {
        for (size_t l = 0; l < a.rows && !tooMany; ++l) {
            for (size_t r = 0; r < b.rows && !tooMany; ++r) {
                test(l, r);
                if (stopped()) break;
            }
            if (stopRequested(stop)) break;
        }
    }
    if (tooMany) return tooManyRows();
    *result = joinedRows(left, allColumns(left), right, allColumns(right), pairs, stop);
    return Status::okStatus();
}

Relation intersect(const Relation& first, const Relation& second, const StopRequest* stop) {
    const RowsView a = viewOf(first);
    const RowsView b = viewOf(second);
    RowSet held(b, a, b.rows);
    insertRows(held, 0, b, stop, [](size_t) {});
    std::vector<RowIndex> kept;
    kept.reserve(a.rows);
    passRows(
        held, 1, a, stop, [&](size_t r, uint64_t hash) { return held.find(1, r, hash); },
        [&](size_t r, std::optional<RowRef> match) {
            if (match) kept.push_back(static_cast<RowIndex>(r));
        });
    std::vector<Attribute> columns;
    for (const Attribute& column : first.columns()) columns.push_back(gatheredColumn(column, kept, stop));
    return Relation("TEMP", std::move(columns));
}

Relation divide(const Relation& dividend, const Relation& divisor, const std::vector<size_t>& divisorColumns,
                const std::vector<size_t>& quotientColumns, const StopRequest* stop) {
    const RowsView s = viewOf(divisor);
    const RowsView sInDividend = viewOf(dividend, divisorColumns);
    const RowsView t = viewOf(dividend, quotientColumns);
    // Each distinct row of the divisor gets a number, 0 up.
    RowSet divisorRows(s, sInDividend, s.rows);
    std::vector<RowIndex> divisorNumber(s.rows);
    RowIndex distinctDivisors = 0;
    passRows(
        divisorRows, 0, s, stop, [&](size_t r, uint64_t hash) { return divisorRows.insert(0, r, hash); },
        [&](size_t r, std::optional<RowRef> match) {
            divisorNumber[r] = match ? divisorNumber[match->row] : distinctDivisors++;
        });
    // Each distinct quotient row of the dividend is a group, numbered in
    // the order of first appearance, with the number of distinct divisor
    // rows it is seen with.
    std::vector<size_t> groupOf(t.rows);
    std::vector<RowIndex> firstRows;
    std::vector<uint64_t> partners;
    std::unordered_set<uint64_t> seen;
    if (!quotientColumns.empty()) {
        RowSet groups(t, t, t.rows);
        passRows(
            groups, 0, t, stop, [&](size_t r, uint64_t hash) { return groups.insert(0, r, hash); },
            [&](size_t r, std::optional<RowRef> match) {
                if (match) {
                    groupOf[r] = groupOf[match->row];
                    return;
                }
                groupOf[r] = firstRows.size();
                firstRows.push_back(static_cast<RowIndex>(r));
                partners.push_back(0);
            });
        if (distinctDivisors != 0) {
            passRows(
                divisorRows, 1, sInDividend, stop,
                [&](size_t r, uint64_t hash) { return divisorRows.find(1, r, hash); },
                [&](size_t r, std::optional<RowRef> match) {
                    if (!match) return;
                    const uint64_t pair = groupOf[r] * uint64_t{distinctDivisors} + divisorNumber[match->row];
                    if (seen.insert(pair).second) ++partners[groupOf[r]];
                });
        }
    }
    std::vector<RowIndex> kept;
    for (size_t g = 0; g < firstRows.size(); ++g) {
        if (partners[g] == distinctDivisors) kept.push_back(firstRows[g]);
    }
    std::vector<Attribute> columns;
    for (const size_t c : quotientColumns) columns.push_back(gatheredColumn(dividend.columns()[c], kept, stop));
    return Relation("TEMP", std::move(columns));
}

}  // namespace dbms
