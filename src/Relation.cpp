// Relation: the table value type, its tuple view, editing and display.
#include "Relation.h"

#include <iostream>
#include <utility>

namespace dbms {

// Holds a table as a name and a list of columns; a row is only the set of cells at one index
// across them. Rows enter and leave by the same index in each column, and the row count is read
// from the first. The editing calls that can refuse print a message and return before they change
// anything. Their overloads without a stream pass std::cout on.
Relation::Relation(std::string tableName) : tableName(std::move(tableName)) {}

Relation::Relation(std::string tableName, std::vector<Attribute> attributes)
    : tableName(std::move(tableName)), attributes(std::move(attributes)) {}

const std::string& Relation::getTableName() const { return tableName; }
void Relation::setTableName(std::string name) { tableName = std::move(name); }

Tuple Relation::getTuple(RowIndex index) const {
    Tuple tuple;
    tuple.reserve(attributes.size());
    for (const Attribute& column : attributes) tuple.push_back(column.cellOrEmpty(index));
    return tuple;
}

std::vector<Attribute> Relation::getAttributes() const { return attributes; }

// Gives the columns without the copy getAttributes makes; the reference lasts only as long as this
// Relation.
const std::vector<Attribute>& Relation::columns() const { return attributes; }

std::vector<std::string> Relation::getAttributeNames() const {
    std::vector<std::string> names;
    names.reserve(attributes.size());
    for (const Attribute& column : attributes) names.push_back(column.getName());
    return names;
}

std::vector<Attribute> Relation::getColumnsWithoutCells() const {
    std::vector<Attribute> columns;
    columns.reserve(attributes.size());
    for (const Attribute& column : attributes) {
        columns.emplace_back(column.getName(), column.getType(), column.isKey(), column.getDeclaredSize());
    }
    return columns;
}

std::vector<std::string> Relation::getColumnTypes() const {
    std::vector<std::string> types;
    types.reserve(attributes.size());
    for (const Attribute& column : attributes) types.push_back(column.getType());
    return types;
}

// The first column speaks for the table: with columns of 5 and 3 cells this gives 5. Without
// columns it is 0, as front() needs an element.
RowIndex Relation::tupleCount() const { return attributes.empty() ? 0 : attributes.front().getSize(); }

void Relation::display() const { display(std::cout); }

void Relation::display(std::ostream& out, const StopRequest* stop, ThreadPool* pool) const {
    out << "--------------------------\n" << tableName << '\n';
    for (const Attribute& column : attributes) {
        column.display(out, stop, pool);
        // Checked after each column, so a stopped display leaves out the later columns and the
        // closing rule.
        if (stopRequested(stop)) return;
    }
    out << "--------------------------\n";
}

void Relation::insertTuple(Tuple tuple) { insertTuple(std::move(tuple), std::cout); }

void Relation::insertTuple(Tuple tuple, std::ostream& out) {
    // Comes before any cell is moved, since the loop below reads tuple[c] for each column: 2 cells
    // offered to 3 columns change nothing.
    if (tuple.size() != attributes.size()) {
        out << "Failure to insert: the sizes do not match.";
        return;
    }
    for (size_t c = 0; c < attributes.size(); ++c) attributes[c].addCell(std::move(tuple[c]));
}

// Precondition: cells holds at least one view a column, in column order. The count is not checked
// here, unlike in insertTuple.
void Relation::appendRow(std::span<const std::string_view> cells) {
    for (size_t c = 0; c < attributes.size(); ++c) attributes[c].addCell(cells[c]);
}

Attribute* Relation::getAttributeByName(const std::string& name) { return getAttributeByName(name, std::cout); }

// The earliest column wins when several bear the name. The pointer leads into the column list, so
// insertAttributes may leave it dangling.
const Attribute* Relation::findAttribute(std::string_view name) const {
    for (const Attribute& column : attributes) {
        if (column.getName() == name) return &column;
    }
    return nullptr;
}

Attribute* Relation::findAttribute(std::string_view name) {
    // Casting const away is sound because this overload is called on a non-const Relation.
    return const_cast<Attribute*>(static_cast<const Relation&>(*this).findAttribute(name));
}

Attribute* Relation::getAttributeByName(const std::string& name, std::ostream& out) {
    if (Attribute* column = findAttribute(name)) return column;
    out << "Failure to return: the requested attribute does not exist.";
    return nullptr;
}

void Relation::renameAttribute(const std::string& currentName, std::string newName) {
    renameAttribute(currentName, std::move(newName), std::cout);
}

void Relation::renameAttribute(const std::string& currentName, std::string newName, std::ostream& out) {
    if (Attribute* column = getAttributeByName(currentName, out)) column->setName(std::move(newName));
}

void Relation::removeTuple(RowIndex index) { removeTuple(index, std::cout); }

void Relation::removeTuple(RowIndex index, std::ostream& out) {
    // The bound is the first column's length, so a table without columns refuses every index.
    if (index >= tupleCount()) {
        out << "Failure to delete: the requested index is out of bounds.";
        return;
    }
    // A column shorter than the first one may lack the cell; skip it there.
    for (Attribute& column : attributes) {
        if (index < column.getSize()) column.removeCell(index);
    }
}

void Relation::insertFromRelation(Relation other) { insertFromRelation(std::move(other), std::cout); }

void Relation::insertFromRelation(Relation other, std::ostream& out) {
    if (other.attributes.size() != attributes.size()) {
        out << "Failure to insert: the sizes do not match.";
        return;
    }
    // Names are compared in order, so columns (a, b) do not accept (b, a). Types are not compared.
    if (other.getAttributeNames() != getAttributeNames()) {
        out << "Failure to insert: the attributes do not match.";
        return;
    }
    // `other` is this call's own value, so its columns can give up their cells.
    for (size_t c = 0; c < attributes.size(); ++c) attributes[c].appendCells(other.attributes[c].takeValues());
}

void Relation::insertAttributes(std::vector<Attribute> columns) {
    for (Attribute& column : columns) attributes.push_back(std::move(column));
}

std::vector<Attribute> Relation::takeAttributes() {
    std::vector<Attribute> taken;
    // The swap leaves the table without columns, so tupleCount() is then 0; its name stays.
    taken.swap(attributes);
    return taken;
}

}  // namespace dbms
