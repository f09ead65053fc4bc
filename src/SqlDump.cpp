// SqlDump: the catalogue as one SQL script of CREATE TABLE and INSERT INTO
// statements, with a comment line for everything SQL cannot say as is.
#include "SqlDump.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Console.h"
#include "Parser.h"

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

bool isWholeNumber(std::string_view text) {
    int64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Printing the value again rules out "007", "-0" and the like, which
    // would not read back as the same text.
    return error == std::errc() && stop == end && std::to_string(value) == text;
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
class NameScope {
public:
    // The name itself when it is free, else with the first free suffix
    // "_2", "_3", ...; the name returned is taken from then on.
    std::string claim(const std::string& name) {
        std::string candidate = name;
        for (int n = 2; taken.contains(foldedCase(candidate)); ++n) candidate = name + "_" + std::to_string(n);
        taken.insert(foldedCase(candidate));
        return candidate;
    }

private:
    std::set<std::string> taken;
};

// "VARCHAR(n)" with a signed whole number n, as SQL declares it.
bool isVarcharType(std::string_view type) {
    if (!type.starts_with("VARCHAR(") || !type.ends_with(")")) return false;
    std::string_view size = type.substr(8, type.size() - 9);
    if (size.starts_with('+') || size.starts_with('-')) size.remove_prefix(1);
    return !size.empty() && std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; });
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
    if (declared == "INTEGER" && allWholeNumbers(column.cells)) {
        column.type = declared;
        column.numbers = true;
    } else if (declared == "INTEGER") {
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
    if (key.size() == 1 && key.front()->type == "INTEGER") {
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
                line += sqlString(column.cells[row]);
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

}  // namespace

void writeSqlDump(const DBEngine& engine, std::ostream& out) {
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
    Options replayOptions = options;
    replayOptions.sqlDump.clear();
    session.setOptions(std::move(replayOptions));
    if (const int error = replaySaveFile(name, session); error != 0) {
        err << "dbms: cannot read " << name << ".txt: " << std::strerror(error) << '\n';
        return 2;
    }
    // A replay cut short by a failed read builds no tables worth a dump.
    if (const std::optional<ReadFailure>& failure = session.readFailure()) {
        err << readErrorMessage(*failure);
        return session.exitStatus();
    }
    session.endRun(session.exitStatus());
    writeSqlDump(session, out);
    return session.exitStatus();
}

}  // namespace dbms
