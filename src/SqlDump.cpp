// SqlDump: the catalogue as one SQL script of CREATE TABLE and INSERT INTO
// statements, with a comment line for everything SQL cannot say as is.
#include "SqlDump.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Integer.h"
#include "LineIO.h"
#include "Parser.h"
#include "Run.h"

namespace dbms {

namespace {

std::string quoted(std::string_view text, char quote) {
    std::string result;
    result.reserve(text.size() + 2);
    result.push_back(quote);
    for (const char c : text) {
        if (c == quote) result.push_back(quote);
        result.push_back(c);
    }
    result.push_back(quote);
    return result;
}

}  // namespace

std::string sqlIdentifier(std::string_view name) { return quoted(name, '"'); }

std::string sqlString(std::string_view text) { return quoted(text, '\''); }

namespace {

// The length of the well-formed UTF-8 sequence of a printable character
// (U+00A0 and above, no surrogate) that starts the text, or 0.
size_t printableUtf8Length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
    uint32_t point = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        point = (point << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0, 0xA0, 0x800, 0x10000};
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    return point >= kLeast[length] && point <= 0x10FFFF && !surrogate ? length : 0;
}

// Printable ASCII and printable characters in well-formed UTF-8: text that
// every loader reads back byte for byte inside a quoted string.
bool isPlainText(std::string_view text) {
    while (!text.empty()) {
        const size_t length = text[0] >= ' ' && text[0] <= '~' ? 1 : printableUtf8Length(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string hexDigits(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 15]);
    }
    return hex;
}

}  // namespace

std::string sqlText(std::string_view text) {
    if (isPlainText(text)) return sqlString(text);
    return "CAST(X'" + hexDigits(text) + "' AS TEXT)";
}

bool isWholeNumber(std::string_view text) {
    // "007", "-0" and the like would not read back as the same text.
    const std::optional<IntegerText> integer = readIntegerText(text, Signs::minusOnly);
    return integer && integer->length == text.size() && isCanonical(*integer) &&
           valueWithin(*integer, INT64_MIN, INT64_MAX);
}

namespace {

// A column as the script writes it.
struct DumpColumn {
    std::string name;
    std::string type;
    bool key = false;
    bool numbers = false;  // cells written as numbers rather than strings
    CellStore cells;
};

// A table as the script writes it, with the comment lines before it.
struct DumpTable {
    std::string name;
    std::vector<DumpColumn> columns;
    size_t rows = 0;
    std::vector<std::string> notes;
};

std::string foldedCase(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

// SQLite keeps names beginning with "sqlite_" for itself.
bool isReservedTableName(std::string_view name) { return foldedCase(name).starts_with("sqlite_"); }

// The names given out in one scope — the tables, or one table's columns —
// compared as SQL compares them, ASCII letters without regard to case.
// Copies are independent scopes.
class NameScope {
public:
    // The name itself when it is free, else with the first free suffix
    // "_2", "_3", ...; the name returned is taken from then on. Each name
    // remembers the suffix to try next, so that k repeats of one name cost
    // k look-ups in all rather than k * k / 2.
    std::string claim(const std::string& name) {
        const std::string folded = foldedCase(name);
        if (taken.insert(folded).second) return name;
        int& next = nextSuffix.try_emplace(folded, 2).first->second;
        std::string candidate;
        do {
            candidate = name + "_" + std::to_string(next++);
        } while (!taken.insert(foldedCase(candidate)).second);
        return candidate;
    }

private:
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, int> nextSuffix;  // by folded name
};

// "VARCHAR(n)" with a signed whole number n of any length, as SQL declares it.
bool isVarcharType(std::string_view type) {
    if (!type.starts_with("VARCHAR(") || !type.ends_with(")")) return false;
    const std::string_view size = type.substr(8, type.size() - 9);
    const std::optional<IntegerText> integer = readIntegerText(size, Signs::plusOrMinus);
    return integer && integer->length == size.size();
}

bool allWholeNumbers(const CellStore& cells) {
    const size_t count = cells.size();
    for (size_t r = 0; r < count; ++r) {
        if (!isWholeNumber(cells[r])) return false;
    }
    return true;
}

// Chooses the column's SQL type from its type text and cells.
void chooseType(DumpColumn& column, const Attribute& source, DumpTable& table) {
    const std::string declared = source.typeWithSize();
    const std::string where = "column " + sqlIdentifier(column.name) + " of " + sqlIdentifier(table.name);
    column.type = "TEXT";
    if (source.holdsIntegers() && allWholeNumbers(column.cells)) {
        column.type = declared;
        column.numbers = true;
    } else if (source.holdsIntegers()) {
        table.notes.push_back(where + " is TEXT: not all of its INTEGER cells are whole numbers in the 64-bit range");
    } else if (isVarcharType(declared)) {
        column.type = declared;
    } else {
        table.notes.push_back(where + " is TEXT: its type " + declared + " is neither INTEGER nor VARCHAR(n)");
    }
}

DumpColumn dumpColumn(Attribute source, NameScope& names, DumpTable& table) {
    DumpColumn column;
    column.name = names.claim(source.getName());
    if (column.name != source.getName()) {
        table.notes.push_back("column " + sqlIdentifier(source.getName()) + " of " + sqlIdentifier(table.name) +
                              " is written as " + sqlIdentifier(column.name) + ": the table has that name twice");
    }
    column.key = source.isKey();
    column.cells = source.takeValues();
    chooseType(column, source, table);
    return column;
}

std::vector<const DumpColumn*> keyColumns(const DumpTable& table) {
    std::vector<const DumpColumn*> key;
    for (const DumpColumn& column : table.columns) {
        if (column.key) key.push_back(&column);
    }
    return key;
}

// True when two rows have the same key values. A row that lacks a key
// cell is NULL there, and SQL never takes two NULLs for the same key. The
// rows are kept in the set by index, hashed and compared by their key
// cells, so that no cell is copied.
bool keyRepeats(const DumpTable& table) {
    const std::vector<const DumpColumn*> key = keyColumns(table);
    const auto hashOf = [&key](size_t row) {
        size_t hash = 0;
        for (const DumpColumn* column : key) {
            hash = hash * 31 + std::hash<std::string_view>{}(column->cells[row]);
        }
        return hash;
    };
    const auto sameKey = [&key](size_t a, size_t b) {
        return std::all_of(key.begin(), key.end(),
                           [a, b](const DumpColumn* column) { return column->cells[a] == column->cells[b]; });
    };
    std::unordered_set<size_t, decltype(hashOf), decltype(sameKey)> seen(table.rows, hashOf, sameKey);
    for (size_t row = 0; row < table.rows; ++row) {
        const bool complete =
            std::all_of(key.begin(), key.end(), [row](const DumpColumn* column) { return row < column->cells.size(); });
        if (complete && !seen.insert(row).second) return true;
    }
    return false;
}

void settleKey(DumpTable& table) {
    const std::vector<const DumpColumn*> key = keyColumns(table);
    if (key.empty()) return;
    if (keyRepeats(table)) {
        for (DumpColumn& column : table.columns) column.key = false;
        table.notes.push_back(sqlIdentifier(table.name) + " has no primary key: its key values repeat");
        return;
    }
    if (key.size() == 1 && key.front()->numbers) {
        // An INTEGER PRIMARY KEY becomes SQLite's row id, and the rows
        // would then come back in key order instead of their own.
        for (DumpColumn& column : table.columns) {
            if (column.key) column.type = "INT";
        }
        table.notes.push_back("key column " + sqlIdentifier(key.front()->name) + " of " + sqlIdentifier(table.name) +
                              " is INT rather than INTEGER, so that the rows keep their order");
    }
}

void countRows(DumpTable& table) {
    size_t shortest = SIZE_MAX;
    for (const DumpColumn& column : table.columns) {
        table.rows = std::max(table.rows, column.cells.size());
        shortest = std::min(shortest, column.cells.size());
    }
    if (shortest != table.rows) {
        table.notes.push_back("the columns of " + sqlIdentifier(table.name) +
                              " differ in length: the cells the shorter ones lack are NULL");
    }
}

// Precondition: the relation has at least one column.
DumpTable dumpTable(Relation source, NameScope& tableNames) {
    DumpTable table;
    const std::string original = source.getTableName();
    table.name = tableNames.claim(isReservedTableName(original) ? "dbms_" + original : original);
    if (table.name != original) {
        table.notes.push_back("table " + sqlIdentifier(original) + " is written as " + sqlIdentifier(table.name) +
                              ": its name is taken by an earlier table or reserved by SQLite");
    }
    NameScope columnNames;
    for (Attribute& column : source.takeAttributes()) {
        table.columns.push_back(dumpColumn(std::move(column), columnNames, table));
    }
    countRows(table);
    settleKey(table);
    return table;
}

// A comment ends at the line's end, so a line break in a name would let
// the rest of the name be read as SQL.
void writeComment(std::string_view text, std::ostream& out) {
    std::string line = "-- ";
    line.append(text);
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    line.push_back('\n');
    out << line;
}

void writeCreate(const DumpTable& table, std::ostream& out) {
    std::string line = "CREATE TABLE " + sqlIdentifier(table.name) + " (";
    std::string key;
    for (const DumpColumn& column : table.columns) {
        if (&column != &table.columns.front()) line += ", ";
        line += sqlIdentifier(column.name) + " " + column.type;
        if (column.key) key += (key.empty() ? "" : ", ") + sqlIdentifier(column.name);
    }
    if (!key.empty()) line += ", PRIMARY KEY (" + key + ")";
    line += ");\n";
    out << line;
}

void writeRows(const DumpTable& table, std::ostream& out) {
    const std::string start = "INSERT INTO " + sqlIdentifier(table.name) + " VALUES (";
    std::string line;
    for (size_t row = 0; row < table.rows; ++row) {
        line = start;
        for (const DumpColumn& column : table.columns) {
            if (&column != &table.columns.front()) line += ", ";
            if (row >= column.cells.size()) {
                line += "NULL";
            } else if (column.numbers) {
                line += column.cells[row];
            } else {
                line += sqlText(column.cells[row]);
            }
        }
        line += ");\n";
        out << line;
    }
}

void writeTable(const DumpTable& table, std::ostream& out) {
    for (const std::string& note : table.notes) writeComment(note, out);
    writeCreate(table, out);
    writeRows(table, out);
}

// The bytes a name cannot hold in the script, each with the words that
// name it in a refusal. A quoted identifier has no escapes, so a name is
// written byte for byte: a NUL ends the line for a loader written in C, and
// a carriage return is dropped before a line feed or read as a line end.
std::string_view forbiddenInName(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return "a NUL byte";
    if (name.find('\r') != std::string_view::npos) return "a carriage return";
    return {};
}

// The 1-based row of the table's first cell holding a NUL byte, or 0. A
// cell's bytes are written in hex where they are not plain text, so a NUL
// is the one byte a cell cannot hold: SQLite's text ends at it.
size_t firstRowWithNul(const Relation& table) {
    size_t first = SIZE_MAX;
    for (const Attribute& column : table.columns()) {
        const CellStore& cells = column.cells();
        const size_t count = std::min(cells.size(), first);
        for (size_t row = 0; row < count; ++row) {
            if (cells[row].find('\0') != std::string_view::npos) {
                first = row;
                break;
            }
        }
    }
    return first == SIZE_MAX ? 0 : first + 1;
}

// Why the table cannot be dumped, or empty text when it can.
std::string refusalOf(const Relation& table) {
    if (const std::string_view what = forbiddenInName(table.getTableName()); !what.empty()) {
        return "cannot dump a table: " + std::string(what) + " in its name";
    }
    const std::string start = "cannot dump " + table.getTableName() + ": ";
    for (const Attribute& column : table.columns()) {
        if (const std::string_view what = forbiddenInName(column.getName()); !what.empty()) {
            return start + std::string(what) + " in a column name";
        }
    }
    if (const size_t row = firstRowWithNul(table); row != 0) return start + "a NUL byte in row " + std::to_string(row);
    return {};
}

std::string refusalOf(const DBEngine& engine) {
    for (const Relation& relation : engine.catalogue()) {
        if (std::string reason = refusalOf(relation); !reason.empty()) return reason;
    }
    return {};
}

}  // namespace

std::string writeSqlDump(const DBEngine& engine, std::ostream& out) {
    // Checked in full before the first line, so that a refused catalogue
    // writes no script at all, while the script itself is still written
    // one table at a time.
    if (std::string reason = refusalOf(engine); !reason.empty()) return reason;
    out << "BEGIN TRANSACTION;\n";
    NameScope tableNames;
    // Read in place: only the table being dumped is copied, never the whole
    // catalogue at once.
    for (const Relation& relation : engine.catalogue()) {
        if (relation.getAttributeNames().empty()) {
            writeComment("table " + sqlIdentifier(relation.getTableName()) +
                             " is left out: it has no columns, and SQL cannot make a table without any",
                         out);
            continue;
        }
        writeTable(dumpTable(relation, tableNames), out);
    }
    out << "COMMIT;\n";
    return {};
}

namespace {

// A stream buffer that takes every byte and keeps none: the replay's own
// output is not part of the dump, yet the stream stays good.
class DiscardingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char* /*text*/, std::streamsize count) override { return count; }
};

}  // namespace

int dumpSaveFile(const std::string& name, const Options& options, std::ostream& out, std::ostream& err) {
    DiscardingBuffer nothing;
    std::ostream discarded(&nothing);
    DBEngine session(discarded);
    session.setOptions(options);
    if (const Status opened = replaySaveFile(name, session); !opened.ok()) {
        err << "dbms: cannot read " << name << ".txt: " << opened.message() << '\n';
        return 2;
    }
    // A replay cut short by a failed read builds no tables worth a dump.
    if (const std::optional<ReadFailure>& failure = session.readFailure()) {
        err << readErrorMessage(*failure);
        return session.exitStatus();
    }
    session.endRun(session.exitStatus());
    if (const std::string reason = writeSqlDump(session, out); !reason.empty()) {
        err << "dbms: " << reason << '\n';
        return 2;
    }
    return session.exitStatus();
}

}  // namespace dbms
