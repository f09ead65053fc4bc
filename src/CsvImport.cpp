// CsvImport: reading RFC 4180 text and writing the save file of its table.
#include "CsvImport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "SqlDump.h"
#include "Tokens.h"
#include "Utf8.h"

namespace dbms {

namespace {

// One field as read, with where it starts.
struct CsvField {
    std::string text;
    // Start of the field, kept because a quoted field may run over several lines while a refusal
    // must point at where it begins.
    size_t line = 0;
    size_t column = 0;
};

using CsvRow = std::vector<CsvField>;

// Reads CSV text from the front, one field at a time, keeping the line
// and column it has reached. Copies read on independently.
class CsvReader {
public:
    explicit CsvReader(std::string_view text) : text(text) {}

    bool atEnd() const { return at == text.size(); }

    // Reads one row into `row`; a refusal when the text is malformed.
    // Precondition: not atEnd().
    std::optional<CsvRefusal> readRow(CsvRow& row) {
        row.clear();
        for (;;) {
            // The field is added before anything is read, so "a," gives two fields, the second
            // empty, and an empty line gives a row of one empty field.
            CsvField& field = row.emplace_back();
            field.line = line;
            field.column = column();
            if (std::optional<CsvRefusal> refusal = readField(field)) return refusal;
            if (atEnd()) return std::nullopt;
            // readField stops at the end of the text, a comma or a line break, so a byte here that
            // is no comma begins a line break.
            if (text[at] == ',') {
                advance(1);
                continue;
            }
            // A line break ends the row.
            advance(text[at] == '\r' ? 2 : 1);
            // Called once the break has been passed, so that lineStart is the first byte of the
            // next line.
            newLine();
            return std::nullopt;
        }
    }

private:
    size_t column() const { return at - lineStart + 1; }
    void advance(size_t count) { at += count; }
    void newLine() {
        ++line;
        lineStart = at;
    }
    // Needs a byte at `at`, so callers test atEnd() first. A CR without an LF after it is no line
    // break and becomes content of an unquoted field.
    bool atLineBreak() const {
        return text[at] == '\n' || (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n');
    }

    std::optional<CsvRefusal> readField(CsvField& field) {
        if (!atEnd() && text[at] == '"') return readQuotedField(field);
        while (!atEnd() && text[at] != ',' && !atLineBreak()) {
            if (text[at] == '"')
                return CsvRefusal{line, column(), "a quote inside a field that does not begin with one"};
            field.text.push_back(text[at]);
            advance(1);
        }
        return std::nullopt;
    }

    std::optional<CsvRefusal> readQuotedField(CsvField& field) {
        advance(1);
        for (;;) {
            if (atEnd()) return CsvRefusal{field.line, field.column, "a quoted field is not closed"};
            const char c = text[at];
            advance(1);
            // The doubled quote must be tested before the closing one: in "a""b" the second and
            // third quotes give one quote of content, making a"b, and the last one closes the
            // field.
            if (c == '"' && !atEnd() && text[at] == '"') {
                field.text.push_back('"');
                advance(1);
            } else if (c == '"') {
                if (!atEnd() && text[at] != ',' && !atLineBreak()) {
                    return CsvRefusal{line, column(), "text after the closing quote of a field"};
                }
                return std::nullopt;
            } else {
                field.text.push_back(c);
                // `at` is already past the LF here. The CR of a CR LF is kept as content, and the
                // line is counted at its LF.
                if (c == '\n') newLine();
            }
        }
    }

    std::string_view text;
    size_t at = 0;
    size_t line = 1;
    size_t lineStart = 0;
};

// On success `rows` holds at least the header, which lets the later steps use rows.front().
std::optional<CsvRefusal> readRows(std::string_view csv, std::vector<CsvRow>& rows) {
    CsvReader reader(csv);
    if (reader.atEnd()) return CsvRefusal{1, 1, "no header line of column names"};
    while (!reader.atEnd()) {
        if (std::optional<CsvRefusal> refusal = reader.readRow(rows.emplace_back())) return refusal;
        const CsvRow& row = rows.back();
        // The header passes against itself. Below the header a,b a line holding 1 is refused as "a
        // row of 1 fields, where the header has 2".
        if (row.size() != rows.front().size()) {
            return CsvRefusal{row.front().line, 1,
                              std::string("a row of ") + std::to_string(row.size()) + " fields, where the header has " +
                                  std::to_string(rows.front().size())};
        }
    }
    return std::nullopt;
}

std::optional<CsvRefusal> checkNames(const CsvRow& header) {
    for (const CsvField& name : header) {
        if (!isOneWord(name.text) || name.text == "," || name.text == ")") {
            return CsvRefusal{name.line, name.column,
                              "the column name " + sqlString(name.text) +
                                  " cannot be written in a statement: a name is one word, and not \",\" or \")\""};
        }
    }
    return std::nullopt;
}

std::optional<CsvRefusal> checkCells(const std::vector<CsvRow>& rows) {
    for (size_t r = 1; r < rows.size(); ++r) {
        for (const CsvField& cell : rows[r]) {
            if (holdsWhiteSpace(cell.text)) {
                return CsvRefusal{cell.line, cell.column,
                                  "a cell holding white space cannot be written in a statement"};
            }
        }
    }
    return std::nullopt;
}

// The column's type: INTEGER when every cell is a whole number, else
// VARCHAR(n) for its longest cell.
std::string columnType(const std::vector<CsvRow>& rows, size_t c) {
    // Stays true when there are no rows below the header, so the columns of such a table become
    // INTEGER.
    bool numbers = true;
    // Starting from 1 keeps a column of empty cells from becoming VARCHAR(0); the cells 7 and abcd
    // give VARCHAR(4).
    size_t longest = 1;
    for (size_t r = 1; r < rows.size(); ++r) {
        numbers = numbers && isWholeNumber(rows[r][c].text);
        longest = std::max(longest, characterCount(rows[r][c].text));
    }
    return numbers ? "INTEGER" : std::string("VARCHAR(") + std::to_string(longest) + ")";
}

// For the table t with columns id and name and the row 1,Ann this gives CREATE TABLE t ( id
// INTEGER , name VARCHAR(3) ) ; and INSERT INTO t VALUES FROM ( 1 , "Ann" ) ; on two lines.
void writeStatements(const std::vector<CsvRow>& rows, std::string_view table, std::string& saveFile) {
    const CsvRow& header = rows.front();
    std::vector<bool> numbers;
    saveFile += std::string("CREATE TABLE ").append(table) + " (";
    for (size_t c = 0; c < header.size(); ++c) {
        const std::string type = columnType(rows, c);
        // Remembered for the rows below, so that cells are quoted according to the declared type
        // and columnType scans a column once.
        numbers.push_back(type == "INTEGER");
        saveFile += (c == 0 ? " " : " , ") + header[c].text + " " + type;
    }
    saveFile += " ) ;\n";
    const std::string start = std::string("INSERT INTO ").append(table) + " VALUES FROM (";
    for (size_t r = 1; r < rows.size(); ++r) {
        saveFile += start;
        for (size_t c = 0; c < header.size(); ++c) {
            saveFile += c == 0 ? " " : " , ";
            if (numbers[c]) {
                saveFile += rows[r][c].text;
            } else {
                saveFile += '"' + rows[r][c].text + '"';
            }
        }
        saveFile += " ) ;\n";
    }
}

// The whole file, or the errno of the read that failed.
int readWholeFile(const std::string& path, std::string& content) {
    const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat info {};
    // Opening a directory for reading can succeed, so it is turned into EISDIR before the first
    // read.
    int error = ::fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    char buffer[1 << 16];
    while (error == 0) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) error = errno;
        if (count <= 0) break;
        content.append(buffer, static_cast<size_t>(count));
    }
    // Standard input was not opened here and stays open. `error` already holds the errno of a
    // failed read, so close() cannot change it.
    if (fd != STDIN_FILENO) ::close(fd);
    return error;
}

}  // namespace

bool isOneWord(std::string_view name) { return !name.empty() && !holdsWhiteSpace(name); }

std::optional<CsvRefusal> saveFileFromCsv(std::string_view csv, std::string_view table, std::string& saveFile) {
    // Cleared first and filled after the last check, so a refusal leaves it empty.
    saveFile.clear();
    std::vector<CsvRow> rows;
    std::optional<CsvRefusal> refusal = readRows(csv, rows);
    if (!refusal) refusal = checkNames(rows.front());
    if (!refusal) refusal = checkCells(rows);
    if (refusal) return refusal;
    writeStatements(rows, table, saveFile);
    return std::nullopt;
}

int importCsvFile(const std::string& path, const std::string& table, std::ostream& out, std::ostream& err) {
    // Checked before the read, so a refused table name consumes nothing of standard input. It also
    // meets the precondition of saveFileFromCsv, which does not test `table` itself.
    if (!isOneWord(table)) {
        err << "dbms: the table name " << sqlString(table) << " is not one word\n";
        return 2;
    }
    std::string csv;
    if (const int error = readWholeFile(path, csv); error != 0) {
        err << "dbms: read error: " << path << ": " << std::strerror(error) << '\n';
        return 2;
    }
    std::string saveFile;
    if (const std::optional<CsvRefusal> refusal = saveFileFromCsv(csv, table, saveFile)) {
        err << "dbms: " << path << ':' << refusal->line << ':' << refusal->column << ": " << refusal->reason << '\n';
        return 2;
    }
    // The text is built whole in memory first, so a refusal in the last row still leaves `out`
    // untouched.
    out << saveFile;
    return 0;
}

}  // namespace dbms
