// The reference check of the query operators: on random small
// tables every one of natural join, theta join, semi-join, anti-join,
// intersection, division, distinct, sort, group with its aggregates and
// NOT gives, through the query language, exactly the rows of a
// straightforward nested-loop computation of its definition, and exactly
// the rows sqlite3 gives for the same query written in SQL.
//
// Order rule: every SQL query carries an ORDER BY that states the order
// the README gives the operator, so that the rows are compared in order,
// not as sets: joins by the left table's rowid then the right's, the
// operators that keep the left's rows by its rowid, distinct, group and
// division by the first rowid of each group (ORDER BY min(rowid)), sort by
// its keys then rowid (the sort is stable).
//
// In SQL every column is TEXT, so that "=" and GROUP BY compare bytes as
// dbms's tuple equality does; the comparisons of conditions, which read
// integers as integers when both sides are, are written as CASE
// expressions over CAST, and an INTEGER column's sort order likewise.
// Columns are named c0, c1, ... in SQL, since a dbms table may repeat a
// name; the natural join's key is found from the names as dbms finds it.
// The tests are skipped when sqlite3 is not installed (the nested-loop
// check still runs).
#include <dbms/CellStore.h>
#include <dbms/DBEngine.h>
#include <dbms/Grouping.h>
#include <dbms/Joins.h>
#include <dbms/Parser.h>
#include <dbms/Query.h>
#include <dbms/ThreadPool.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "ReferenceModel.h"

namespace {

using namespace dbms;
using reference::plainInteger;
using reference::Row;
using reference::Table;
using reference::tableOf;
using reference::Words;

// ------------------------------------------------------------- the model

// A table of the test: its rows and, for each column, whether its type is INTEGER.
struct Typed {
    Table table;
    std::vector<bool> integer;
};

Relation relationOf(const std::string& name, const Typed& typed) {
    std::vector<Attribute> columns;
    for (size_t c = 0; c < typed.table.names.size(); ++c) {
        Attribute column(typed.table.names[c], typed.integer[c] ? "INTEGER" : "VARCHAR", false, 20);
        for (const Row& row : typed.table.rows) column.addCell(row[c]);
        columns.push_back(std::move(column));
    }
    return Relation(name, std::move(columns));
}

int byteOrder(const std::string& a, const std::string& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const auto p = static_cast<unsigned char>(a[i]);
        const auto q = static_cast<unsigned char>(b[i]);
        if (p != q) return p < q ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// ------------------------------------------------- conditions, plainly

// An operand: a column of the row the condition reads (a table's row, or
// a pair's two rows one after the other), or a literal.
struct PlainOperand {
    std::optional<size_t> column;
    std::string text;
    bool quoted = false;
    std::string word;  // as written in the query
    std::string sql;   // as written in SQL
};

struct PlainCondition {
    enum class Kind { comparison, all, any, negation };
    Kind kind = Kind::comparison;
    std::string op;
    PlainOperand left;
    PlainOperand right;
    std::vector<PlainCondition> parts;
};

bool plainCompare(const std::string& op, const PlainOperand& left, const PlainOperand& right, const Row& row) {
    const std::string a = left.column ? row[*left.column] : left.text;
    const std::string b = right.column ? row[*right.column] : right.text;
    const std::optional<int64_t> x = left.quoted ? std::nullopt : plainInteger(a);
    const std::optional<int64_t> y = right.quoted ? std::nullopt : plainInteger(b);
    const int order = x && y ? (*x < *y ? -1 : (*x > *y ? 1 : 0)) : byteOrder(a, b);
    if (op == "=" || op == "==") return order == 0;
    if (op == "!=") return order != 0;
    if (op == "<") return order < 0;
    if (op == ">") return order > 0;
    if (op == "<=") return order <= 0;
    return order >= 0;
}

bool plainHolds(const PlainCondition& c, const Row& row) {
    switch (c.kind) {
        case PlainCondition::Kind::comparison:
            return plainCompare(c.op, c.left, c.right, row);
        case PlainCondition::Kind::all:
            return std::all_of(c.parts.begin(), c.parts.end(),
                               [&](const PlainCondition& p) { return plainHolds(p, row); });
        case PlainCondition::Kind::any:
            return std::any_of(c.parts.begin(), c.parts.end(),
                               [&](const PlainCondition& p) { return plainHolds(p, row); });
        case PlainCondition::Kind::negation:
            return !plainHolds(c.parts.front(), row);
    }
    return false;
}

// SQL: true when the text is an integer as dbms reads one (small ones only
// occur here).
std::string sqlIsInteger(const std::string& x) {
    return "((" + x + " GLOB '[0-9]*' AND " + x + " NOT GLOB '*[^0-9]*') OR (" + x + " GLOB '-[0-9]*' AND substr(" + x +
           ", 2) NOT GLOB '*[^0-9]*'))";
}

std::string sqlOperator(const std::string& op) { return op == "==" ? "=" : op; }

std::string sqlOf(const PlainCondition& c) {
    switch (c.kind) {
        case PlainCondition::Kind::comparison: {
            const std::string op = sqlOperator(c.op);
            const std::string li = c.left.quoted ? "0" : sqlIsInteger(c.left.sql);
            const std::string ri = c.right.quoted ? "0" : sqlIsInteger(c.right.sql);
            return "(CASE WHEN " + li + " AND " + ri + " THEN CAST(" + c.left.sql + " AS INTEGER) " + op + " CAST(" +
                   c.right.sql + " AS INTEGER) ELSE " + c.left.sql + " " + op + " " + c.right.sql + " END)";
        }
        case PlainCondition::Kind::all:
        case PlainCondition::Kind::any: {
            std::string text = "(";
            for (size_t i = 0; i < c.parts.size(); ++i) {
                if (i != 0) text += c.kind == PlainCondition::Kind::all ? " AND " : " OR ";
                text += sqlOf(c.parts[i]);
            }
            return text + ")";
        }
        case PlainCondition::Kind::negation:
            return "(NOT " + sqlOf(c.parts.front()) + ")";
    }
    return {};
}

// The condition in the query language; `joinWord` picks the spelling of
// the words (and, AND, &&; NOT, not, !).
std::string wordsOf(const PlainCondition& c, size_t spelling) {
    switch (c.kind) {
        case PlainCondition::Kind::comparison:
            return c.left.word + " " + c.op + " " + c.right.word;
        case PlainCondition::Kind::all:
        case PlainCondition::Kind::any: {
            static const Words ands = {"and", "AND", "&&"};
            static const Words ors = {"or", "OR", "||"};
            std::string text;
            for (size_t i = 0; i < c.parts.size(); ++i) {
                if (i != 0) text += " " + (c.kind == PlainCondition::Kind::all ? ands : ors)[spelling % 3] + " ";
                const bool nested = c.parts[i].kind != PlainCondition::Kind::comparison;
                text += nested ? "( " + wordsOf(c.parts[i], spelling + 1) + " )" : wordsOf(c.parts[i], spelling + 1);
            }
            return text;
        }
        case PlainCondition::Kind::negation: {
            static const Words nots = {"NOT", "not", "!"};
            return nots[spelling % 3] + " ( " + wordsOf(c.parts.front(), spelling + 1) + " )";
        }
    }
    return {};
}

// ------------------------------------------------------ random tables

class Random {
public:
    explicit Random(uint32_t seed) : random(seed) {}

    size_t below(size_t bound) { return std::uniform_int_distribution<size_t>(0, bound - 1)(random); }

    // A few cells, so that rows repeat and match; integers (some far apart,
    // so that keys of integers are hashed as well as looked up by value),
    // texts, mixtures.
    std::string cell() {
        static const Words cells = {"0",
                                    "1",
                                    "2",
                                    "-1",
                                    "007",
                                    "7",
                                    "10",
                                    "x",
                                    "y",
                                    "",
                                    "+5",
                                    "\xC3\xA9",
                                    "-9223372036854775808",
                                    "4000000000000"};
        return cells[below(cells.size())];
    }
    std::string integerCell() {
        static const Words cells = {"0", "1", "2", "-1", "-3", "007", "10", "5"};
        return cells[below(cells.size())];
    }

    Words names(size_t count) {
        static const Words pool = {"a", "b", "c", "d"};
        Words chosen;
        for (size_t i = 0; i < count; ++i) chosen.push_back(pool[below(pool.size())]);
        return chosen;
    }

    // Integer-typed columns hold integers only when `integersOnly`.
    Typed table(const Words& names, size_t mostRows = 6, bool integersOnly = false) {
        Typed typed{{names, {}}, {}};
        for (size_t c = 0; c < names.size(); ++c) typed.integer.push_back(below(2) == 0);
        const size_t rows = names.empty() ? 0 : below(mostRows + 1);
        for (size_t r = 0; r < rows; ++r) {
            Row row;
            for (size_t c = 0; c < names.size(); ++c) {
                row.push_back(typed.integer[c] && integersOnly ? integerCell() : cell());
            }
            typed.table.rows.push_back(row);
        }
        if (!typed.table.rows.empty() && below(2) == 0) {
            typed.table.rows.push_back(typed.table.rows[below(typed.table.rows.size())]);
        }
        return typed;
    }

private:
    std::mt19937 random;
};

// --------------------------------------------------- the definitions

size_t firstNamed(const Words& names, const std::string& name) {
    return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// The natural join's columns, from the names as the README gives them.
struct Key {
    std::vector<size_t> left, right, leftRest, rightRest;
};

Key keyOf(const Words& a, const Words& b) {
    Key key;
    for (size_t i = 0; i < a.size(); ++i) {
        if (firstNamed(a, a[i]) != i) continue;
        const size_t j = firstNamed(b, a[i]);
        if (j == b.size()) continue;
        key.left.push_back(i);
        key.right.push_back(j);
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::find(key.left.begin(), key.left.end(), i) == key.left.end()) key.leftRest.push_back(i);
    }
    for (size_t j = 0; j < b.size(); ++j) {
        if (std::find(key.right.begin(), key.right.end(), j) == key.right.end()) key.rightRest.push_back(j);
    }
    return key;
}

bool agree(const Row& x, const Row& y, const Key& key) {
    for (size_t k = 0; k < key.left.size(); ++k) {
        if (x[key.left[k]] != y[key.right[k]]) return false;
    }
    return true;
}

Table naturalJoinOf(const Table& a, const Table& b) {
    const Key key = keyOf(a.names, b.names);
    Table result;
    for (const size_t i : key.left) result.names.push_back(a.names[i]);
    for (const size_t i : key.leftRest) result.names.push_back(a.names[i]);
    for (const size_t j : key.rightRest) result.names.push_back(b.names[j]);
    for (const Row& x : a.rows) {
        for (const Row& y : b.rows) {
            if (!agree(x, y, key)) continue;
            Row row;
            for (const size_t i : key.left) row.push_back(x[i]);
            for (const size_t i : key.leftRest) row.push_back(x[i]);
            for (const size_t j : key.rightRest) row.push_back(y[j]);
            result.rows.push_back(row);
        }
    }
    return result;
}

Table semiJoinOf(const Table& a, const Table& b, bool anti) {
    const Key key = keyOf(a.names, b.names);
    Table result{a.names, {}};
    for (const Row& x : a.rows) {
        bool partner = false;
        for (const Row& y : b.rows) partner = partner || agree(x, y, key);
        if (partner != anti) result.rows.push_back(x);
    }
    return result;
}

Table thetaJoinOf(const Table& a, const Table& b, const PlainCondition& condition) {
    Table result{a.names, {}};
    result.names.insert(result.names.end(), b.names.begin(), b.names.end());
    for (const Row& x : a.rows) {
        for (const Row& y : b.rows) {
            Row row = x;
            row.insert(row.end(), y.begin(), y.end());
            if (plainHolds(condition, row)) result.rows.push_back(row);
        }
    }
    return result;
}

bool holdsRow(const std::vector<Row>& rows, const Row& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

Table intersectionOf(const Table& a, const Table& b) {
    Table result{a.names, {}};
    for (const Row& x : a.rows) {
        if (holdsRow(b.rows, x)) result.rows.push_back(x);
    }
    return result;
}

Row picked(const Row& row, const std::vector<size_t>& columns) {
    Row part;
    for (const size_t c : columns) part.push_back(row[c]);
    return part;
}

// The classical quotient: each distinct t of A's other columns, in order
// of first appearance, such that (t, s) is in A for every s of B.
Table divisionOf(const Table& a, const Table& b) {
    std::vector<size_t> divisor;
    for (const std::string& name : b.names) divisor.push_back(firstNamed(a.names, name));
    std::vector<size_t> quotient;
    for (size_t c = 0; c < a.names.size(); ++c) {
        if (std::find(b.names.begin(), b.names.end(), a.names[c]) == b.names.end()) quotient.push_back(c);
    }
    Table result{{}, {}};
    for (const size_t c : quotient) result.names.push_back(a.names[c]);
    if (quotient.empty()) return result;
    for (const Row& x : a.rows) {
        const Row t = picked(x, quotient);
        if (holdsRow(result.rows, t)) continue;
        bool every = true;
        for (const Row& s : b.rows) {
            bool found = false;
            for (const Row& y : a.rows) found = found || (picked(y, quotient) == t && picked(y, divisor) == s);
            every = every && found;
        }
        if (every) result.rows.push_back(t);
    }
    return result;
}

Table distinctOf(const Table& a) {
    Table result{a.names, {}};
    for (const Row& x : a.rows) {
        if (!holdsRow(result.rows, x)) result.rows.push_back(x);
    }
    return result;
}

struct PlainKey {
    size_t column;
    bool descending;
};

// A stable insertion sort by the README's order.
Table sortOf(const Typed& typed, const std::vector<PlainKey>& keys) {
    const auto before = [&](const Row& x, const Row& y) {
        for (const PlainKey& key : keys) {
            int order = 0;
            const std::string& p = x[key.column];
            const std::string& q = y[key.column];
            const std::optional<int64_t> i = typed.integer[key.column] ? plainInteger(p) : std::nullopt;
            const std::optional<int64_t> j = typed.integer[key.column] ? plainInteger(q) : std::nullopt;
            if (i && j) {
                order = *i < *j ? -1 : (*i > *j ? 1 : 0);
            } else if (i || j) {
                order = i ? -1 : 1;
            } else {
                order = byteOrder(p, q);
            }
            if (order != 0) return key.descending ? order > 0 : order < 0;
        }
        return false;
    };
    Table result{typed.table.names, {}};
    for (const Row& x : typed.table.rows) {
        size_t at = result.rows.size();
        while (at > 0 && before(x, result.rows[at - 1])) --at;
        result.rows.insert(result.rows.begin() + static_cast<std::ptrdiff_t>(at), x);
    }
    return result;
}

// The mean rounded half away from zero to six places, as the README says.
std::string plainMean(int64_t sum, int64_t count) {
    const bool negative = sum < 0;
    const int64_t magnitude = negative ? -sum : sum;
    const int64_t scaled = (magnitude * 2'000'000 + count) / (2 * count);
    std::string text = negative && scaled != 0 ? "-" : "";
    text += std::to_string(scaled / 1'000'000);
    std::string fraction = std::to_string(scaled % 1'000'000);
    fraction.insert(0, 6 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text;
}

// group ( columns ) ( count, sum v, min v, max v, avg v ) by nested loops.
Table groupOf(const Table& a, const std::vector<size_t>& columns, size_t v) {
    Table result;
    for (const size_t c : columns) result.names.push_back(a.names[c]);
    for (const char* name : {"n", "s", "lo", "hi", "m"}) result.names.emplace_back(name);
    std::vector<Row> keys;
    if (columns.empty()) keys.emplace_back();
    for (const Row& x : a.rows) {
        if (!columns.empty() && !holdsRow(keys, picked(x, columns))) keys.push_back(picked(x, columns));
    }
    for (const Row& key : keys) {
        int64_t count = 0;
        int64_t sum = 0;
        std::optional<int64_t> least;
        std::optional<int64_t> most;
        for (const Row& x : a.rows) {
            if (picked(x, columns) != key) continue;
            const int64_t value = *plainInteger(x[v]);
            ++count;
            sum += value;
            least = least ? std::min(*least, value) : value;
            most = most ? std::max(*most, value) : value;
        }
        Row row = key;
        row.push_back(std::to_string(count));
        row.push_back(std::to_string(sum));
        row.push_back(least ? std::to_string(*least) : "");
        row.push_back(most ? std::to_string(*most) : "");
        row.push_back(count == 0 ? "" : plainMean(sum, count));
        result.rows.push_back(row);
    }
    return result;
}

Table selectionOf(const Table& a, const PlainCondition& condition) {
    Table result{a.names, {}};
    for (const Row& x : a.rows) {
        if (plainHolds(condition, x)) result.rows.push_back(x);
    }
    return result;
}

// ------------------------------------------------------- random conditions

// An operand over the columns of the tables named (their names and their
// place in the combined row), qualified by the table's name when
// `qualified`.
struct Side {
    std::string table;
    Words names;
    size_t offset = 0;
};

PlainOperand randomOperand(Random& random, const std::vector<Side>& sides, bool qualified) {
    PlainOperand operand;
    const size_t kind = random.below(4);
    if (kind < 2) {
        const Side& side = sides[random.below(sides.size())];
        if (!side.names.empty()) {
            const size_t c = random.below(side.names.size());
            const size_t first = firstNamed(side.names, side.names[c]);
            operand.column = side.offset + first;
            operand.word = qualified ? side.table + "." + side.names[c] : side.names[c];
            operand.sql = side.table + ".c" + std::to_string(first);
            return operand;
        }
    }
    if (kind == 2) {
        static const Words integers = {"0", "1", "-1", "007", "10", "2"};
        operand.text = integers[random.below(integers.size())];
        operand.word = operand.text;
        operand.sql = "'" + operand.text + "'";
        return operand;
    }
    operand.text = random.cell();
    operand.quoted = true;
    operand.word = '"' + operand.text + '"';
    operand.sql = "'" + operand.text + "'";
    return operand;
}

PlainCondition randomCondition(Random& random, const std::vector<Side>& sides, bool qualified, size_t depth = 0) {
    static const Words comparators = {"=", "==", "!=", "<", ">", "<=", ">="};
    PlainCondition c;
    const size_t kind = depth >= 2 ? 0 : random.below(5);
    if (kind <= 1) {
        c.op = comparators[random.below(comparators.size())];
        c.left = randomOperand(random, sides, qualified);
        c.right = randomOperand(random, sides, qualified);
        return c;
    }
    if (kind == 4) {
        c.kind = PlainCondition::Kind::negation;
        c.parts.push_back(randomCondition(random, sides, qualified, depth + 1));
        return c;
    }
    c.kind = kind == 2 ? PlainCondition::Kind::all : PlainCondition::Kind::any;
    const size_t parts = 2 + random.below(2);
    for (size_t i = 0; i < parts; ++i) c.parts.push_back(randomCondition(random, sides, qualified, depth + 1));
    return c;
}

// ----------------------------------------------------------------- sqlite

bool haveSqlite() { return std::system("command -v sqlite3 > /dev/null 2>&1") == 0; }

std::string sqlText(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

std::string createSql(const std::string& name, const Table& table) {
    std::string sql = "DROP TABLE IF EXISTS " + name + ";\nCREATE TABLE " + name + " (";
    for (size_t c = 0; c < table.names.size(); ++c) sql += (c == 0 ? "c" : ", c") + std::to_string(c) + " TEXT";
    sql += ");\n";
    for (const Row& row : table.rows) {
        sql += "INSERT INTO " + name + " VALUES (";
        for (size_t c = 0; c < row.size(); ++c) sql += (c == 0 ? "" : ", ") + sqlText(row[c]);
        sql += ");\n";
    }
    return sql;
}

// The select list of hexed expressions.
std::string hexed(const Words& expressions) {
    std::string list;
    for (size_t i = 0; i < expressions.size(); ++i) list += (i == 0 ? "hex(" : ", hex(") + expressions[i] + ")";
    return list;
}

Words columnsOf(const std::string& table, const std::vector<size_t>& columns) {
    Words list;
    for (const size_t c : columns) list.push_back(table + ".c" + std::to_string(c));
    return list;
}

std::vector<size_t> allOf(const Table& table) {
    std::vector<size_t> columns(table.names.size());
    for (size_t c = 0; c < columns.size(); ++c) columns[c] = c;
    return columns;
}

std::string unhex(const std::string& hex) {
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return text;
}

// Runs the script, each query's rows after a "#" line; the rows of each
// query, each cell unhexed.
std::vector<std::vector<Row>> runSqlite(const std::string& script, size_t queries) {
    std::string path = (std::filesystem::path(::testing::TempDir()) / "dbms-ref-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    EXPECT_GE(fd, 0);
    ::close(fd);
    std::ofstream(path, std::ios::binary) << ".mode list\n.separator ,\n" << script;
    std::string output;
    FILE* pipe = ::popen(("sqlite3 -bail -batch :memory: < '" + path + "' 2>&1").c_str(), "r");
    if (pipe != nullptr) {
        char buffer[4096];
        size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
        EXPECT_EQ(::pclose(pipe), 0) << output;
    }
    std::filesystem::remove(path);
    std::vector<std::vector<Row>> results;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "#") {
            results.emplace_back();
            continue;
        }
        if (results.empty()) {
            ADD_FAILURE() << "sqlite3 said: " << line;
            continue;
        }
        Row row;
        size_t start = 0;
        for (size_t comma = line.find(',');; comma = line.find(',', start)) {
            row.push_back(unhex(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        results.back().push_back(row);
    }
    EXPECT_EQ(results.size(), queries) << output;
    return results;
}

// ------------------------------------------------------------ the check

std::string isIntegerKey(const std::string& column) { return sqlIsInteger(column); }

// A query, its expected rows by the definition and its SQL.
struct Check {
    std::string query;
    Table expected;
    std::string sql;  // empty: no SQL form (a result without columns)
};

Table runQuery(DBEngine& engine, const std::string& query, std::string& output) {
    std::ostringstream out;
    const bool ok = evaluateQuery(tokenize("R <- " + query + " ;"), engine, out).ok();
    output = out.str();
    if (!ok) return {};
    const Relation* r = engine.findTable("R");
    return r != nullptr ? tableOf(*r) : Table{};
}

TEST(OperatorReference, EveryNewOperatorMatchesItsDefinitionAndSqlite) {
    const bool sqlite = haveSqlite();
    constexpr uint32_t kSeeds = 300;
    std::string script;
    std::vector<std::pair<uint32_t, Check>> sqlChecks;
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        Random random(seed);
        const Words namesA = random.names(1 + random.below(3));
        const Words namesB = random.names(1 + random.below(3));
        const Typed a = random.table(namesA);
        const Typed b = random.table(namesB);
        // C: union-compatible with A, and holding some of its rows.
        Typed c = random.table(namesA);
        for (size_t r = 0; r < 2 && !a.table.rows.empty(); ++r) {
            const Row& row = a.table.rows[random.below(a.table.rows.size())];
            c.table.rows.insert(
                c.table.rows.begin() + static_cast<std::ptrdiff_t>(random.below(c.table.rows.size() + 1)), row);
        }
        // The divisor: some of A's columns (by name, first of each), rows
        // mostly taken from A so that quotients are found.
        Words divisorNames;
        std::vector<size_t> divisorColumns;
        for (size_t i = 0; i < namesA.size(); ++i) {
            if (firstNamed(namesA, namesA[i]) == i && random.below(2) == 0) {
                divisorNames.push_back(namesA[i]);
                divisorColumns.push_back(i);
            }
        }
        Typed d{{divisorNames, {}}, std::vector<bool>(divisorNames.size(), false)};
        const size_t divisorRows = divisorNames.empty() ? 0 : random.below(3);
        for (size_t r = 0; r < divisorRows && !a.table.rows.empty(); ++r) {
            Row row = picked(a.table.rows[random.below(a.table.rows.size())], divisorColumns);
            if (random.below(4) == 0) row[0] = random.cell();
            d.table.rows.push_back(row);
        }
        // G: group columns and one INTEGER column of integers, v.
        Typed g = random.table(random.names(random.below(3)), 8);
        g.table.names.emplace_back("v");
        g.integer.push_back(true);
        for (Row& row : g.table.rows) row.push_back(random.integerCell());

        DBEngine engine;
        engine.createTable(relationOf("A", a));
        engine.createTable(relationOf("B", b));
        engine.createTable(relationOf("C", c));
        engine.createTable(relationOf("D", d));
        engine.createTable(relationOf("G", g));
        if (sqlite) {
            script += createSql("A", a.table) + createSql("B", b.table) + createSql("C", c.table);
            if (!d.table.names.empty()) script += createSql("D", d.table);
            script += createSql("G", g.table);
        }

        std::vector<Check> checks;
        const Key key = keyOf(namesA, namesB);
        // Natural join: ORDER BY A.rowid, B.rowid.
        {
            std::string on;
            for (size_t k = 0; k < key.left.size(); ++k) {
                on += (k == 0 ? " ON " : " AND ") + std::string("A.c") + std::to_string(key.left[k]) + " = B.c" +
                      std::to_string(key.right[k]);
            }
            Words list = columnsOf("A", key.left);
            const Words leftRest = columnsOf("A", key.leftRest);
            const Words rightRest = columnsOf("B", key.rightRest);
            list.insert(list.end(), leftRest.begin(), leftRest.end());
            list.insert(list.end(), rightRest.begin(), rightRest.end());
            checks.push_back({random.below(2) == 0 ? "A join B" : "A JOIN B", naturalJoinOf(a.table, b.table),
                              "SELECT " + hexed(list) + " FROM A " + (on.empty() ? ", B" : "JOIN B" + on) +
                                  " ORDER BY A.rowid, B.rowid;"});
            std::string partner = "SELECT 1 FROM B";
            for (size_t k = 0; k < key.left.size(); ++k) {
                partner += (k == 0 ? " WHERE " : " AND ") + std::string("B.c") + std::to_string(key.right[k]) +
                           " = A.c" + std::to_string(key.left[k]);
            }
            const std::string leftColumns = hexed(columnsOf("A", allOf(a.table)));
            // Semi- and anti-join: ORDER BY A.rowid.
            checks.push_back({"A semijoin B", semiJoinOf(a.table, b.table, false),
                              "SELECT " + leftColumns + " FROM A WHERE EXISTS (" + partner + ") ORDER BY A.rowid;"});
            checks.push_back(
                {"A antijoin B", semiJoinOf(a.table, b.table, true),
                 "SELECT " + leftColumns + " FROM A WHERE NOT EXISTS (" + partner + ") ORDER BY A.rowid;"});
        }
        // Theta join over qualified columns of both: ORDER BY A.rowid, B.rowid.
        {
            const PlainCondition condition =
                randomCondition(random, {{"A", namesA, 0}, {"B", namesB, namesA.size()}}, true);
            Words list = columnsOf("A", allOf(a.table));
            const Words right = columnsOf("B", allOf(b.table));
            list.insert(list.end(), right.begin(), right.end());
            checks.push_back(
                {"A join ( " + wordsOf(condition, seed) + " ) B", thetaJoinOf(a.table, b.table, condition),
                 "SELECT " + hexed(list) + " FROM A, B WHERE " + sqlOf(condition) + " ORDER BY A.rowid, B.rowid;"});
        }
        // Intersection: ORDER BY A.rowid.
        {
            std::string same;
            for (size_t i = 0; i < namesA.size(); ++i) {
                same += (i == 0 ? " WHERE " : " AND ") + std::string("C.c") + std::to_string(i) + " = A.c" +
                        std::to_string(i);
            }
            checks.push_back({"A & C", intersectionOf(a.table, c.table),
                              "SELECT " + hexed(columnsOf("A", allOf(a.table))) +
                                  " FROM A WHERE EXISTS (SELECT 1 FROM C" + same + ") ORDER BY A.rowid;"});
        }
        // Division: ORDER BY the first rowid of each quotient row.
        if (!divisorNames.empty()) {
            const Table expected = divisionOf(a.table, d.table);
            std::vector<size_t> quotient;
            for (size_t i = 0; i < namesA.size(); ++i) {
                if (std::find(divisorNames.begin(), divisorNames.end(), namesA[i]) == divisorNames.end()) {
                    quotient.push_back(i);
                }
            }
            std::string sql;
            if (!quotient.empty()) {
                std::string inner = "SELECT 1 FROM A AS y WHERE 1";
                for (const size_t q : quotient) inner += " AND y.c" + std::to_string(q) + " = x.c" + std::to_string(q);
                for (size_t j = 0; j < divisorColumns.size(); ++j) {
                    inner += " AND y.c" + std::to_string(divisorColumns[j]) + " = D.c" + std::to_string(j);
                }
                const Words groupList = columnsOf("x", quotient);
                std::string groupBy;
                for (const std::string& column : groupList) groupBy += (groupBy.empty() ? "" : ", ") + column;
                sql = "SELECT " + hexed(groupList) +
                      " FROM A AS x WHERE NOT EXISTS (SELECT 1 FROM D WHERE NOT EXISTS (" + inner + ")) GROUP BY " +
                      groupBy + " ORDER BY min(x.rowid);";
            }
            checks.push_back({"A / D", expected, sql});
        }
        // Distinct: ORDER BY the first rowid of each row.
        {
            std::string groupBy;
            for (const std::string& column : columnsOf("A", allOf(a.table)))
                groupBy += (groupBy.empty() ? "" : ", ") + column;
            checks.push_back({random.below(2) == 0 ? "distinct A" : "DISTINCT A", distinctOf(a.table),
                              "SELECT " + hexed(columnsOf("A", allOf(a.table))) + " FROM A GROUP BY " + groupBy +
                                  " ORDER BY min(A.rowid);"});
        }
        // Sort on one or two keys: ORDER BY the keys, then rowid.
        {
            std::vector<PlainKey> keys;
            std::string list;
            std::string orderBy;
            const size_t count = 1 + random.below(2);
            for (size_t k = 0; k < count; ++k) {
                const size_t column = random.below(namesA.size());
                const size_t first = firstNamed(namesA, namesA[column]);
                const bool descending = random.below(2) == 0;
                keys.push_back({first, descending});
                list +=
                    (k == 0 ? "" : " , ") + namesA[column] + (descending ? (random.below(2) ? " desc" : " DESC") : "");
                const std::string x = "A.c" + std::to_string(first);
                const std::string way = descending ? " DESC" : "";
                if (a.integer[first]) {
                    orderBy += "(NOT " + isIntegerKey(x) + ")" + way + ", CASE WHEN " + isIntegerKey(x) +
                               " THEN CAST(" + x + " AS INTEGER) END" + way + ", CASE WHEN " + isIntegerKey(x) +
                               " THEN NULL ELSE " + x + " END" + way + ", ";
                } else {
                    orderBy += x + way + ", ";
                }
            }
            checks.push_back(
                {"sort ( " + list + " ) A", sortOf(a, keys),
                 "SELECT " + hexed(columnsOf("A", allOf(a.table))) + " FROM A ORDER BY " + orderBy + "A.rowid;"});
        }
        // Group with every aggregate: ORDER BY the first rowid of each group.
        {
            const Words& names = g.table.names;
            std::vector<size_t> columns;
            std::string list;
            for (size_t i = 0; i + 1 < names.size(); ++i) {
                if (firstNamed(names, names[i]) != i || random.below(3) == 0) continue;
                columns.push_back(i);
                list += (list.empty() ? "" : " , ") + names[i];
            }
            const size_t v = names.size() - 1;
            const std::string value = "CAST(G.c" + std::to_string(v) + " AS INTEGER)";
            Words select = columnsOf("G", columns);
            std::string groupBy;
            for (const std::string& column : select) groupBy += (groupBy.empty() ? "" : ", ") + column;
            select.push_back("count(*)");
            select.push_back("coalesce(sum(" + value + "), 0)");
            select.push_back("coalesce(min(" + value + "), '')");
            select.push_back("coalesce(max(" + value + "), '')");
            select.push_back("CASE WHEN count(*) = 0 THEN '' ELSE rtrim(rtrim(printf('%.6f', avg(" + value +
                             ")), '0'), '.') END");
            const std::string sql = "SELECT " + hexed(select) + " FROM G" +
                                    (columns.empty() ? ";" : " GROUP BY " + groupBy + " ORDER BY min(G.rowid);");
            checks.push_back(
                {"group ( " + list + " ) ( count -> n , sum v -> s , MIN v -> lo , max v -> hi , avg v -> m ) G",
                 groupOf(g.table, columns, v), sql});
        }
        // Group on the integers themselves (hashed by value when all are
        // written canonically, as "007" is not), and a natural join on
        // them: ORDER BY the first rowid of each group; G.rowid, H.rowid.
        {
            const size_t v = g.table.names.size() - 1;
            const std::string value = "CAST(G.c" + std::to_string(v) + " AS INTEGER)";
            Table expected = groupOf(g.table, {v}, v);
            expected.names.front() = "v";
            checks.push_back(
                {"group ( v ) ( count -> n , sum v -> s , min v -> lo , max v -> hi , avg v -> m ) G", expected,
                 "SELECT " +
                     hexed({"G.c" + std::to_string(v), "count(*)", "sum(" + value + ")", "min(" + value + ")",
                            "max(" + value + ")", "rtrim(rtrim(printf('%.6f', avg(" + value + ")), '0'), '.')"}) +
                     " FROM G GROUP BY G.c" + std::to_string(v) + " ORDER BY min(G.rowid);"});
            // Sort on the integers: mostly written canonically ("007" is not).
            const bool descending = random.below(2) == 0;
            const std::string x = "G.c" + std::to_string(v);
            const std::string way = descending ? " DESC" : "";
            checks.push_back({std::string("sort ( v") + (descending ? " desc" : "") + " ) G",
                              sortOf(g, {{v, descending}}),
                              "SELECT " + hexed(columnsOf("G", allOf(g.table))) + " FROM G ORDER BY CAST(" + x +
                                  " AS INTEGER)" + way + ", G.rowid;"});
            Typed h{{{"v", "w"}, {}}, {true, false}};
            for (size_t r = 0; r < 6; ++r) h.table.rows.push_back({random.integerCell(), random.cell()});
            engine.createTable(relationOf("H", h));
            if (sqlite) script += createSql("H", h.table);
            Table hv{{"v"}, {}};
            for (const Row& row : g.table.rows) hv.rows.push_back({row[v]});
            Table joined = naturalJoinOf(hv, h.table);
            checks.push_back({"project ( v ) G join H", joined,
                              "SELECT hex(G.c" + std::to_string(v) + "), hex(H.c1) FROM G JOIN H ON G.c" +
                                  std::to_string(v) + " = H.c0 ORDER BY G.rowid, H.rowid;"});
            checks.push_back({"project ( v ) G semijoin H", semiJoinOf(hv, h.table, false),
                              "SELECT hex(G.c" + std::to_string(v) +
                                  ") FROM G WHERE EXISTS (SELECT 1 FROM H WHERE H.c0 = G.c" + std::to_string(v) +
                                  ") ORDER BY G.rowid;"});
        }
        // Partial rename of the first column of a name (maybe qualified):
        // the rows as they are, ORDER BY rowid.
        {
            const size_t c = random.below(namesA.size());
            const size_t first = firstNamed(namesA, namesA[c]);
            Table expected = a.table;
            expected.names[first] = "z";
            const std::string old = random.below(2) == 0 ? namesA[c] : "A." + namesA[c];
            checks.push_back({"rename ( " + old + " -> z ) A", expected,
                              "SELECT " + hexed(columnsOf("A", allOf(a.table))) + " FROM A ORDER BY A.rowid;"});
        }
        // NOT in a selection: ORDER BY rowid.
        {
            PlainCondition negation;
            negation.kind = PlainCondition::Kind::negation;
            negation.parts.push_back(randomCondition(random, {{"A", namesA, 0}}, random.below(2) == 0));
            checks.push_back({"select ( " + wordsOf(negation, seed) + " ) A", selectionOf(a.table, negation),
                              "SELECT " + hexed(columnsOf("A", allOf(a.table))) + " FROM A WHERE " + sqlOf(negation) +
                                  " ORDER BY A.rowid;"});
        }

        const std::string tables = "seed " + std::to_string(seed) + "\nA:\n" + ::testing::PrintToString(a.table) +
                                   "B:\n" + ::testing::PrintToString(b.table) + "C:\n" +
                                   ::testing::PrintToString(c.table) + "D:\n" + ::testing::PrintToString(d.table) +
                                   "G:\n" + ::testing::PrintToString(g.table);
        for (const Check& check : checks) {
            std::string output;
            const Table got = runQuery(engine, check.query, output);
            EXPECT_EQ(got, check.expected) << check.query << '\n' << output << tables;
            if (sqlite && !check.sql.empty()) {
                script += "SELECT '#';\n" + check.sql + "\n";
                sqlChecks.emplace_back(seed, check);
            }
        }
    }
    // The random tables are no empty test: most queries of every kind give rows.
    std::map<std::string, std::pair<size_t, size_t>> withRows;  // kind: (with rows, all)
    for (const auto& [seed, check] : sqlChecks) {
        (void)seed;
        const size_t space = check.query.find(' ');
        const std::string word = check.query.substr(0, space);
        const std::string kind =
            word == "A" ? check.query.substr(space + 1, check.query.find(' ', space + 1) - space - 1) : word;
        withRows[kind].first += check.expected.rows.empty() ? 0 : 1;
        withRows[kind].second += 1;
    }
    for (const auto& [kind, counts] : withRows)
        EXPECT_GE(counts.first * 4, counts.second) << kind << " seldom gives rows";
    if (!sqlite) GTEST_SKIP() << "sqlite3 is not installed: the nested-loop check ran alone";
    const std::vector<std::vector<Row>> results = runSqlite(script, sqlChecks.size());
    for (size_t i = 0; i < sqlChecks.size() && i < results.size(); ++i) {
        const auto& [seed, check] = sqlChecks[i];
        EXPECT_EQ(results[i], check.expected.rows) << "seed " << seed << ": " << check.query << "\n"
                                                   << check.sql << "\nexpected:\n"
                                                   << check.expected;
    }
}

}  // namespace

namespace {

// A sort on integers whose range fits 32 bits packs each key with its row
// in 8 bytes; a wider range keeps them apart. Both must order by value and
// keep tied rows in their order, ascending and descending.
TEST(IntegerSort, OrdersByValueAndKeepsTiesInOrderOverEveryRange) {
    struct Case {
        const char* name;
        Words keys;
    };
    const std::vector<Case> cases = {
        {"Narrow", {"7", "-5", "3", "-5", "0", "7"}},
        {"Wide", {"4000000000000", "-5", "9223372036854775807", "-5", "-9223372036854775808", "4000000000000"}},
    };
    for (const Case& c : cases) {
        Typed typed{{{"k", "n"}, {}}, {true, false}};
        for (size_t i = 0; i < c.keys.size(); ++i) typed.table.rows.push_back({c.keys[i], std::to_string(i)});
        DBEngine engine;
        engine.createTable(relationOf("W", typed));
        for (const bool descending : {false, true}) {
            Table expected = typed.table;
            std::stable_sort(expected.rows.begin(), expected.rows.end(), [&](const Row& x, const Row& y) {
                const int64_t a = std::stoll(x[0]);
                const int64_t b = std::stoll(y[0]);
                return descending ? a > b : a < b;
            });
            std::string output;
            const Table sorted = runQuery(engine, descending ? "sort ( k desc ) W" : "sort ( k ) W", output);
            EXPECT_EQ(sorted.rows, expected.rows) << c.name << (descending ? " desc" : "") << output;
        }
    }
}

// A sort on one text column orders rows by their cells' first eight bytes
// and compares the cells themselves only where those are equal: cells
// that share a long prefix, bytes above 0x7f (unsigned) and a cell that is
// another's start must still order as their bytes do, ties keeping their
// rows' order, each way round.
TEST(TextSort, OrdersByEveryByteAndKeepsTiesInOrder) {
    const Words cells = {"prefix12-b", "prefix12-a", "prefix12", "prefix12\xff", "",           "prefix12-a",
                         "Prefix12",   "\xc3\xa9",   "prefix1",  "prefix12-a0",  "prefix12-b", ""};
    Typed typed{{{"t", "n"}, {}}, {false, false}};
    for (size_t i = 0; i < cells.size(); ++i) typed.table.rows.push_back({cells[i], std::to_string(i)});
    DBEngine engine;
    engine.createTable(relationOf("W", typed));
    for (const bool descending : {false, true}) {
        Table expected = typed.table;
        std::stable_sort(expected.rows.begin(), expected.rows.end(),
                         [&](const Row& x, const Row& y) { return descending ? y[0] < x[0] : x[0] < y[0]; });
        std::string output;
        const Table sorted = runQuery(engine, descending ? "sort ( t desc ) W" : "sort ( t ) W", output);
        EXPECT_EQ(sorted.rows, expected.rows) << (descending ? "desc" : "") << output;
    }
}

// A sort on a column of text over many rows deals them into buckets cut
// at sampled keys and sorts each bucket, or a bucket of nearly every row
// on all the threads; each way must give std::stable_sort's order on the
// bytes, ties in row order, on any thread count. The cells share a
// beginning (which the keys leave out), differ only past their eighth
// byte, hold bytes above 0x7f and zero bytes that a key's padding could
// confuse with a shorter cell, and repeat.
struct ManyTextsCase {
    const char* name;
    std::string (*cell)(std::mt19937& random, size_t row);
};

const ManyTextsCase kManyTextsCases[] = {
    {"CodesWrittenAlike", [](std::mt19937& random, size_t) { return "item-" + std::to_string(random() % 150000); }},
    {"AlikeInTheirFirstEightBytes",
     [](std::mt19937& random, size_t) {
         return "abcdefgh" + std::to_string(random() % 1000) + (random() % 2 != 0 ? "\xff" : "");
     }},
    {"ZeroAndHighBytesOfEveryLength",
     [](std::mt19937& random, size_t) {
         static constexpr char kBytes[] = {'\0', 'a', '\x7f', '\x80', '\xff'};
         std::string cell(random() % 11, 'a');
         for (char& c : cell) c = kBytes[random() % sizeof(kBytes)];
         return cell;
     }},
    {"NearlyEveryRowOneText",
     [](std::mt19937&, size_t row) { return row % 1000 == 7 ? "b" + std::to_string(row) : std::string("same"); }},
};

TEST(TextSort, ManyRowsOrderAsStableSortDoesOnEveryThreadCount) {
    constexpr size_t kRows = 200000;
    ThreadPool three(3);
    ThreadPool eight(8);
    for (const ManyTextsCase& c : kManyTextsCases) {
        std::mt19937 random(11);
        std::vector<std::string> cells(kRows);
        Relation table("W", {Attribute("t", "VARCHAR", false, 0), Attribute("n", "INTEGER", false, 0)});
        for (size_t i = 0; i < kRows; ++i) {
            cells[i] = c.cell(random, i);
            table.appendRow(std::vector<std::string_view>{cells[i], std::to_string(i)});
        }
        for (const bool descending : {false, true}) {
            std::vector<size_t> expected(kRows);
            for (size_t i = 0; i < kRows; ++i) expected[i] = i;
            std::stable_sort(expected.begin(), expected.end(), [&](size_t x, size_t y) {
                return descending ? cells[y] < cells[x] : cells[x] < cells[y];
            });
            for (ThreadPool* pool : {static_cast<ThreadPool*>(nullptr), &three, &eight}) {
                SCOPED_TRACE(std::string(c.name) + (descending ? ", descending" : "") + ", " +
                             std::to_string(pool == nullptr ? 1 : pool->threads()) + " threads");
                const Relation sorted = sortRows(table, {SortKey{0, descending}}, nullptr, pool);
                ASSERT_EQ(sorted.tupleCount(), kRows);
                for (size_t p = 0; p < kRows; ++p) {
                    ASSERT_EQ(sorted.columns()[1].cell(static_cast<RowIndex>(p)), std::to_string(expected[p]))
                        << "position " << p;
                }
            }
        }
    }
}

// A selection from a stored cross product compares a column with a
// constant once per cell of the table it repeats, and integer columns by
// their values; each condition must pick the rows it picks from the same
// rows stored one by one, and an edit must change it as it changes them.
// The tables are large enough for the product to be read in several
// blocks, and their integer columns hold cells that are no canonical
// integers in one case.
struct ProductSelectionCase {
    const char* name;
    bool canonicalOnly;
};

class ProductSelection : public ::testing::TestWithParam<ProductSelectionCase> {};

TEST_P(ProductSelection, PicksTheRowsOfTheProductStoredRowByRow) {
    const auto table = [&](const std::string& name, const std::string& number, const std::string& text) {
        Typed typed{{{number, text}, {}}, {true, false}};
        for (int i = 0; i < 300; ++i) {
            std::string value = std::to_string(i % 97 - 20);
            if (!GetParam().canonicalOnly && i % 50 == 7) value = i % 100 == 7 ? "007" : "x";
            typed.table.rows.push_back({value, text + std::to_string(i % 13)});
        }
        return relationOf(name, typed);
    };
    DBEngine engine;
    engine.createTable(table("T", "a", "s"));
    engine.createTable(table("U", "b", "t"));
    std::string output;
    ASSERT_FALSE(runQuery(engine, "T * U", output).names.empty()) << output;
    const Relation* product = engine.findTable("R");
    ASSERT_NE(product, nullptr);
    ASSERT_GT(product->tupleCount(), RowIndex{65536});
    // The same rows, each cell stored in pages.
    std::vector<Attribute> stored;
    for (const Attribute& column : product->columns()) {
        Attribute copy(column.getName(), column.getType(), column.isKey(), column.getDeclaredSize());
        for (RowIndex r = 0; r < column.getSize(); ++r) copy.addCell(column.cell(r));
        stored.push_back(std::move(copy));
    }
    engine.createTable(Relation("P", product->getAttributes()));
    engine.createTable(Relation("Q", std::move(stored)));
    for (const char* condition :
         {"a > 15", "15 < a", "a == 7", "7 = b", "a != -3", "a >= b", "a == b", "s == \"s7\"", "\"t3\" > t", "s != t",
          "NOT ( b <= 40 )", "a == 7 AND t == \"t2\"", "a < 0 OR b > 70", "a == \"x\""}) {
        const std::string query = std::string("select ( ") + condition + " ) ";
        const Table fromProduct = runQuery(engine, query + "P", output);
        const Table fromStored = runQuery(engine, query + "Q", output);
        EXPECT_EQ(fromProduct.rows, fromStored.rows) << condition;
        EXPECT_FALSE(fromStored.names.empty()) << condition << ": " << output;
    }
    // Editing the product writes its cells out: each edit must leave it
    // equal to its copy under the same edit.
    for (const char* edit : {"UPDATE * SET ( s = \"z\" ) WHERE ( a < 3 ) ;", "DELETE FROM * WHERE ( b > 50 ) ;",
                             "UPDATE * SET ( b = 1 , t = \"q\" ) WHERE ( s == \"z\" ) ;"}) {
        for (const char* name : {"P", "Q"}) {
            std::string statement = edit;
            statement.replace(statement.find('*'), 1, name);
            std::vector<std::string> words = tokenize(statement);
            const std::string command = words.front();
            words.erase(words.begin());
            std::ostringstream out;
            const Status status =
                command == "UPDATE" ? applyUpdate(words, engine, out) : applyDelete(words, engine, out);
            EXPECT_TRUE(status.ok()) << statement << ": " << out.str();
        }
        EXPECT_EQ(tableOf(*engine.findTable("P")).rows, tableOf(*engine.findTable("Q")).rows) << edit;
    }
    EXPECT_LT(engine.findTable("P")->tupleCount(), RowIndex{90000});  // the edits took effect
}

INSTANTIATE_TEST_SUITE_P(Cells, ProductSelection,
                         ::testing::Values(ProductSelectionCase{"CanonicalIntegers", true},
                                           ProductSelectionCase{"SomeIntegersNotCanonical", false}),
                         [](const ::testing::TestParamInfo<ProductSelectionCase>& info) {
                             return std::string(info.param.name);
                         });

// An intersection on one thread whose second table's row set outgrows the
// cache fills the set a stretch of its slots at a time, the rows dealt out
// by their hashes first: the rows kept must be those a plain set of the
// second table's rows keeps, in the first table's order with its repeats.
// The second table holds its rows scattered, with repeats, and rows that
// differ from a first-table row in one column only.
struct LargeIntersectionCase {
    const char* name;
    size_t secondRows;  // its set's slots: 16 bytes a row
};

class LargeIntersection : public ::testing::TestWithParam<LargeIntersectionCase> {};

TEST_P(LargeIntersection, KeepsTheRowsAPlainSetKeeps) {
    const LargeIntersectionCase& c = GetParam();
    const auto rowOf = [](size_t i) { return std::make_pair(std::to_string(i), "n" + std::to_string(i % 1000)); };
    Relation first("A", {Attribute("k", "INTEGER", false, 0), Attribute("name", "VARCHAR", false, 0)});
    for (size_t i = 0; i < c.secondRows; ++i) {
        const auto [k, name] = rowOf(i % 7 == 0 ? i / 7 : i);  // some rows twice
        first.appendRow(std::vector<std::string_view>{k, name});
    }
    Relation second("B", {Attribute("k", "INTEGER", false, 0), Attribute("name", "VARCHAR", false, 0)});
    std::unordered_set<std::string> held;
    std::mt19937 random(5);
    for (size_t n = 0; n < c.secondRows; ++n) {
        const size_t i = c.secondRows / 2 + random() % c.secondRows;
        auto [k, name] = rowOf(i);
        if (n % 5 == 0) name += "x";  // alike in the key only
        second.appendRow(std::vector<std::string_view>{k, name});
        held.insert(k + '|' + name);
    }
    const Relation kept = intersect(first, second);
    std::vector<std::string> expected;
    for (RowIndex r = 0; r < first.tupleCount(); ++r) {
        const std::string row = first[0].cellOrEmpty(r) + '|' + first[1].cellOrEmpty(r);
        if (held.count(row) != 0) expected.push_back(row);
    }
    ASSERT_EQ(kept.tupleCount(), expected.size());
    for (RowIndex r = 0; r < kept.tupleCount(); ++r) {
        ASSERT_EQ(kept[0].cellOrEmpty(r) + '|' + kept[1].cellOrEmpty(r), expected[r]) << r;
    }
}

INSTANTIATE_TEST_SUITE_P(SecondTables, LargeIntersection,
                         ::testing::Values(LargeIntersectionCase{"SetInTheCache", 200000},
                                           LargeIntersectionCase{"SetPastTheCache", 1300000}),
                         [](const ::testing::TestParamInfo<LargeIntersectionCase>& info) {
                             return std::string(info.param.name);
                         });

// A join on an INTEGER key whose values span more than the cache holds a
// ref each for builds its index by value a stretch of the values at a time,
// the right rows dealt out by their keys first: each left row must pair
// with the right rows of its key, ascending, as a plain index pairs them.
// The right keys repeat (a chain a key), some left keys fall outside the
// right's range.
TEST(LargeIntegerJoin, PairsEachLeftRowWithItsKeysRightRowsInOrder) {
    constexpr size_t kRightRows = 2200000;  // keys over some 4.3M values: 17 MB of refs
    constexpr size_t kLeftRows = 200000;
    std::mt19937 random(3);
    std::vector<int64_t> rightKeys(kRightRows);
    std::map<int64_t, std::vector<size_t>> rightRowsOf;
    Relation right("B", {Attribute("k", "INTEGER", false, 0), Attribute("r", "VARCHAR", false, 0)});
    for (size_t j = 0; j < kRightRows; ++j) {
        rightKeys[j] = j % 3 == 0 ? rightKeys[random() % (j + 1)] : static_cast<int64_t>(random() % 4300000);
        rightRowsOf[rightKeys[j]].push_back(j);
        right.appendRow(std::vector<std::string_view>{std::to_string(rightKeys[j]), std::to_string(j)});
    }
    Relation left("A", {Attribute("k", "INTEGER", false, 0), Attribute("l", "VARCHAR", false, 0)});
    std::vector<std::string> expected;
    for (size_t i = 0; i < kLeftRows; ++i) {
        const auto key = static_cast<int64_t>(random() % 4400000) - 10;
        left.appendRow(std::vector<std::string_view>{std::to_string(key), std::to_string(i)});
        const auto found = rightRowsOf.find(key);
        if (found == rightRowsOf.end()) continue;
        for (const size_t j : found->second)
            expected.push_back(std::to_string(key) + '|' + std::to_string(i) + '|' + std::to_string(j));
    }
    Relation joined("R");
    ASSERT_TRUE(naturalJoin(left, right, joinColumns({"k", "l"}, {"k", "r"}), &joined).ok());
    ASSERT_EQ(joined.tupleCount(), expected.size());
    for (RowIndex r = 0; r < joined.tupleCount(); ++r) {
        ASSERT_EQ(joined[0].cellOrEmpty(r) + '|' + joined[1].cellOrEmpty(r) + '|' + joined[2].cellOrEmpty(r),
                  expected[r])
            << r;
    }
}

// A gather of many rows reads a source too large for the cache a source
// page at a time (CellStore::gatherByPage) and a smaller one where each row
// lies (gatherByRow); each must give the cells a plain gather gives, rows
// past the end as empty text, repeats and all, also appended after cells
// the store holds. Cells of every length up to 40 bytes, so that each way
// of copying a short text is taken; many rows of cells whose pages hold
// about 64 KiB of text, so that the result's parts span several pages, the
// last part is cut short, and pages take 16-bit offsets or 32-bit ones by
// a few bytes.
struct GatherCase {
    const char* name;
    size_t sourceCells;
    size_t longest;
    bool sorted;
    size_t rows = 150000;
};

class ScatteredGather : public ::testing::TestWithParam<GatherCase> {};

TEST_P(ScatteredGather, GivesTheCellsOfEveryRowInOrder) {
    const GatherCase& c = GetParam();
    std::mt19937 random(7);
    dbms::CellStore source;
    std::vector<std::string> plain;
    for (size_t i = 0; i < c.sourceCells; ++i) {
        std::string cell(random() % (c.longest + 1), static_cast<char>('a' + i % 26));
        if (i % 7 == 0) cell += std::to_string(i);
        source.push_back(cell);
        plain.push_back(cell);
    }
    std::vector<dbms::RowIndex> rows;
    for (size_t i = 0; i < c.rows; ++i) rows.push_back(static_cast<dbms::RowIndex>(random() % (c.sourceCells + 100)));
    if (c.sorted) std::sort(rows.begin(), rows.end());
    for (const bool prefilled : {false, true}) {
        dbms::CellStore gathered;
        if (prefilled) gathered.push_back("before");
        gathered.appendAt(source, rows);
        ASSERT_EQ(gathered.size(), rows.size() + (prefilled ? 1 : 0));
        if (prefilled) {
            EXPECT_EQ(gathered[0], "before");
        }
        const size_t offset = prefilled ? 1 : 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string expected = rows[i] < plain.size() ? plain[rows[i]] : std::string();
            ASSERT_EQ(gathered[i + offset], expected) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ScatteredGather,
                         ::testing::Values(GatherCase{"SmallSourceScatteredRows", 200000, 20, false},
                                           GatherCase{"SmallSourceRowsInOrder", 200000, 20, true},
                                           GatherCase{"LargeSourceScatteredRows", 600000, 60, false},
                                           GatherCase{"LargeSourceManyRowsPagesNearTheOffsetWidth", 1500000, 30, false,
                                                      1234567}),
                         [](const ::testing::TestParamInfo<GatherCase>& info) { return std::string(info.param.name); });

}  // namespace
