// Attribute: one column of a table — its name, type text, key flag,
// declared size and its cells, all held as text.
#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace dbms {

// One column: name, type text, key flag, declared size and cells. A value
// type: a copy copies every cell, and changing a copy never changes the
// original. Accessors that return a list of cells return a copy; the name,
// the type text and a single cell are read through const references, which
// stay valid until the column next changes.
class Attribute {
public:
    Attribute();
    Attribute(std::string name, std::string type, bool key);
    Attribute(std::string name, std::string type, bool key, int32_t declaredSize);

    void addCell(std::string value);
    // Index-based access does no checking; callers keep the index in range.
    void removeCell(int32_t index);
    const std::string& operator[](int32_t index) const;
    std::vector<std::string> getValues() const;
    void clearAllValues();

    const std::string& getName() const;
    void setName(std::string name);
    const std::string& getType() const;
    bool isKey() const;
    int32_t getSize() const;
    int32_t getDeclaredSize() const;

    // Type text as shown: "VARCHAR" alone gets its declared size appended.
    std::string typeWithSize() const;
    // Writes the column to standard output, or to `out`.
    void display() const;
    void display(std::ostream& out) const;

    // The cell at the index, or empty text past the last cell. Used by the
    // table operations that must survive columns of unequal length.
    std::string cellOrEmpty(int64_t index) const;

    // Hands the cells over without copying them; the column keeps none.
    std::deque<std::string> takeValues();
    // Appends the cells after the column's own; a column without cells
    // takes the whole list over without moving the cells one by one.
    void appendCells(std::deque<std::string> cells);
    // Appends the cells of `source` at the given indexes, in that order,
    // moving them out of `source`; an index past its end gives empty text.
    void appendCellsAt(std::deque<std::string>& source, const std::vector<size_t>& rows);

private:
    // A deque grows in fixed blocks, so a growing column never holds two
    // copies of its cells at once.
    std::deque<std::string> values;
    std::string name;
    std::string type;
    bool key = false;
    int32_t size = 0;
    int32_t declaredSize = 0;
};

}  // namespace dbms
