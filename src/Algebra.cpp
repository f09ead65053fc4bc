// Algebra: the relational-algebra operators over taken-apart tables and
// the row sets of RowSet.
#include "Algebra.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "RowSet.h"

namespace dbms {

namespace {

// Row indexes, in ascending order, whose cell equals the value; partial
// once a stop is requested.
std::vector<RowIndex> matchingRows(const CellStore& cells, std::string_view value, const StopRequest* stop) {
    std::vector<RowIndex> rows;
    const size_t count = cells.size();
    rows.reserve(count);
    for (size_t first = 0; first < count && !stopRequested(stop); first += kRowsPerStopCheck) {
        const size_t last = std::min(count, first + kRowsPerStopCheck);
        for (size_t r = first; r < last; ++r) {
            if (cells[r] == value) rows.push_back(r);
        }
    }
    return rows;
}

// Union and difference need tables with the same column names in the same
// order; otherwise the refusal names the operation.
Status unionCompatible(const Relation& first, const Relation& second, std::string_view operation) {
    if (first.getAttributeNames() == second.getAttributeNames()) return Status::okStatus();
    return Status::invalidArgument("Failure to " + std::string(operation) +
                                   ": the relations are not union-compatible.");
}

// Appends the given rows of a taken-apart table to the result columns. A
// source column is let go once copied, so that the statement never holds
// two copies of a table's cells.
void appendRows(std::vector<Attribute>& result, ColumnCells& source, const std::vector<RowIndex>& rows,
                const StopRequest* stop) {
    for (size_t c = 0; c < result.size(); ++c) {
        result[c].appendCellsAt(source.cells[c], rows, stop);
        source.cells[c].clear();
    }
}

// Rows of `table`, in order and with repetitions, that `other` lacks.
std::vector<RowIndex> rowsMissingFrom(const ColumnCells& table, const ColumnCells& other, const StopRequest* stop) {
    RowSet otherRows(other, table, other.rows);
    insertRows(otherRows, 0, other, stop, [](size_t) {});
    std::vector<RowIndex> missing;
    missing.reserve(table.rows);
    passRows(
        otherRows, 1, table, stop, [&](size_t r, uint64_t hash) { return otherRows.find(1, r, hash); },
        [&](size_t r, std::optional<RowRef> match) {
            if (!match) missing.push_back(r);
        });
    return missing;
}

// The rows of each of two tables, in order and with repetitions, that the
// other table lacks.
struct RowsInOneOnly {
    std::vector<RowIndex> first;
    std::vector<RowIndex> second;
};

// Works from one set of the first table's rows. The second table's rows
// are looked up in it, marking the first table's rows they match; a row of
// the first table is then in both when it or any row equal to it is
// marked. Each row of the first table that the set held already is equal
// to an earlier row, which the pass that filled the set names.
RowsInOneOnly rowsInOneOnly(const ColumnCells& a, const ColumnCells& b, const StopRequest* stop) {
    RowSet aRows(a, b, a.rows);
    // (row, an earlier row equal to it).
    std::vector<std::pair<RowIndex, RowIndex>> earlierEqual;
    passRows(
        aRows, 0, a, stop, [&](size_t r, uint64_t hash) { return aRows.insert(0, r, hash); },
        [&](size_t r, std::optional<RowRef> match) {
            if (match) earlierEqual.emplace_back(r, match->row);
        });
    RowsInOneOnly rows;
    rows.second.reserve(b.rows);
    std::vector<bool> matched(a.rows, false);
    passRows(
        aRows, 1, b, stop, [&](size_t r, uint64_t hash) { return aRows.find(1, r, hash); },
        [&](size_t r, std::optional<RowRef> match) {
            if (match) {
                matched[match->row] = true;
            } else {
                rows.second.push_back(r);
            }
        });
    // Equal rows link each later one to an earlier one: the marks gather
    // from the last links to the first, then spread back along them.
    for (size_t link = earlierEqual.size(); link-- > 0;) {
        if (matched[earlierEqual[link].first]) matched[earlierEqual[link].second] = true;
    }
    for (const auto& [row, earlier] : earlierEqual) matched[row] = matched[earlier];
    rows.first.reserve(a.rows);
    for (size_t r = 0; r < a.rows; ++r) {
        if (!matched[r]) rows.first.push_back(r);
    }
    return rows;
}

}  // namespace

Status selectEqual(const std::string& columnName, std::string_view value, Relation table, Relation* result,
                   const StopRequest* stop) {
    // A missing column leaves the result without rows.
    const Attribute* named = table.findAttribute(columnName);
    const std::vector<RowIndex> rows =
        named != nullptr ? matchingRows(named->cells(), value, stop) : std::vector<RowIndex>{};
    std::vector<Attribute> columns = table.takeAttributes();
    // Each column is replaced by its matching cells before the next one is
    // copied, so the table's cells are never held twice.
    for (Attribute& column : columns) {
        const CellStore cells = column.takeValues();
        column.appendCellsAt(cells, rows, stop);
    }
    *result = Relation("TEMP", std::move(columns));
    if (named == nullptr) return Status::notFound("Failure to return: the requested attribute does not exist.");
    return Status::okStatus();
}

Relation project(const std::vector<std::string>& names, Relation table) {
    const std::string resultName = table.getTableName() + " Projection";
    std::vector<Attribute> source = table.takeAttributes();
    // The last request of each column may take it instead of copying it.
    std::vector<size_t> lastUse(source.size(), names.size());
    for (size_t n = 0; n < names.size(); ++n) {
        for (size_t j = 0; j < source.size(); ++j) {
            if (source[j].getName() == names[n]) lastUse[j] = n;
        }
    }
    std::vector<Attribute> columns;
    for (size_t n = 0; n < names.size(); ++n) {
        for (size_t j = 0; j < source.size(); ++j) {
            if (lastUse[j] == names.size() || source[j].getName() != names[n]) continue;
            columns.push_back(lastUse[j] == n ? std::move(source[j]) : source[j]);
        }
    }
    return Relation(resultName, std::move(columns));
}

Status renameColumns(Relation& table, const std::vector<std::string>& currentNames, std::vector<std::string> newNames) {
    if (currentNames.size() != newNames.size()) {
        return Status::invalidArgument("FAILURE TO RENAME: number of attributes do not match.");
    }
    if (currentNames != table.getAttributeNames()) {
        return Status::notFound("FAILURE TO RENAME: the attributes to be renamed do not exist in the relation.");
    }
    // Column i still bears currentNames[i] when its turn comes, so every
    // rename finds a column.
    for (size_t i = 0; i < currentNames.size(); ++i) {
        table.findAttribute(currentNames[i])->setName(std::move(newNames[i]));
    }
    return Status::okStatus();
}

Status unite(Relation first, Relation second, Relation* result, const StopRequest* stop) {
    if (Status status = unionCompatible(first, second, "union"); !status.ok()) {
        *result = std::move(first);
        return status;
    }
    ColumnCells a = takeCells(first);
    ColumnCells b = takeCells(second);
    // The first table's rows all stay; a row of the second joins the result
    // unless an equal row is already there, from either table.
    RowSet present(a, b, a.rows + b.rows);
    insertRows(present, 0, a, stop, [](size_t) {});
    std::vector<RowIndex> added;
    added.reserve(b.rows);
    insertRows(present, 1, b, stop, [&added](size_t r) { added.push_back(r); });
    std::vector<Attribute> columns = std::move(a.columns);
    for (size_t c = 0; c < columns.size(); ++c) columns[c].appendCells(std::move(a.cells[c]));
    appendRows(columns, b, added, stop);
    *result = Relation("TEMP", std::move(columns));
    return Status::okStatus();
}

Status symmetricDifference(Relation first, Relation second, Relation* result, const StopRequest* stop) {
    if (Status status = unionCompatible(first, second, "diff"); !status.ok()) {
        *result = std::move(first);
        return status;
    }
    ColumnCells a = takeCells(first);
    ColumnCells b = takeCells(second);
    const RowsInOneOnly unmatched = rowsInOneOnly(a, b, stop);
    std::vector<Attribute> columns = a.columns;
    appendRows(columns, a, unmatched.first, stop);
    appendRows(columns, b, unmatched.second, stop);
    *result = Relation("TEMP", std::move(columns));
    return Status::okStatus();
}

Status subtract(Relation first, Relation second, Relation* result, const StopRequest* stop) {
    if (Status status = unionCompatible(first, second, "diff"); !status.ok()) {
        *result = std::move(first);
        return status;
    }
    ColumnCells a = takeCells(first);
    const ColumnCells b = takeCells(second);
    std::vector<Attribute> columns = std::move(a.columns);
    appendRows(columns, a, rowsMissingFrom(a, b, stop), stop);
    *result = Relation("TEMP", std::move(columns));
    return Status::okStatus();
}

Relation product(Relation first, Relation second) {
    ColumnCells a = takeCells(first);
    ColumnCells b = takeCells(second);
    std::vector<Attribute> columns = std::move(a.columns);
    for (Attribute& column : b.columns) columns.push_back(column);
    // Each cell of the first table is repeated once per row of the second,
    // and the second table's rows follow one another once per row of the
    // first: both are kept as repetitions of the tables' own cells.
    const size_t rows = a.rows * b.rows;
    for (size_t c = 0; c < a.cells.size(); ++c) {
        columns[c].appendCells(CellStore::repetition(exactRows(a, c), b.rows, rows));
    }
    for (size_t c = 0; c < b.cells.size(); ++c) {
        columns[a.cells.size() + c].appendCells(CellStore::repetition(exactRows(b, c), 1, rows));
    }
    return Relation("TEMP", std::move(columns));
}

}  // namespace dbms
