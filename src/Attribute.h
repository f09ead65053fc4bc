// Attribute: one column of a table — its name, type text, key flag,
// declared size and its cells, all held as text in a compact cell store.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CellStore.h"

namespace dbms {

class ThreadPool;

// True for the type text of a column that holds integers: "INTEGER",
// whose values are written unquoted. Every test of a column's type is this.
inline bool isIntegerType(std::string_view type) { return type == "INTEGER"; }

// One column: name, type text, key flag, declared size and cells. A value
// type: a copy copies every cell, and changing a copy never changes the
// original. Accessors that return a list of cells or a single cell return
// copies; cell() and cells() read in place, and the name and the type text
// are read through const references, all valid until the column next changes.
class Attribute {
public:
    Attribute();
    Attribute(std::string name, std::string type, bool key);
    Attribute(std::string name, std::string type, bool key, int32_t declaredSize);

    void addCell(std::string_view value) { values.push_back(value); }
    // Index-based access does no checking; callers keep the index in range.
    void removeCell(RowIndex index);
    std::string operator[](RowIndex index) const;
    std::string_view cell(RowIndex index) const { return values[index]; }
    const CellStore& cells() const { return values; }
    std::vector<std::string> getValues() const;
    void clearAllValues();

    const std::string& getName() const;
    void setName(std::string name);
    const std::string& getType() const;
    bool isKey() const;
    // The cell count, as the cells know it. Precondition (of the column):
    // at most kMostRows cells.
    RowIndex getSize() const { return static_cast<RowIndex>(values.size()); }
    int32_t getDeclaredSize() const;
    // True for a column of type INTEGER, whose values are written unquoted.
    bool holdsIntegers() const { return integer; }

    // Type text as shown: "VARCHAR" alone gets its declared size appended.
    std::string typeWithSize() const;
    // Writes the column to standard output, or to `out`; once `stop` is
    // requested, the rest of it is left out. With a pool, a large column's
    // lines are formatted on its threads.
    void display() const;
    void display(std::ostream& out, const StopRequest* stop = nullptr, ThreadPool* pool = nullptr) const;

    // The cell at the index, or empty text past the last cell. Used by the
    // table operations that must survive columns of unequal length.
    std::string cellOrEmpty(RowIndex index) const;

    // Hands the cells over without copying them; the column keeps none.
    CellStore takeValues();
    // Appends the cells after the column's own; a column without cells
    // takes a store handed over whole without copying it.
    void appendCells(CellStore&& cells);
    void appendCells(const CellStore& cells);
    // Appends the cells of `source` at the given indexes, in that order; an
    // index past its end gives empty text; partial once `stop` is requested.
    void appendCellsAt(const CellStore& source, std::span<const RowIndex> rows, const StopRequest* stop = nullptr);

private:
    CellStore values;
    std::string name;
    std::string type;
    bool key = false;
    bool integer = false;
    int32_t declaredSize = 0;
};

}  // namespace dbms
