// Table: the public read-only table over an engine table, and the
// relational algebra on such tables through the engine's operators.
#include <dbms/table.h>

#include <sstream>
#include <utility>

#include "DBEngine.h"
#include "TableAccess.h"

namespace dbms {

namespace {

// Runs one of the engine's operators on an engine of its own, whose output
// catches the message an operator prints when it refuses its operands.
template <typename Operation>
Status runOperator(Status (*failure)(std::string), Operation operation, Table* result) {
    std::ostringstream messages;
    DBEngine engine(messages);
    Relation outcome = operation(engine);
    const std::string message = messages.str();
    // The first line tells what was refused; a second one, if any, only
    // tells which table the console goes on with.
    if (!message.empty()) return failure(message.substr(0, message.find('\n')));
    *result = TableAccess::tableOf(std::move(outcome));
    return Status();
}

const Relation& of(const Table& table) { return TableAccess::relationOf(table); }

}  // namespace

Table::Table() : relation(std::make_shared<const Relation>("")) {}

Table::Table(std::shared_ptr<const Relation> relation) : relation(std::move(relation)) {}

Status Table::make(std::string name, const std::vector<Column>& columns,
                   const std::vector<std::vector<std::string>>& rows, Table* result) {
    std::vector<Attribute> attributes;
    attributes.reserve(columns.size());
    for (const Column& column : columns) attributes.emplace_back(column.name, column.type, column.key);
    for (size_t row = 0; row < rows.size(); ++row) {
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

Column Table::column(size_t index) const {
    const Attribute& column = relation->columns()[index];
    return {column.getName(), column.getType(), column.isKey()};
}

std::string_view Table::cell(size_t row, size_t column) const {
    const CellStore& cells = relation->columns()[column].cells();
    return row < cells.size() ? cells[row] : std::string_view();
}

Status select(const Table& table, std::string_view column, std::string_view value, Table* result) {
    return runOperator(
        Status::notFound,
        [&](DBEngine& engine) { return engine.selection(std::string(column), std::string(value), of(table)); }, result);
}

Status project(const Table& table, const std::vector<std::string>& columns, Table* result) {
    return runOperator(
        Status::notFound, [&](DBEngine& engine) { return engine.projection(columns, of(table)); }, result);
}

Status rename(const Table& table, const std::vector<std::string>& from, const std::vector<std::string>& to,
              Table* result) {
    return runOperator(
        Status::invalidArgument,
        [&](DBEngine& engine) {
            Relation renamed = of(table);
            engine.rename(renamed, from, to);
            return renamed;
        },
        result);
}

Status unite(const Table& first, const Table& second, Table* result) {
    return runOperator(
        Status::invalidArgument, [&](DBEngine& engine) { return engine.setUnion(of(first), of(second)); }, result);
}

Status symmetricDifference(const Table& first, const Table& second, Table* result) {
    return runOperator(
        Status::invalidArgument, [&](DBEngine& engine) { return engine.setDiff(of(first), of(second)); }, result);
}

Status difference(const Table& first, const Table& second, Table* result) {
    return runOperator(
        Status::invalidArgument, [&](DBEngine& engine) { return engine.difference(of(first), of(second)); }, result);
}

Status product(const Table& first, const Table& second, Table* result) {
    return runOperator(
        Status::invalidArgument, [&](DBEngine& engine) { return engine.crossProduct(of(first), of(second)); }, result);
}

}  // namespace dbms
