// Relation: a table stored by column — its name and ordered columns — with
// the tuple view over the columns, table editing and console display.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Attribute.h"

namespace dbms {

using Tuple = std::vector<std::string>;

// One table: its name and its columns in definition order. A value type: a
// copy copies every column with its cells. Accessors that return columns,
// lists of cells or tuples return copies; operator[] and the name accessor
// return const references, valid until the table next changes.
// Operations that report a failure write to standard output, or to the
// stream given to their overload.
class Relation {
public:
    explicit Relation(std::string tableName);
    Relation(std::string tableName, std::vector<Attribute> attributes);

    const std::string& getTableName() const;
    // Compares the name with any text, a view into a statement line included.
    bool hasName(std::string_view name) const { return tableName == name; }
    void setTableName(std::string name);
    // Index-based access does no checking; callers keep the index in range.
    const Attribute& operator[](size_t index) const { return attributes[index]; }
    // One cell per column; a column shorter than the index gives empty text.
    Tuple getTuple(RowIndex index) const;
    std::vector<Attribute> getAttributes() const;
    // The columns in place, for reading them without a copy. Valid until
    // the table next changes.
    const std::vector<Attribute>& columns() const;
    std::vector<std::string> getAttributeNames() const;
    // Copies of the columns with their names, types, keys and declared
    // sizes but no cells: what a statement needs without copying the data.
    std::vector<Attribute> getColumnsWithoutCells() const;
    // The type text of every column, in column order.
    std::vector<std::string> getColumnTypes() const;
    // The column count, as getSize() and columnCount() alike.
    size_t getSize() const { return attributes.size(); }
    size_t columnCount() const { return attributes.size(); }
    // The cell count of the first column; 0 for a table without columns.
    RowIndex tupleCount() const;
    // Writes the table to standard output, or to `out`; once `stop` is
    // requested, the rest of it is left out. With a pool, large columns'
    // lines are formatted on its threads.
    void display() const;
    void display(std::ostream& out, const StopRequest* stop = nullptr, ThreadPool* pool = nullptr) const;
    void insertTuple(Tuple tuple);
    void insertTuple(Tuple tuple, std::ostream& out);
    // Appends one row, read in place. Precondition: one cell per column.
    void appendRow(std::span<const std::string_view> cells);

    // The first column of that name, or nullptr; prints nothing. Valid
    // until the list of columns next changes.
    const Attribute* findAttribute(std::string_view name) const;
    Attribute* findAttribute(std::string_view name);
    // The first column of that name, or nullptr (after a message) when no
    // column bears it. Valid until the list of columns next changes.
    Attribute* getAttributeByName(const std::string& name);
    Attribute* getAttributeByName(const std::string& name, std::ostream& out);
    void renameAttribute(const std::string& currentName, std::string newName);
    void renameAttribute(const std::string& currentName, std::string newName, std::ostream& out);
    void removeTuple(RowIndex index);
    void removeTuple(RowIndex index, std::ostream& out);
    void insertFromRelation(Relation other);
    void insertFromRelation(Relation other, std::ostream& out);
    void insertAttributes(std::vector<Attribute> columns);

    // Hands the columns over without copying them; the table keeps none.
    std::vector<Attribute> takeAttributes();

private:
    std::string tableName;
    std::vector<Attribute> attributes;
};

}  // namespace dbms
