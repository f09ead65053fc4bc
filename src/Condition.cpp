// Condition: the equality selection used by DBEngine::selection.
#include "Condition.h"

#include <deque>
#include <iostream>
#include <utility>
#include <vector>

namespace dbms {

namespace {

// Row indexes, in ascending order, whose cell equals the value.
std::vector<size_t> matchingRows(const std::deque<std::string>& cells, const std::string& value) {
    std::vector<size_t> rows;
    for (size_t r = 0; r < cells.size(); ++r) {
        if (cells[r] == value) rows.push_back(r);
    }
    return rows;
}

}  // namespace

Relation equality(std::string columnName, std::string value, Relation table) {
    return equality(std::move(columnName), std::move(value), std::move(table), std::cout);
}

Relation equality(std::string columnName, std::string value, Relation table, std::ostream& out) {
    // The lookup reports a missing column; the result then keeps no rows.
    const bool found = table.getAttributeByName(columnName, out) != nullptr;
    std::vector<Attribute> columns = table.takeAttributes();
    std::vector<std::deque<std::string>> cells;
    cells.reserve(columns.size());
    size_t named = columns.size();
    for (size_t c = 0; c < columns.size(); ++c) {
        if (found && named == columns.size() && columns[c].getName() == columnName) named = c;
        cells.push_back(columns[c].takeValues());
    }
    const std::vector<size_t> rows = named < columns.size() ? matchingRows(cells[named], value) : std::vector<size_t>{};
    for (size_t c = 0; c < columns.size(); ++c) columns[c].appendCellsAt(cells[c], rows);
    return Relation("TEMP", std::move(columns));
}

}  // namespace dbms
