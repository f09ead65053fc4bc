// TableDisplay: the display modes of a table.
#include "TableDisplay.h"

#include <algorithm>
#include <vector>

#include "Utf8.h"

namespace dbms {

namespace {

// Output gathered into large pieces: one stream write per piece instead of
// several per cell, with a look at the stop request after each piece.
class PieceWriter {
public:
    PieceWriter(std::ostream& out, const StopRequest* stop) : out(out), stop(stop) { piece.reserve(kPiece + 256); }
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;
    ~PieceWriter() { flush(); }

    std::string& text() { return piece; }
    // Writes the piece once it is large; true when the display must stop.
    bool full() {
        if (piece.size() < kPiece) return false;
        flush();
        return stopRequested(stop);
    }
    void flush() {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        piece.clear();
    }

private:
    static constexpr size_t kPiece = size_t{1} << 16;
    std::ostream& out;
    const StopRequest* stop;
    std::string piece;
};

size_t rowCount(const Relation& table) {
    size_t rows = 0;
    for (const Attribute& column : table.columns()) rows = std::max(rows, column.cells().size());
    return rows;
}

std::string_view cellAt(const Attribute& column, size_t row) {
    return row < column.cells().size() ? column.cells()[row] : std::string_view();
}

bool isC1Control(std::string_view sequence) {
    return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
           static_cast<unsigned char>(sequence[1]) < 0xA0;
}

void appendHexByte(char byte, std::string& to) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto value = static_cast<unsigned char>(byte);
    to += "\\x";
    to.push_back(kDigits[value >> 4]);
    to.push_back(kDigits[value & 15]);
}

// Markdown: the characters that would start markup are escaped.
std::string markdownText(std::string_view text) {
    std::string shown = shownText(text);
    std::string escaped;
    escaped.reserve(shown.size());
    for (const char c : shown) {
        if (std::string_view("\\|*_`<>[]#").find(c) != std::string_view::npos) escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

void pad(std::string& line, std::string_view text, size_t width) {
    line.append(text);
    line.append(width - std::min(width, characterCount(text)), ' ');
}

// ------------------------------------------------------------------- box

// The shown texts of one box or markdown table: names, types and the
// cells of the rows shown, with each column's width in characters.
struct Grid {
    std::vector<std::string> names;
    std::vector<std::string> types;
    std::vector<size_t> widths;
};

// Precondition: the grid's names and types are set.
bool measure(Grid& grid, const Relation& table, size_t rows, std::string (*shown)(std::string_view),
             const StopRequest* stop) {
    for (size_t c = 0; c < table.columnCount(); ++c) {
        size_t width = std::max(characterCount(grid.names[c]), characterCount(grid.types[c]));
        const Attribute& column = table[c];
        for (size_t row = 0; row < rows; ++row) {
            width = std::max(width, characterCount(shown(cellAt(column, row))));
            if (row % kRowsPerStopCheck == kRowsPerStopCheck - 1 && stopRequested(stop)) return false;
        }
        grid.widths.push_back(width);
    }
    return true;
}

std::string boxRule(const Grid& grid, char fill) {
    std::string line = "+";
    for (const size_t width : grid.widths) {
        line.append(width + 2, fill);
        line.push_back('+');
    }
    line.push_back('\n');
    return line;
}

void appendGridLine(std::string& to, const Grid& grid, const std::vector<std::string>& texts) {
    to += "|";
    for (size_t c = 0; c < texts.size(); ++c) {
        to.push_back(' ');
        pad(to, texts[c], grid.widths[c]);
        to += " |";
    }
    to.push_back('\n');
}

std::string rowCountLine(size_t rows, size_t shown) {
    std::string line = "(" + std::to_string(rows) + (rows == 1 ? " row" : " rows");
    if (shown < rows) line += ", " + std::to_string(rows - shown) + " of them not shown: --max-rows 0 shows all";
    return line + ")\n";
}

void displayBox(const Relation& table, const Options& options, std::ostream& out, const StopRequest* stop) {
    const size_t rows = rowCount(table);
    const size_t shown = options.maxRows == 0 ? rows : std::min(rows, options.maxRows);
    PieceWriter writer(out, stop);
    writer.text() += shownText(table.getTableName()) + "\n";
    if (table.columnCount() == 0) {
        writer.text() += "(no columns)\n";
        return;
    }
    Grid grid;
    for (const Attribute& column : table.columns()) {
        grid.names.push_back(shownText(column.getName()));
        grid.types.push_back(shownText(column.typeWithSize()));
    }
    if (!measure(grid, table, shown, shownText, stop)) return;
    const std::string rule = boxRule(grid, '-');
    writer.text() += rule;
    appendGridLine(writer.text(), grid, grid.names);
    appendGridLine(writer.text(), grid, grid.types);
    writer.text() += boxRule(grid, '=');
    std::vector<std::string> texts(table.columnCount());
    for (size_t row = 0; row < shown; ++row) {
        for (size_t c = 0; c < texts.size(); ++c) texts[c] = shownText(cellAt(table[c], row));
        appendGridLine(writer.text(), grid, texts);
        if (writer.full()) return;
    }
    if (shown > 0) writer.text() += rule;
    writer.text() += rowCountLine(rows, shown);
}

// ------------------------------------------------------------------- csv

void appendCsvLine(std::string& to, const std::vector<std::string_view>& fields) {
    if (fields.size() == 1 && fields.front().empty()) {
        // An empty line would read back as no line at all.
        to += "\"\"\r\n";
        return;
    }
    for (size_t f = 0; f < fields.size(); ++f) {
        if (f > 0) to.push_back(',');
        to += csvField(fields[f]);
    }
    to += "\r\n";
}

void displayCsv(const Relation& table, std::ostream& out, const StopRequest* stop) {
    if (table.columnCount() == 0) return;
    PieceWriter writer(out, stop);
    std::vector<std::string_view> fields;
    for (const Attribute& column : table.columns()) fields.push_back(column.getName());
    appendCsvLine(writer.text(), fields);
    const size_t rows = rowCount(table);
    for (size_t row = 0; row < rows; ++row) {
        for (size_t c = 0; c < fields.size(); ++c) fields[c] = cellAt(table[c], row);
        appendCsvLine(writer.text(), fields);
        if (writer.full()) return;
    }
}

// -------------------------------------------------------------- markdown

void displayMarkdown(const Relation& table, std::ostream& out, const StopRequest* stop) {
    PieceWriter writer(out, stop);
    writer.text() += markdownText(table.getTableName()) + "\n\n";
    if (table.columnCount() == 0) return;
    Grid grid;
    for (const Attribute& column : table.columns()) {
        grid.names.push_back(markdownText(column.getName()));
        // No types: the line below the names, at least three hyphens.
        grid.types.emplace_back("---");
    }
    const size_t rows = rowCount(table);
    if (!measure(grid, table, rows, markdownText, stop)) return;
    appendGridLine(writer.text(), grid, grid.names);
    for (size_t c = 0; c < grid.widths.size(); ++c) grid.types[c] = std::string(grid.widths[c], '-');
    appendGridLine(writer.text(), grid, grid.types);
    std::vector<std::string> texts(table.columnCount());
    for (size_t row = 0; row < rows; ++row) {
        for (size_t c = 0; c < texts.size(); ++c) texts[c] = markdownText(cellAt(table[c], row));
        appendGridLine(writer.text(), grid, texts);
        if (writer.full()) return;
    }
    writer.text() += "\n";
}

}  // namespace

std::string shownText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        const size_t length = utf8SequenceLength(text);
        const std::string_view sequence = text.substr(0, length);
        const bool printable = length == 1 ? text[0] >= ' ' && text[0] <= '~' : length > 1 && !isC1Control(sequence);
        if (printable) {
            shown.append(sequence);
            text.remove_prefix(length);
        } else {
            appendHexByte(text[0], shown);
            text.remove_prefix(1);
        }
    }
    return shown;
}

std::string csvField(std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

void displayTable(const Relation& table, const Options& options, std::ostream& out, const StopRequest* stop) {
    switch (options.displayMode) {
        case DisplayMode::columns:
            table.display(out, stop);
            return;
        case DisplayMode::box:
            displayBox(table, options, out, stop);
            return;
        case DisplayMode::csv:
            displayCsv(table, out, stop);
            return;
        case DisplayMode::markdown:
            displayMarkdown(table, out, stop);
            return;
    }
}

}  // namespace dbms
