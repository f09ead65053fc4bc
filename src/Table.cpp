// Table: the public read-only table over an engine table, and the
// relational algebra on such tables through the engine's operators.
#include <dbms/table.h>

#include <utility>

#include "Algebra.h"
#include "TableAccess.h"

namespace dbms {

namespace {

const Relation& of(const Table& table) { return TableAccess::relationOf(table); }

// The result of an operator that may refuse its operands: the Table, or the
// refusal with the result left alone.
Status handOut(Status status, Relation outcome, Table* result) {
    // Assigned only once the operator has finished reading its operands, and not at all on a
    // refusal, so the caller's table then stays as it was.
    if (status.ok()) *result = TableAccess::tableOf(std::move(outcome));
    return status;
}

}  // namespace

// Wraps an empty relation instead of a null pointer, since the accessors below dereference it
// without a check.
Table::Table() : relation(std::make_shared<const Relation>("")) {}

Table::Table(std::shared_ptr<const Relation> relation) : relation(std::move(relation)) {}

// Turns rows into columns, cell by cell. The attributes are local until every row has passed, so a
// refused row leaves the result alone. With three columns, a second row of two cells gives "row 2
// holds 2 cells for 3 columns".
Status Table::make(std::string name, const std::vector<Column>& columns,
                   const std::vector<std::vector<std::string>>& rows, Table* result) {
    std::vector<Attribute> attributes;
    attributes.reserve(columns.size());
    for (const Column& column : columns) attributes.emplace_back(column.name, column.type, column.key);
    for (size_t row = 0; row < rows.size(); ++row) {
        // Must come before the loop below, which indexes the row by column number without a check.
        if (rows[row].size() != columns.size()) {
            return Status::invalidArgument("row " + std::to_string(row + 1) + " holds " +
                                           std::to_string(rows[row].size()) + " cells for " +
                                           std::to_string(columns.size()) + " columns");
        }
        for (size_t c = 0; c < columns.size(); ++c) attributes[c].addCell(rows[row][c]);
    }
    *result = TableAccess::tableOf(Relation(std::move(name), std::move(attributes)));
    return Status();
}

const std::string& Table::name() const { return relation->getTableName(); }

size_t Table::columnCount() const { return relation->columnCount(); }

size_t Table::rowCount() const { return static_cast<size_t>(relation->tupleCount()); }

// The index is not checked here: it must be below columnCount().
Column Table::column(size_t index) const {
    const Attribute& column = relation->columns()[index];
    return {column.getName(), column.typeWithSize(), column.isKey()};
}

// Columns may differ in length. A row past the end of a short one reads as empty text, which the
// caller cannot tell from an empty cell. The column index is not checked.
std::string_view Table::cell(size_t row, size_t column) const {
    const CellStore& cells = relation->columns()[column].cells();
    return row < cells.size() ? cells[row] : std::string_view();
}

Status select(const Table& table, std::string_view column, std::string_view value, Table* result) {
    Relation outcome("");
    Status status = selectEqual(std::string(column), value, of(table), &outcome);
    return handOut(std::move(status), std::move(outcome), result);
}

// The engine's project returns the relation itself and no status, so this one reports ok whenever
// it returns.
Status project(const Table& table, const std::vector<std::string>& columns, Table* result) {
    *result = TableAccess::tableOf(project(columns, of(table)));
    return Status();
}

Status rename(const Table& table, const std::vector<std::string>& from, const std::vector<std::string>& to,
              Table* result) {
    // A copy, because renameColumns changes the relation it is given while the wrapped one is
    // const and may be shared. If the rename is refused, the copy is dropped.
    Relation renamed = of(table);
    Status status = renameColumns(renamed, from, to);
    return handOut(std::move(status), std::move(renamed), result);
}

Status unite(const Table& first, const Table& second, Table* result) {
    Relation outcome("");
    // Not a recursion: the Relation arguments pick the engine's overload of the same name.
    Status status = unite(of(first), of(second), &outcome);
    return handOut(std::move(status), std::move(outcome), result);
}

Status symmetricDifference(const Table& first, const Table& second, Table* result) {
    Relation outcome("");
    Status status = symmetricDifference(of(first), of(second), &outcome);
    return handOut(std::move(status), std::move(outcome), result);
}

Status difference(const Table& first, const Table& second, Table* result) {
    Relation outcome("");
    // The order matters here: the second table is taken away from the first.
    Status status = subtract(of(first), of(second), &outcome);
    return handOut(std::move(status), std::move(outcome), result);
}

// As with project, the engine's operator hands back no status to pass on.
Status product(const Table& first, const Table& second, Table* result) {
    *result = TableAccess::tableOf(product(of(first), of(second)));
    return Status();
}

}  // namespace dbms
