// Relation: a table stored by column — its name and ordered columns — with
// the tuple view over the columns, table editing and console display.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "Attribute.h"

using Tuple = std::vector<std::string>;

class Relation {
public:
    explicit Relation(std::string tableName);
    Relation(std::string tableName, std::vector<Attribute> attributes);

    std::string getTableName() const;
    // Compares the name in place, without the copy getTableName makes.
    bool hasName(const std::string& name) const;
    void setTableName(std::string name);
    // Index-based access does no checking; callers keep the index in range.
    Attribute operator[](int32_t index) const;
    // One cell per column; a column shorter than the index gives empty text.
    Tuple getTuple(int32_t index) const;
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
    int32_t getSize() const;
    // The cell count of the first column; 0 for a table without columns.
    int32_t tupleCount() const;
    void display() const;
    void display(std::ostream& out) const;
    void insertTuple(Tuple tuple);

    // The first column of that name, or nullptr (after a message) when no
    // column bears it. Valid until the list of columns next changes.
    Attribute* getAttributeByName(const std::string& name);
    void renameAttribute(const std::string& currentName, std::string newName);
    void removeTuple(int32_t index);
    void insertFromRelation(Relation other);
    void insertAttributes(std::vector<Attribute> columns);

    // Hands the columns over without copying them; the table keeps none.
    std::vector<Attribute> takeAttributes();

private:
    std::string tableName;
    std::vector<Attribute> attributes;
    int32_t size = 0;
};
