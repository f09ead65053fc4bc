// Listing: the catalogue and a table's columns laid out in aligned columns.
#include "Listing.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "Condition.h"

namespace dbms {

namespace {

using Line = std::vector<std::string>;

// How wide a text shows: its UTF-8 characters, each byte that does not
// continue a character counted once.
size_t widthOf(std::string_view text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The lines with each column padded to its widest cell, two blanks apart;
// the columns flagged in `rightAligned` are padded on the left. Blanks at
// the end of a line are left out.
void printAligned(const std::vector<Line>& lines, const std::vector<bool>& rightAligned, std::ostream& out) {
    std::vector<size_t> widths(rightAligned.size(), 0);
    for (const Line& line : lines) {
        for (size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], widthOf(line[c]));
    }
    for (const Line& line : lines) {
        std::string text;
        for (size_t c = 0; c < line.size(); ++c) {
            if (c > 0) text += "  ";
            const std::string padding(widths[c] - widthOf(line[c]), ' ');
            text += rightAligned[c] ? padding + line[c] : line[c] + padding;
        }
        text.erase(text.find_last_not_of(' ') + 1);
        out << text << '\n';
    }
}

}  // namespace

void listTables(const std::vector<Relation>& tables, std::ostream& out) {
    std::vector<Line> lines = {{"table", "columns", "rows"}};
    for (const Relation& table : tables) {
        lines.push_back(
            {table.getTableName(), std::to_string(table.columnCount()), std::to_string(table.tupleCount())});
    }
    printAligned(lines, {false, true, true}, out);
}

void describeTable(const Relation& table, std::ostream& out) {
    std::vector<Line> lines = {{"column", "type", "key"}};
    for (const Attribute& column : table.columns()) {
        lines.push_back({column.getName(), column.typeWithSize(), column.isKey() ? "yes" : ""});
    }
    printAligned(lines, {false, false, false}, out);
}

Status runTables(const std::vector<std::string>& words, const std::vector<Relation>& tables, std::ostream& out) {
    WordReader reader(words);
    if (!reader.expectEnd("\";\"")) return Status::queryError(reader.failureLine());
    listTables(tables, out);
    return Status();
}

Status runDescribe(const std::vector<std::string>& words, const std::vector<Relation>& tables, std::ostream& out) {
    WordReader reader(words);
    const Relation* table = nullptr;
    if (!reader.nextIs(";")) {
        for (const Relation& candidate : tables) {
            if (candidate.getTableName() == reader.peek()) {
                table = &candidate;
                break;
            }
        }
    }
    if (table == nullptr) reader.fail(reader.nextIs(";") ? "expected a table" : "unknown table");
    reader.take();
    if (!reader.expectEnd("\";\"") || table == nullptr) return Status::queryError(reader.failureLine());
    describeTable(*table, out);
    return Status();
}

}  // namespace dbms
