// Condition: the equality selection used by DBEngine::selection.
#include "Condition.h"

#include <deque>
#include <utility>
#include <vector>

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
    // The lookup reports a missing column; the result then keeps no rows.
    const bool found = table.getAttributeByName(columnName) != nullptr;
    std::vector<Attribute> columns = table.takeAttributes();
    std::vector<std::deque<std::string>> cells;
    cells.reserve(columns.size());
    size_t named = columns.size();
    for (size_t c = 0; c < columns.size(); ++c) {
        if (found && named == columns.size() && columns[c].getName() == columnName) named = c;
        cells.push_back(columns[c].takeValues());
    }
    const std::vector<size_t> rows = named < columns.size() ? matchingRows(cells[named], value) : std::vector<size_t>{};
    // The matching rows lie scattered through the columns, so each cell is
    // fetched a few rows ahead of its move: the loop then seldom waits for memory.
    constexpr size_t kFetchAhead = 16;
    for (size_t c = 0; c < columns.size(); ++c) {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (i + kFetchAhead < rows.size() && rows[i + kFetchAhead] < cells[c].size()) {
                __builtin_prefetch(&cells[c][rows[i + kFetchAhead]]);
            }
            // Guarded read: a column shorter than the named one gives empty text.
            const size_t r = rows[i];
            columns[c].addCell(r < cells[c].size() ? std::move(cells[c][r]) : std::string());
        }
    }
    return Relation("TEMP", std::move(columns));
}
