// Condition: the equality selection used by DBEngine::selection.
#include "Condition.h"

#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

namespace dbms {

namespace {

// Row indexes, in ascending order, whose cell equals the value.
std::vector<size_t> matchingRows(const CellStore& cells, std::string_view value) {
    std::vector<size_t> rows;
    const size_t count = cells.size();
    for (size_t r = 0; r < count; ++r) {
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
    const Attribute* named = table.getAttributeByName(columnName, out);
    const std::vector<size_t> rows = named != nullptr ? matchingRows(named->cells(), value) : std::vector<size_t>{};
    std::vector<Attribute> columns = table.takeAttributes();
    // Each column is replaced by its matching cells before the next one is
    // copied, so the table's cells are never held twice.
    for (Attribute& column : columns) {
        const CellStore cells = column.takeValues();
        column.appendCellsAt(cells, rows);
    }
    return Relation("TEMP", std::move(columns));
}

}  // namespace dbms
