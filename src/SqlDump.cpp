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
#include "Utf8.h"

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

std::string sqlText(std::string_view text) {
    // A loader reading lines drops a carriage return before a line feed, so
    // the literal is closed after such a carriage return and the rest joined
    // to it with ||; every other byte stands as it is.
    std::string literal = "'";
    literal.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') literal.push_back('\'');
        literal.push_back(c);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') literal += "' || '";
    }
    literal.push_back('\'');
    return literal;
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
    std::string keyName;  // of the primary key, which PostgreSQL's index takes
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

// PostgreSQL keeps the first 63 bytes of a name and drops the rest.
constexpr size_t kLongestName = 63;

// SQLite keeps table names beginning with "sqlite_" for itself, and
// PostgreSQL refuses an empty name.
bool isReservedTableName(std::string_view name) { return name.empty() || foldedCase(name).starts_with("sqlite_"); }

// PostgreSQL gives every table these system columns, and refuses an empty
// name; it compares quoted names exactly.
bool isReservedColumnName(std::string_view name) {
    static constexpr std::string_view kSystemColumns[] = {"tableoid", "xmin", "cmin", "xmax", "cmax", "ctid"};
    return name.empty() ||
           std::find(std::begin(kSystemColumns), std::end(kSystemColumns), name) != std::end(kSystemColumns);
}

// The names given out in one scope — the tables, or one table's columns —
// compared as SQL compares them, ASCII letters without regard to case, and
// each at most kLongestName bytes. Copies are independent scopes.
class NameScope {
public:
    // The name itself when it is free and short enough, else its start
    // with the first free suffix "_2", "_3", ..., cut at a character so that
    // name and suffix fit; the name returned is taken from then on. Each
    // name remembers the suffix to try next, so that k repeats of one name
    // cost k look-ups in all rather than k * k / 2.
    std::string claim(const std::string& name) {
        std::string base(clipToBytes(name, kLongestName));
        const std::string folded = foldedCase(base);
        if (taken.insert(folded).second) return base;
        int& next = nextSuffix.try_emplace(folded, 2).first->second;
        std::string candidate;
        do {
            const std::string suffix = std::string("_") + std::to_string(next++);
            candidate = std::string(clipToBytes(name, kLongestName - suffix.size())) + suffix;
        } while (!taken.insert(foldedCase(candidate)).second);
        return candidate;
    }

private:
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, int> nextSuffix;  // by folded name
};

// PostgreSQL's longest VARCHAR(n).
constexpr int64_t kLongestVarchar = 10485760;

// The n of "VARCHAR(n)", n a signed whole number of any length, as SQL
// declares it; nothing for any other type.
std::optional<IntegerText> varcharSize(std::string_view type) {
    if (!type.starts_with("VARCHAR(") || !type.ends_with(")")) return std::nullopt;
    const std::string_view size = type.substr(8, type.size() - 9);
    std::optional<IntegerText> integer = readIntegerText(size, Signs::plusOrMinus);
    if (!integer || integer->length != size.size()) return std::nullopt;
    return integer;
}

// The length of a VARCHAR(n) type, when PostgreSQL takes n as one.
std::optional<int64_t> varcharLength(std::string_view type) {
    const std::optional<IntegerText> size = varcharSize(type);
    const std::optional<int64_t> value = size ? valueWithin(*size, 0, kLongestVarchar) : std::nullopt;
    if (!value || *value == 0) return std::nullopt;
    return value;
}

bool allFit(const CellStore& cells, int64_t length) {
    const size_t count = cells.size();
    for (size_t r = 0; r < count; ++r) {
        if (characterCount(cells[r]) > static_cast<size_t>(length)) return false;
    }
    return true;
}

bool allWholeNumbers(const CellStore& cells) {
    const size_t count = cells.size();
    for (size_t r = 0; r < count; ++r) {
        if (!isWholeNumber(cells[r])) return false;
    }
    return true;
}

// Chooses the column's SQL type from its type text and cells: BIGINT for
// whole numbers, VARCHAR(n) when every cell fits, else TEXT.
void chooseType(DumpColumn& column, const Attribute& source, DumpTable& table) {
    const std::string declared = source.typeWithSize();
    const std::string where = "column " + sqlIdentifier(column.name) + " of " + sqlIdentifier(table.name);
    column.type = "TEXT";
    const std::optional<int64_t> length = varcharLength(declared);
    if (source.holdsIntegers() && allWholeNumbers(column.cells)) {
        column.type = "BIGINT";
        column.numbers = true;
    } else if (source.holdsIntegers()) {
        table.notes.push_back(where + " is TEXT: not all of its INTEGER cells are whole numbers in the 64-bit range");
    } else if (length && allFit(column.cells, *length)) {
        column.type = std::string("VARCHAR(") + std::to_string(*length) + ")";
    } else if (length) {
        table.notes.push_back(where + " is TEXT: a cell is longer than its " + declared + " allows");
    } else if (varcharSize(declared)) {
        table.notes.push_back(where + " is TEXT: its type " + declared + " gives no length from 1 to " +
                              std::to_string(kLongestVarchar));
    } else {
        table.notes.push_back(where + " is TEXT: its type " + declared + " is neither INTEGER nor VARCHAR(n)");
    }
}

DumpColumn dumpColumn(Attribute source, NameScope& names, DumpTable& table) {
    DumpColumn column;
    const std::string& original = source.getName();
    const bool reserved = isReservedColumnName(original);
    column.name = names.claim(reserved ? "dbms_" + original : original);
    if (column.name != original) {
        const char* why = reserved                         ? ": PostgreSQL keeps that name for itself"
                          : original.size() > kLongestName ? ": PostgreSQL keeps only 63 bytes of a name"
                                                           : ": the table has that name twice";
        table.notes.push_back("column " + sqlIdentifier(original) + " of " + sqlIdentifier(table.name) +
                              " is written as " + sqlIdentifier(column.name) + why);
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

// True when two rows have the same key values. The rows are kept in the
// set by index, hashed and compared by their key cells, so that no cell is
// copied. Precondition: every key column has a cell in every row.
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
        if (!seen.insert(row).second) return true;
    }
    return false;
}

// A key column that lacks cells would be NULL there, which a PostgreSQL key
// refuses.
bool keyLacksCells(const DumpTable& table) {
    const std::vector<const DumpColumn*> key = keyColumns(table);
    return std::any_of(key.begin(), key.end(),
                       [&table](const DumpColumn* column) { return column->cells.size() < table.rows; });
}

void settleKey(DumpTable& table) {
    if (keyColumns(table).empty()) return;
    const char* why = keyLacksCells(table) ? "a key column lacks cells, and a key cannot be NULL"
                      : keyRepeats(table)  ? "its key values repeat"
                                           : nullptr;
    if (why == nullptr) return;
    for (DumpColumn& column : table.columns) column.key = false;
    table.notes.push_back(sqlIdentifier(table.name) + " has no primary key: " + why);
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

// The name the table is written under, claimed in the scope.
std::string claimTableName(const std::string& original, NameScope& tableNames) {
    return tableNames.claim(isReservedTableName(original) ? "dbms_" + original : original);
}

// `name` is the one claimTableName gave; the key's name is claimed after
// every table's, so that no table bears it. Precondition: the relation
// has at least one column.
DumpTable dumpTable(Relation source, std::string name, NameScope& tableNames) {
    DumpTable table;
    const std::string original = source.getTableName();
    table.name = std::move(name);
    if (table.name != original) {
        const char* why = isReservedTableName(original)    ? ": SQLite or PostgreSQL keeps that name for itself"
                          : original.size() > kLongestName ? ": PostgreSQL keeps only 63 bytes of a name"
                                                           : ": its name is taken by an earlier table";
        table.notes.push_back("table " + sqlIdentifier(original) + " is written as " + sqlIdentifier(table.name) + why);
    }
    NameScope columnNames;
    for (Attribute& column : source.takeAttributes()) {
        table.columns.push_back(dumpColumn(std::move(column), columnNames, table));
    }
    countRows(table);
    settleKey(table);
    if (!keyColumns(table).empty()) table.keyName = tableNames.claim(table.name + "_pkey");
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
    if (!key.empty()) line += ", CONSTRAINT " + sqlIdentifier(table.keyName) + " PRIMARY KEY (" + key + ")";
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
// written byte for byte: a NUL ends the line for a loader written in C, a
// carriage return is dropped before a line feed or read as a line end, and
// PostgreSQL refuses what is not UTF-8.
std::string_view forbiddenInName(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return "a NUL byte";
    if (name.find('\r') != std::string_view::npos) return "a carriage return";
    if (!isWellFormedUtf8(name)) return "invalid UTF-8";
    return {};
}

// What a cell cannot hold in the script: a NUL byte, where SQLite's text
// ends and which PostgreSQL's text cannot hold, and anything not UTF-8,
// which PostgreSQL refuses. Empty text for a cell that can be written.
std::string_view forbiddenInCell(std::string_view cell) {
    if (cell.find('\0') != std::string_view::npos) return "a NUL byte";
    if (!isWellFormedUtf8(cell)) return "invalid UTF-8";
    return {};
}

// The 0-based row of the table's first cell that cannot be written, with
// the reason; the row is SIZE_MAX when every cell can.
std::pair<size_t, std::string_view> firstUnwritableRow(const Relation& table) {
    std::pair<size_t, std::string_view> first{SIZE_MAX, {}};
    for (const Attribute& column : table.columns()) {
        const CellStore& cells = column.cells();
        const size_t count = std::min(cells.size(), first.first);
        for (size_t row = 0; row < count; ++row) {
            if (const std::string_view what = forbiddenInCell(cells[row]); !what.empty()) {
                first = {row, what};
                break;
            }
        }
    }
    return first;
}

// PostgreSQL's most columns in a table.
constexpr size_t kMostColumns = 1600;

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
    if (table.columnCount() > kMostColumns) {
        return start + std::to_string(table.columnCount()) + " columns, and PostgreSQL holds at most " +
               std::to_string(kMostColumns);
    }
    if (const auto [row, what] = firstUnwritableRow(table); row != SIZE_MAX) {
        return start + std::string(what) + " in row " + std::to_string(row + 1);
    }
    return {};
}

std::string refusalOf(const DBEngine& engine) {
    for (const Relation& relation : engine.catalogue()) {
        if (std::string reason = refusalOf(relation); !reason.empty()) return reason;
    }
    return {};
}

}  // namespace

Status writeSqlDump(const DBEngine& engine, std::ostream& out) {
    // Checked in full before the first line, so that a refused catalogue
    // writes no script at all, while the script itself is still written
    // one table at a time.
    if (std::string reason = refusalOf(engine); !reason.empty()) return Status::invalidArgument(std::move(reason));
    out << "BEGIN TRANSACTION;\n";
    // Every table's name first: a key's index is a relation in PostgreSQL,
    // and its name must be no table's.
    NameScope tableNames;
    std::vector<std::string> names;
    for (const Relation& relation : engine.catalogue()) {
        if (relation.columnCount() != 0) names.push_back(claimTableName(relation.getTableName(), tableNames));
    }
    // Read in place: only the table being dumped is copied, never the whole
    // catalogue at once.
    size_t next = 0;
    for (const Relation& relation : engine.catalogue()) {
        if (relation.columnCount() == 0) {
            writeComment("table " + sqlIdentifier(relation.getTableName()) +
                             " is left out: it has no columns, and SQL cannot make a table without any",
                         out);
            continue;
        }
        writeTable(dumpTable(relation, std::move(names[next++]), tableNames), out);
    }
    out << "COMMIT;\n";
    return Status();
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

int dumpSaveFile(const std::string& name, const Options& options, std::ostream& out, std::ostream& err,
                 bool reportLocations) {
    DiscardingBuffer nothing;
    std::ostream discarded(&nothing);
    DBEngine session(discarded);
    session.setOptions(options);
    if (reportLocations) session.locationReport().reportOn(&err);
    const std::string_view base = std::string_view(name).ends_with(".txt")
                                      ? std::string_view(name).substr(0, name.size() - 4)
                                      : std::string_view(name);
    if (const Status opened = replaySaveFile(std::string(base), session); !opened.ok()) {
        err << "dbms: cannot read " << base << ".txt: " << opened.message() << '\n';
        return 2;
    }
    // A replay cut short by a failed read builds no tables worth a dump.
    if (const std::optional<ReadFailure>& failure = session.readFailure()) {
        err << readErrorMessage(*failure);
        return session.exitStatus();
    }
    session.endRun(session.exitStatus());
    if (const Status dumped = writeSqlDump(session, out); !dumped.ok()) {
        err << "dbms: " << dumped.message() << '\n';
        return 2;
    }
    return session.exitStatus();
}

}  // namespace dbms
