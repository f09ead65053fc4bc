// TableDisplay: the display modes of a table.
#include "TableDisplay.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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
    // Writes the text after the piece, without copying it into the piece.
    void write(std::string_view text) {
        flush();
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const StopRequest* stopRequest() const { return stop; }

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

// The characters Markdown would take for markup, escaped by a backslash.
constexpr std::string_view kMarkdownMarkup = "\\|*_`<>[]#";

constexpr bool isPrintableAscii(char c) { return c >= ' ' && c <= '~'; }

// The bytes of plain text (below), looked up a byte at a time.
constexpr std::array<bool, 256> kPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (size_t b = 0; b < plain.size(); ++b) {
        const auto c = static_cast<char>(b);
        plain[b] = isPrintableAscii(c) && kMarkdownMarkup.find(c) == std::string_view::npos;
    }
    return plain;
}();

// True for text that box and markdown show as it is: printable ASCII
// without the characters Markdown escapes. Most cells are such text.
bool isPlainText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return kPlainBytes[static_cast<unsigned char>(c)]; });
}

// Appends the text with printable characters as they are and every other
// byte as \xHH; with `markdown`, markup characters (and the backslash of
// \xHH) are escaped by a backslash.
void appendShown(std::string& to, std::string_view text, bool markdown) {
    size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (isPrintableAscii(c)) {
            if (markdown && kMarkdownMarkup.find(c) != std::string_view::npos) to.push_back('\\');
            to.push_back(c);
            ++at;
            continue;
        }
        const std::string_view rest = text.substr(at);
        const size_t length = utf8SequenceLength(rest);
        if (length > 1 && !isC1Control(rest.substr(0, length))) {
            to.append(rest.substr(0, length));
            at += length;
            continue;
        }
        if (markdown) to.push_back('\\');
        appendHexByte(c, to);
        ++at;
    }
}

// Appends the text as box shows it.
void appendShownText(std::string& to, std::string_view text) {
    if (isPlainText(text)) {
        to.append(text);
        return;
    }
    appendShown(to, text, false);
}

// Appends the text as markdown shows it.
void appendMarkdownText(std::string& to, std::string_view text) {
    if (isPlainText(text)) {
        to.append(text);
        return;
    }
    appendShown(to, text, true);
}

using TextAppender = void (*)(std::string&, std::string_view);

// The terminal columns the text takes as `append` shows it; `scratch`
// is reused from call to call.
size_t shownWidth(std::string_view text, TextAppender append, std::string& scratch) {
    if (isPlainText(text)) return text.size();
    scratch.clear();
    append(scratch, text);
    return displayWidth(scratch);
}

// The rows a chunk formats in one round of a display shared out among
// threads: a round holds a buffer a chunk, written in order before the
// next round is formatted, so that a display holds no more than a round
// of text whatever the table's size. The request is looked at after each
// buffer, some hundred kilobytes of lines.
constexpr size_t kRowsPerChunkRound = size_t{1} << 12;

// Appends the lines of the rows 0 .. rows - 1 to the writer in order, each
// line made by an appender from makeAppender() (appender(text, row)).
// With a pool and enough rows, rounds of chunks are formatted on its
// threads, an appender and a buffer a chunk, and written in chunk order.
// True when the display must stop.
template <typename MakeAppender>
bool writeRows(PieceWriter& writer, size_t rows, ThreadPool* pool, MakeAppender makeAppender) {
    const StopRequest* stop = writer.stopRequest();
    const size_t chunks = chunkCount(pool, rows);
    if (chunks == 1) {
        auto append = makeAppender();
        for (size_t row = 0; row < rows; ++row) {
            append(writer.text(), row);
            if (writer.full()) return true;
        }
        return false;
    }
    std::vector<std::string> buffers(chunks);
    for (size_t start = 0; start < rows; start += chunks * kRowsPerChunkRound) {
        const size_t round = std::min(rows - start, chunks * kRowsPerChunkRound);
        pool->run(chunks, stop, [&](size_t i, const StopRequest* /*chunkStop*/) {
            const Chunk chunk = ThreadPool::chunkOf(round, chunks, i);
            std::string text = std::move(buffers[i]);
            text.clear();
            auto append = makeAppender();
            for (size_t row = start + chunk.first; row < start + chunk.last; ++row) append(text, row);
            buffers[i] = std::move(text);
        });
        for (const std::string& text : buffers) {
            writer.write(text);
            if (stopRequested(stop)) return true;
        }
    }
    return false;
}

// ------------------------------------------------------------------- grid

// What one box or markdown table shows above its rows, with each column's
// width in characters.
struct Grid {
    TextAppender append = appendShownText;
    std::vector<std::string> names;  // as shown
    std::vector<std::string> types;  // as shown
    std::vector<size_t> widths;
    std::vector<uint8_t> plain;  // 1 for a column whose shown cells are all plain text
    // When every column's cells are plain text, every row's line is as
    // long: the line of a row of empty cells, and where each cell begins
    // in it. Empty otherwise.
    std::string blankRow;
    std::vector<size_t> cellStarts;
};

// Lays out the grid's line of empty cells, when its columns are all plain.
void layOutBlankRow(Grid& grid) {
    if (std::find(grid.plain.begin(), grid.plain.end(), 0) != grid.plain.end()) return;
    grid.blankRow.push_back('|');
    for (const size_t width : grid.widths) {
        grid.blankRow.push_back(' ');
        grid.cellStarts.push_back(grid.blankRow.size());
        grid.blankRow.append(width, ' ');
        grid.blankRow += " |";
    }
    grid.blankRow.push_back('\n');
}

// What a chunk of rows of one column shows: its widest cell, and whether
// every cell is plain text, shown as it is.
struct ColumnMeasure {
    size_t width = 0;
    bool plain = true;
};

// Measures the column's cells first .. last - 1 (the column's missing
// cells show as empty text), read in order, into `measured`; false when a
// stop was requested first.
bool measureCells(const Attribute& column, size_t first, size_t last, TextAppender append, const StopRequest* stop,
                  ColumnMeasure& measured) {
    std::string scratch;
    const size_t present = std::min(last, column.cells().size());
    for (size_t block = first; block < present; block += kRowsPerStopCheck) {
        column.cells().forEach(block, std::min(present, block + kRowsPerStopCheck), [&](std::string_view cell) {
            if (isPlainText(cell)) {
                measured.width = std::max(measured.width, cell.size());
                return;
            }
            measured.plain = false;
            measured.width = std::max(measured.width, shownWidth(cell, append, scratch));
        });
        // Looked at after each whole block, as a small table never is.
        if (block + kRowsPerStopCheck <= present && stopRequested(stop)) return false;
    }
    return true;
}

// The widest each column's first `rows` rows show, and which columns show
// plain text alone, a chunk of rows a thread; false when a stop was
// requested first.
bool measure(Grid& grid, const Relation& table, size_t rows, const StopRequest* stop, ThreadPool* pool) {
    const size_t chunks = chunkCount(pool, rows);
    std::vector<std::vector<ColumnMeasure>> measures(chunks, std::vector<ColumnMeasure>(table.columnCount()));
    std::vector<uint8_t> stopped(chunks, 0);
    forChunks(pool, rows, stop, [&](Chunk chunk, const StopRequest* chunkStop) {
        for (size_t c = 0; c < table.columnCount() && stopped[chunk.index] == 0; ++c) {
            ColumnMeasure measured;
            if (!measureCells(table[c], chunk.first, chunk.last, grid.append, chunkStop, measured)) {
                stopped[chunk.index] = 1;
            }
            measures[chunk.index][c] = measured;
        }
    });
    if (std::find(stopped.begin(), stopped.end(), 1) != stopped.end()) return false;
    for (size_t c = 0; c < table.columnCount(); ++c) {
        size_t width = std::max(displayWidth(grid.names[c]), displayWidth(grid.types[c]));
        bool plain = true;
        for (const std::vector<ColumnMeasure>& chunkMeasures : measures) {
            width = std::max(width, chunkMeasures[c].width);
            plain = plain && chunkMeasures[c].plain;
        }
        grid.widths.push_back(width);
        grid.plain.push_back(plain ? 1 : 0);
    }
    layOutBlankRow(grid);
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

// Appends "| a | b |" with each text padded to its column's width.
void appendGridLine(std::string& to, const Grid& grid, const std::vector<std::string>& texts) {
    to += "|";
    for (size_t c = 0; c < texts.size(); ++c) {
        to.push_back(' ');
        to.append(texts[c]);
        to.append(grid.widths[c] - std::min(grid.widths[c], displayWidth(texts[c])), ' ');
        to += " |";
    }
    to.push_back('\n');
}

// Appends the row's line, each cell shown by the grid's appender.
void appendGridRow(std::string& to, const Grid& grid, const Relation& table, size_t row) {
    if (!grid.blankRow.empty()) {
        // Plain cells copied into the line of empty cells.
        const size_t line = to.size();
        to.append(grid.blankRow);
        for (size_t c = 0; c < grid.cellStarts.size(); ++c) {
            const std::string_view cell = cellAt(table[c], row);
            std::memcpy(to.data() + line + grid.cellStarts[c], cell.data(), cell.size());
        }
        return;
    }
    to += "|";
    for (size_t c = 0; c < grid.widths.size(); ++c) {
        to.push_back(' ');
        const std::string_view cell = cellAt(table[c], row);
        size_t width = cell.size();
        if (grid.plain[c] != 0 || isPlainText(cell)) {
            to.append(cell);
        } else {
            const size_t start = to.size();
            grid.append(to, cell);
            width = displayWidth(std::string_view(to).substr(start));
        }
        to.append(grid.widths[c] - std::min(grid.widths[c], width), ' ');
        to += " |";
    }
    to.push_back('\n');
}

std::string rowCountLine(size_t rows, size_t shown) {
    std::string line = "(";
    line += std::to_string(rows);
    line += rows == 1 ? " row" : " rows";
    if (shown < rows) {
        line += ", ";
        line += std::to_string(rows - shown);
        line += " of them not shown: --max-rows 0 shows all";
    }
    line += ")\n";
    return line;
}

// The appenders of the grid's row lines.
auto gridRows(const Grid& grid, const Relation& table) {
    return [&grid, &table] {
        return [&grid, &table](std::string& to, size_t row) { appendGridRow(to, grid, table, row); };
    };
}

// ------------------------------------------------------------------- box

void displayBox(const Relation& table, const Options& options, std::ostream& out, const StopRequest* stop,
                ThreadPool* pool) {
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
    if (!measure(grid, table, shown, stop, pool)) return;
    const std::string rule = boxRule(grid, '-');
    writer.text() += rule;
    appendGridLine(writer.text(), grid, grid.names);
    appendGridLine(writer.text(), grid, grid.types);
    writer.text() += boxRule(grid, '=');
    if (writeRows(writer, shown, pool, gridRows(grid, table))) return;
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

void displayCsv(const Relation& table, std::ostream& out, const StopRequest* stop, ThreadPool* pool) {
    if (table.columnCount() == 0) return;
    PieceWriter writer(out, stop);
    std::vector<std::string_view> names;
    for (const Attribute& column : table.columns()) names.push_back(column.getName());
    appendCsvLine(writer.text(), names);
    // Each appender reuses its own list of fields from row to row.
    writeRows(writer, rowCount(table), pool, [&table] {
        return
            [&table, fields = std::vector<std::string_view>(table.columnCount())](std::string& to, size_t row) mutable {
                for (size_t c = 0; c < fields.size(); ++c) fields[c] = cellAt(table[c], row);
                appendCsvLine(to, fields);
            };
    });
}

// -------------------------------------------------------------- markdown

void displayMarkdown(const Relation& table, std::ostream& out, const StopRequest* stop, ThreadPool* pool) {
    PieceWriter writer(out, stop);
    appendMarkdownText(writer.text(), table.getTableName());
    writer.text() += "\n\n";
    if (table.columnCount() == 0) return;
    Grid grid;
    grid.append = appendMarkdownText;
    for (const Attribute& column : table.columns()) {
        appendMarkdownText(grid.names.emplace_back(), column.getName());
        // No types: the line below the names, at least three hyphens.
        grid.types.emplace_back("---");
    }
    const size_t rows = rowCount(table);
    if (!measure(grid, table, rows, stop, pool)) return;
    appendGridLine(writer.text(), grid, grid.names);
    for (size_t c = 0; c < grid.widths.size(); ++c) grid.types[c] = std::string(grid.widths[c], '-');
    appendGridLine(writer.text(), grid, grid.types);
    if (writeRows(writer, rows, pool, gridRows(grid, table))) return;
    writer.text() += "\n";
}

}  // namespace

std::string shownText(std::string_view text) {
    std::string shown;
    appendShownText(shown, text);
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

void displayTable(const Relation& table, const Options& options, std::ostream& out, const StopRequest* stop,
                  ThreadPool* pool) {
    switch (options.displayMode) {
        case DisplayMode::columns:
            table.display(out, stop, pool);
            return;
        case DisplayMode::box:
            displayBox(table, options, out, stop, pool);
            return;
        case DisplayMode::csv:
            displayCsv(table, out, stop, pool);
            return;
        case DisplayMode::markdown:
            displayMarkdown(table, out, stop, pool);
            return;
    }
}

}  // namespace dbms
