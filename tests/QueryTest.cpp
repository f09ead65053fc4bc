// Query evaluation: each operator of the query language against a
// straightforward nested-loop computation of its definition on random small
// tables, the query errors, the comparison rules, and UPDATE and DELETE.
#include <dbms/Condition.h>
#include <dbms/Integer.h>
#include <dbms/Parser.h>
#include <dbms/Query.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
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

Relation relationOf(const std::string& name, const Table& table) {
    // Turns the model's rows into the engine's columns. Every column is VARCHAR, even where its
    // cells look like integers, so the tests depend on how the engine reads a cell's text, not on
    // the column type.
    std::vector<Attribute> columns;
    for (size_t c = 0; c < table.names.size(); ++c) {
        Attribute column(table.names[c], "VARCHAR", false, 20);
        // Row r supplies cell r of each column, so each row must be at least as wide as the list
        // of names.
        for (const Row& row : table.rows) column.addCell(row[c]);
        columns.push_back(std::move(column));
    }
    return Relation(name, std::move(columns));
}

// --------------------------------------------------- the definitions, plainly

bool contains(const std::vector<Row>& rows, const Row& row) {
    for (const Row& other : rows) {
        if (other == row) return true;
    }
    return false;
}

// Keeps all of a, repeats included, then appends the rows of b that the result lacks. With rows 1,
// 1 in a and 2, 2, 1 in b the result is 1, 1, 2. Row order matters because tables are compared
// exactly.
Table unionOf(const Table& a, const Table& b) {
    Table result = a;
    for (const Row& row : b.rows) {
        // The search covers the growing result, not just a, so a row that b repeats is added once.
        if (!contains(result.rows, row)) result.rows.push_back(row);
    }
    return result;
}

// One match in b drops every copy of that row from a, while repeats of the other rows stay. The
// operation does not cancel copies one for one.
Table differenceOf(const Table& a, const Table& b) {
    Table result{a.names, {}};
    for (const Row& row : a.rows) {
        if (!contains(b.rows, row)) result.rows.push_back(row);
    }
    return result;
}

// The left row varies slowest: rows 1, 2 against x, y give 1x, 1y, 2x, 2y. Column names are joined
// as they are, so a name found on both sides appears twice in the result.
Table productOf(const Table& a, const Table& b) {
    Table result{a.names, {}};
    result.names.insert(result.names.end(), b.names.begin(), b.names.end());
    for (const Row& x : a.rows) {
        for (const Row& y : b.rows) {
            Row row = x;
            row.insert(row.end(), y.begin(), y.end());
            result.rows.push_back(row);
        }
    }
    return result;
}

// Columns come out in the order of the requested names, and rows that become equal are not merged.
// A table with columns a, b, a projected on a, b yields columns 0, 2, 1.
Table projectionOf(const Table& a, const Words& names) {
    Table result;
    std::vector<size_t> picked;
    for (const std::string& name : names) {
        for (size_t c = 0; c < a.names.size(); ++c) {
            // The scan goes on after a match, so a name that several columns share picks all of
            // them. A name that matches nothing adds no column.
            if (a.names[c] == name) picked.push_back(c);
        }
    }
    for (const size_t c : picked) result.names.push_back(a.names[c]);
    for (const Row& row : a.rows) {
        Row projected;
        for (const size_t c : picked) projected.push_back(row[c]);
        result.rows.push_back(projected);
    }
    return result;
}

// A comparison operand as the reference reads it: a column index, or a
// literal with the text it stands for and whether it may be an integer.
struct PlainOperand {
    // When this is set, the operand's value comes from the row at that index and the text below is
    // not used.
    std::optional<size_t> column;
    std::string text;
    // A quoted literal is compared as text even when it spells a number, which also forces text
    // comparison on the other side.
    bool quoted = false;
};

// Reduces both operands to an order of -1, 0 or 1 and then reads the operator from it. The
// comparison is numeric only if both sides are integers: 10 > 9 holds as numbers, but against a
// quoted "9" the text 10 sorts first because '1' is below '9'.
bool plainHolds(const std::string& op, const PlainOperand& left, const PlainOperand& right, const Row& row) {
    const std::string a = left.column ? row[*left.column] : left.text;
    const std::string b = right.column ? row[*right.column] : right.text;
    // A column operand is never marked quoted, so a cell such as 007 takes part as the integer 7.
    const std::optional<int64_t> x = left.quoted ? std::nullopt : plainInteger(a);
    const std::optional<int64_t> y = right.quoted ? std::nullopt : plainInteger(b);
    int order = 0;
    if (x && y) {
        // Both values are present in this branch, so the fallback 0 is never used.
        const int64_t xv = x.value_or(0);
        const int64_t yv = y.value_or(0);
        order = xv < yv ? -1 : (xv > yv ? 1 : 0);
    } else {
        // Bytes are compared unsigned because plain char may be signed, which would sort a byte
        // such as 0xC3 before the ASCII letters instead of after them.
        for (size_t i = 0; order == 0 && i < std::min(a.size(), b.size()); ++i) {
            const auto p = static_cast<unsigned char>(a[i]);
            const auto q = static_cast<unsigned char>(b[i]);
            order = p < q ? -1 : (p > q ? 1 : 0);
        }
        // With no difference in the common prefix the shorter text comes first, so as text 1 is
        // below 10.
        if (order == 0) order = a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    if (op == "=" || op == "==") return order == 0;
    if (op == "!=") return order != 0;
    if (op == "<") return order < 0;
    if (op == ">") return order > 0;
    if (op == "<=") return order <= 0;
    // What remains is ">=". An operator not listed above would be treated as ">=" too, so a new
    // one needs its own line.
    return order >= 0;
}

Table selectionOf(const Table& a, const std::string& op, const PlainOperand& left, const PlainOperand& right) {
    Table result{a.names, {}};
    for (const Row& row : a.rows) {
        if (plainHolds(op, left, right, row)) result.rows.push_back(row);
    }
    return result;
}

// --------------------------------------------------------------- helpers

// Runs the query on the engine; its output, and the table it stored as R.
struct Outcome {
    bool ok = false;
    std::string output;
    Table result;
};

// Runs one statement and reads back whichever table is called R afterwards. If a query fails, an R
// stored by an earlier query on the same engine can still be there, so the result alone does not
// prove success.
Outcome runQuery(DBEngine& engine, const std::string& line) {
    Outcome outcome;
    std::ostringstream out;
    outcome.ok = dbms::evaluateQuery(tokenize(line), engine, out).ok();
    outcome.output = out.str();
    if (const Relation* r = engine.findTable("R")) outcome.result = tableOf(*r);
    return outcome;
}

std::string repeated(const std::string& text, size_t count) {
    std::string result;
    for (size_t i = 0; i < count; ++i) result += text;
    return result;
}

// Source of repeatable random input: all draws come from one seeded generator, so a failing seed
// can be run again. Adding, removing or reordering a draw changes everything drawn after it for
// that seed.
class RandomTables {
public:
    explicit RandomTables(uint32_t seed) : random(seed) {}

    // The bound must be at least 1, because 0 - 1 wraps round to the largest size_t. Callers with
    // a possibly empty list check for that first.
    size_t below(size_t bound) { return std::uniform_int_distribution<size_t>(0, bound - 1)(random); }

    // A few cells, so that rows repeat; integers, texts and their mixtures.
    std::string cell() {
        // The list mixes integers, one of them with leading zeros, with texts that only resemble
        // numbers, such as +5 and 1e3, and a two-byte UTF-8 letter whose bytes lie above ASCII.
        static const Words cells = {"0", "1", "2", "-1", "007", "10", "x", "y", "", "+5", "1e3", "\xC3\xA9"};
        return cells[below(cells.size())];
    }

    Words names(size_t count) {
        // The name a fills two of the four places, so tables with repeated column names are common
        // and name lookup is tested on them.
        static const Words pool = {"a", "b", "c", "a"};
        Words chosen;
        for (size_t i = 0; i < count; ++i) chosen.push_back(pool[below(pool.size())]);
        return chosen;
    }

    Table table(const Words& names) {
        Table table{names, {}};
        // A table without columns gets no rows, since a relation is built from column cells alone
        // and could not carry rows without cells.
        const size_t rows = names.empty() ? 0 : below(6);
        for (size_t r = 0; r < rows; ++r) {
            Row row;
            for (size_t c = 0; c < names.size(); ++c) row.push_back(cell());
            table.rows.push_back(row);
        }
        // Copy some rows, so that repeats and shared rows occur.
        if (!table.rows.empty() && below(2) == 0) table.rows.push_back(table.rows[below(table.rows.size())]);
        return table;
    }

private:
    std::mt19937 random;
};

// An operand word for the query and its reading for the reference.
std::pair<std::string, PlainOperand> randomOperand(RandomTables& random, const Words& columns) {
    // Kind 0 is a column, 1 an integer and 2 a quoted text. Without columns the draw is 1 + (0 or
    // 1), so a column is never chosen.
    const size_t kind = columns.empty() ? 1 + random.below(2) : random.below(3);
    if (kind == 0) {
        const size_t c = random.below(columns.size());
        // A repeated name means its first column. With columns b, a, a and c = 2, the loop stops
        // at 1, and that is the index the reference reads.
        size_t first = 0;
        while (columns[first] != columns[c]) ++first;
        return {columns[c], PlainOperand{first, "", false}};
    }
    if (kind == 1) {
        // The last value is the largest signed 64-bit integer, so the upper edge of the range
        // takes part in comparisons.
        static const Words integers = {"0", "1", "-1", "007", "10", "9223372036854775807"};
        const std::string word = integers[random.below(integers.size())];
        return {word, PlainOperand{std::nullopt, word, false}};
    }
    // None of the cell texts contains a quote character, so wrapping the text in quotes is enough
    // to make it one word of the query.
    std::string text = random.cell();
    return {'"' + text + '"', PlainOperand{std::nullopt, text, true}};
}

// --------------------------------------------------------- reference check

TEST(QueryReference, EveryOperatorMatchesItsDefinitionOnRandomTables) {
    const Words comparators = {"=", "==", "!=", "<", ">", "<=", ">="};
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        RandomTables random(seed);
        // A and B share these names, which keeps union and difference valid for every seed. C
        // draws its own names and is used only in products.
        const Words names = random.names(random.below(4));
        const Table a = random.table(names);
        const Table b = random.table(names);
        const Table c = random.table(random.names(random.below(3)));
        // A fresh engine for each seed means that no R, and no replaced A, is carried over from
        // the seed before.
        DBEngine engine;
        engine.createTable(relationOf("A", a));
        engine.createTable(relationOf("B", b));
        engine.createTable(relationOf("C", c));
        SCOPED_TRACE("seed " + std::to_string(seed) + "\nA:\n" + ::testing::PrintToString(a) + "B:\n" +
                     ::testing::PrintToString(b) + "C:\n" + ::testing::PrintToString(c));

        EXPECT_EQ(runQuery(engine, "R <- A + B ;").result, unionOf(a, b));
        EXPECT_EQ(runQuery(engine, "R <- A - B ;").result, differenceOf(a, b));
        EXPECT_EQ(runQuery(engine, "R <- A * C ;").result, productOf(a, c));
        // The right side of "-" has the columns of A plus twice those of C, so it fits the left
        // side only when C has none. With 2 columns in A and 1 in C it is 4 against 2, and the
        // query must fail.
        EXPECT_EQ(runQuery(engine, "R <- A + B - A * C * C ;").ok, c.names.empty());

        const auto [left, plainLeft] = randomOperand(random, names);
        const auto [right, plainRight] = randomOperand(random, names);
        const std::string op = comparators[random.below(comparators.size())];
        const Outcome selected = runQuery(engine, "R <- select ( " + left + " " + op + " " + right + " ) A ;");
        EXPECT_TRUE(selected.ok) << selected.output;
        EXPECT_EQ(selected.result, selectionOf(a, op, plainLeft, plainRight)) << left << op << right;

        if (!names.empty()) {
            // The two picks are independent, so the same column is sometimes listed twice.
            const Words listed = {names[random.below(names.size())], names[random.below(names.size())]};
            EXPECT_EQ(runQuery(engine, "R <- project ( " + listed[0] + " , " + listed[1] + " ) A ;").result,
                      projectionOf(a, listed));
            // New names count down, n3, n2, n1 for three columns. They are distinct even where the
            // old names repeat, and a rename that paired names with columns in the wrong order
            // would show.
            Words fresh;
            std::string list;
            for (size_t i = 0; i < names.size(); ++i) {
                fresh.push_back("n" + std::to_string(names.size() - i));
                list += (i == 0 ? "" : " , ") + fresh.back();
            }
            EXPECT_EQ(runQuery(engine, "R <- rename ( " + list + " ) A ;").result, (Table{fresh, a.rows}));
        }
        // Precedence and association: "*" binds tighter, "+" and "-" from the left.
        EXPECT_EQ(runQuery(engine, "R <- A - B + A ;").result, unionOf(differenceOf(a, b), a));
        // The union holds every row of A, so the parenthesised form always leaves no rows, while
        // the same operators read from the left end with all rows of A.
        EXPECT_EQ(runQuery(engine, "R <- A - ( B + A ) ;").result, differenceOf(a, unionOf(b, a)));
        // Subtracting a product from itself leaves no rows but keeps the joined column names.
        EXPECT_EQ(runQuery(engine, "R <- A * C - A * C ;").result, differenceOf(productOf(a, c), productOf(a, c)));
        // A query may replace a table it reads.
        EXPECT_EQ(runQuery(engine, "A <- A + B ;").ok, true);
        // This check has to stay last in the loop: A is no longer the table a once the query has
        // replaced it, and the checks above compare with a.
        EXPECT_EQ(tableOf(*engine.findTable("A")), unionOf(a, b));
    }
}

// Calls the engine's difference directly instead of through a query. Both copies of 1, x survive,
// 2, y goes, and the row 4, w that only the second table has plays no part.
TEST(EngineDifference, KeepsTheFirstTablesRowsAndRepeatsAndRefusesOtherColumns) {
    std::ostringstream out;
    // The engine writes its own messages to the stream it is given here, which lets the test read
    // the refusal text.
    DBEngine engine(out);
    const Table a{{"k", "v"}, {{"1", "x"}, {"2", "y"}, {"1", "x"}, {"3", "z"}}};
    const Table b{{"k", "v"}, {{"2", "y"}, {"4", "w"}}};
    EXPECT_EQ(tableOf(engine.difference(relationOf("A", a), relationOf("B", b))),
              (Table{{"k", "v"}, {{"1", "x"}, {"1", "x"}, {"3", "z"}}}));
    EXPECT_EQ(out.str(), "");
    // The same names in another order already count as incompatible, even with no rows. The first
    // relation then comes back whole.
    const Table other{{"v", "k"}, {}};
    EXPECT_EQ(tableOf(engine.difference(relationOf("A", a), relationOf("O", other))), a);
    EXPECT_EQ(out.str(), "Failure to diff: the relations are not union-compatible.\nreturning the first relation.\n");
}

// ---------------------------------------------------------------- storing

// Two tables named T, one without columns.
void addTables(DBEngine& engine) {
    engine.createTable(relationOf("T", Table{{"name", "legs"}, {{"Rex", "4"}, {"Tweety", "2"}, {"Nemo", "0"}}}));
    engine.createTable(relationOf("U", Table{{"name", "legs"}, {{"Rex", "4"}}}));
    // A second table of an existing name is added, not refused, so tests can tell whether a change
    // reaches the first T only.
    engine.createTable(relationOf("T", Table{{"other"}, {{"second T"}}}));
    engine.createTable(relationOf("N", Table{{}, {}}));
}

// Gives each test a new engine with the same four tables, and a way to copy their contents so that
// a test can prove nothing changed.
class QueryFixture : public ::testing::Test {
protected:
    void SetUp() override { addTables(engine); }

    // Copies columns and rows in catalogue order. Table names are not part of the copy, so tests
    // that care about them check getTableNames as well.
    std::vector<Table> catalogue() const {
        std::vector<Table> tables;
        for (const Relation& table : engine.getRelations()) tables.push_back(tableOf(table));
        return tables;
    }

    DBEngine engine;
};

// The order of the catalogue is part of the result: T is replaced at index 0, the later T at index
// 2 stays, and an unknown name goes to the end.
TEST_F(QueryFixture, ResultReplacesTheEarliestTableOfItsNameOrFollowsTheLast) {
    std::ostringstream out;
    ASSERT_TRUE(dbms::evaluateQuery(tokenize("T <- T - U ;"), engine, out).ok());
    EXPECT_EQ(engine.getTableNames(), (Words{"T", "U", "T", "N"}));
    EXPECT_EQ(tableOf(engine.getRelations()[0]), (Table{{"name", "legs"}, {{"Tweety", "2"}, {"Nemo", "0"}}}));
    EXPECT_EQ(tableOf(engine.getRelations()[2]), (Table{{"other"}, {{"second T"}}}));
    std::ostringstream shown;
    engine.getRelations()[0].display(shown);
    // The query's output must be exactly what display prints for the stored table, with nothing
    // before or after it.
    EXPECT_EQ(out.str(), shown.str());

    ASSERT_TRUE(dbms::evaluateQuery(tokenize("New <- N * N ;"), engine, out).ok());
    EXPECT_EQ(engine.getTableNames(), (Words{"T", "U", "T", "N", "New"}));
    EXPECT_EQ(tableOf(engine.getRelations()[4]), (Table{{}, {}}));
}

TEST_F(QueryFixture, TextAndIntegersCompareByTheirKinds) {
    engine.createTable(relationOf(
        "V",
        Table{{"v"}, {{"9"}, {"10"}, {"007"}, {"-3"}, {"+5"}, {"3.0"}, {"abc"}, {"\xFF"}, {"99999999999999999999"}}}));
    // Cells are listed in table order, since selection keeps it. In "v > 8" the cell 3.0 is text
    // because of its point, and '3' sorts below '8', so it is left out although 10 is kept as a
    // number.
    const std::vector<std::pair<std::string, Words>> cases = {
        {"v > 8", {"9", "10", "abc", "\xFF", "99999999999999999999"}},  // "abc" and the huge one are text
        {"v = 7", {"007"}},
        {"v < 0", {"-3", "+5"}},          // "+5" is text, and "+" sorts before "0"
        {"v >= \"a\"", {"abc", "\xFF"}},  // bytes compare unsigned
        {"v = \"007\"", {"007"}},
        {"v < \"1\"", {"007", "-3", "+5"}},  // a quoted text is never an integer
        {"( v = 9 OR v = 10 ) AND v != 10", {"9"}},
        {"v = 9 || v = 10 && v = 9", {"9"}},  // && binds tighter
        {"1 = 1", {"9", "10", "007", "-3", "+5", "3.0", "abc", "\xFF", "99999999999999999999"}},
        {"\"b\" < \"a\"", {}},
    };
    for (const auto& [condition, expected] : cases) {
        const Outcome outcome = runQuery(engine, "R <- select ( " + condition + " ) V ;");
        Table wanted{{"v"}, {}};
        for (const std::string& cell : expected) wanted.rows.push_back({cell});
        EXPECT_EQ(outcome.result, wanted) << condition << '\n' << outcome.output;
    }
}

TEST_F(QueryFixture, EveryQueryErrorPrintsOneLineAndChangesNothing) {
    // Each message names the word where the problem was noticed. In "T - T * T" that is '-',
    // because the product is formed first and its 4 columns do not fit the 2 of T.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"R <- Nope ;", "unknown table at 'Nope'"},
        {"R <- select ( legz = 4 ) T ;", "unknown column at 'legz'; did you mean 'legs'?"},
        {"R <- select ( other = 4 ) U ;", "unknown column at 'other'"},
        {"R <- project ( name , legz ) T ;", "unknown column at 'legz'; did you mean 'legs'?"},
        {"R <- T + N ;", "the tables are not union-compatible at '+'"},
        {"R <- T - T * T ;", "the tables are not union-compatible at '-'"},
        {"R <- rename ( a ) T ;", "rename needs 2 names, not 1 at 'rename'"},
        {"R <- rename ( a , b ) N ;", "rename needs 0 names, not 2 at 'rename'"},
        {"R <- project ( name legs ) T ;", "expected \")\" at 'legs'"},
        {"R <- project ( ) T ;", "expected a column at ')'"},
        {"R <- ( T ;", "expected \")\" at ';'"},
        {"R <- T U ;", "expected an operator or \";\" at 'U'"},
        {"R <- T ; U ;", "expected the end of the statement at 'U'"},
        {"R <- T + ;", "expected a table at ';'"},
        {"R <- select ( legs 4 ) T ;", "expected a comparison operator at '4'"},
        {"R <- select ( legs = ) T ;", "expected a column, a quoted text or an integer at ')'"},
        {"R <- select legs = 4 T ;", "expected \"(\" at 'legs'"},
        {"select <- T ;", "a word of the query language cannot name a result at 'select'"},
        {"( <- T ;", "a word of the query language cannot name a result at '('"},
        {"R <- " + repeated("( ", 300) + "T ;", "query nested too deeply at '('"},
    };
    // One copy serves all cases: no failing query may change a table, so the cases do not
    // influence each other.
    const std::vector<Table> before = catalogue();
    for (const auto& [query, message] : cases) {
        std::ostringstream out;
        EXPECT_TRUE(dbms::evaluateQuery(tokenize(query), engine, out).isQueryError()) << query;
        EXPECT_EQ(out.str(), "Query error: " + message + "\n") << query;
        EXPECT_EQ(catalogue(), before) << query;
    }
}

TEST_F(QueryFixture, LongChainsAndDeepConditionsEndInAnErrorNotACrash) {
    // A flat chain counts towards the nesting limit as well: 5000 operators without one
    // parenthesis are refused at '+'.
    std::string chain = "R <- U";
    for (int i = 0; i < 5000; ++i) chain += " + U";
    std::ostringstream out;
    EXPECT_TRUE(dbms::evaluateQuery(tokenize(chain + " ;"), engine, out).isQueryError());
    EXPECT_EQ(out.str(), "Query error: query nested too deeply at '+'\n");
    // The statement has no closing parenthesis and no end, so the depth must be reported while
    // reading the opening ones, before the missing rest is noticed.
    const std::string deep = "R <- select " + repeated("( ", 1000);
    std::ostringstream deepOut;
    EXPECT_TRUE(dbms::evaluateQuery(tokenize(deep), engine, deepOut).isQueryError());
    EXPECT_EQ(deepOut.str(), "Query error: query nested too deeply at '('\n");
}

TEST(QueryLimits, AProductOfMoreRowsThanATableHoldsIsAQueryError) {
    std::ostringstream sink;
    DBEngine engine(sink);
    Attribute cells("c", "INTEGER", false);
    for (int i = 0; i < 50000; ++i) cells.addCell(std::to_string(i));
    engine.createTable(Relation("Big", {cells}));
    std::ostringstream out;
    // Even if the selection cuts the first factor to 2 rows, the product has 2 * 50000 * 50000 =
    // 5000000000 rows, above the limit. The test expects the refusal without such a table being
    // built.
    EXPECT_TRUE(dbms::evaluateQuery(tokenize("R <- select ( c < 2 ) Big * Big * Big ;"), engine, out).isQueryError());
    EXPECT_EQ(out.str(), "Query error: the product would have more than 2147483647 rows at '*'\n");
    // A refused query leaves no partial R behind.
    EXPECT_EQ(engine.getTableNames(), (Words{"Big"}));
    std::ostringstream small;
    EXPECT_TRUE(
        dbms::evaluateQuery(tokenize("R <- select ( c < 2 ) Big * select ( c < 3 ) Big ;"), engine, small).ok());
    // The same large table works when both sides are selected first: 2 rows times 3 rows give 6,
    // with the left value varying slowest.
    EXPECT_EQ(tableOf(*engine.findTable("R")),
              (Table{{"c", "c"}, {{"0", "0"}, {"0", "1"}, {"0", "2"}, {"1", "0"}, {"1", "1"}, {"1", "2"}}}));
}

// ------------------------------------------------------- UPDATE and DELETE

TEST(QueryChanges, UpdateSetsTheNamedColumnsOfTheChosenRows) {
    // Assignments may be separated by a comma or by nothing, and the last one for a column wins,
    // so the third case stores 5. An empty list succeeds and changes nothing. An unquoted Rex in
    // WHERE is compared as text.
    const std::vector<std::pair<std::string, Table>> cases = {
        {"T SET ( legs = 3 ) WHERE ( name = Rex ) ;",
         {{"name", "legs"}, {{"Rex", "3"}, {"Tweety", "2"}, {"Nemo", "0"}}}},
        {"T SET ( legs = 1 , name = \"Any\" ) ;", {{"name", "legs"}, {{"Any", "1"}, {"Any", "1"}, {"Any", "1"}}}},
        {"T SET ( legs = 1 legs = 5 ) WHERE ( legs < 3 ) ;",
         {{"name", "legs"}, {{"Rex", "4"}, {"Tweety", "5"}, {"Nemo", "5"}}}},
        {"T SET ( name = X ) WHERE ( legs > 1 AND name != \"Rex\" ) ;",
         {{"name", "legs"}, {{"Rex", "4"}, {"X", "2"}, {"Nemo", "0"}}}},
        {"T SET ( ) WHERE ( legs > 1 ) ;", {{"name", "legs"}, {{"Rex", "4"}, {"Tweety", "2"}, {"Nemo", "0"}}}},
    };
    for (const auto& [statement, expected] : cases) {
        // Each statement changes T, so every case needs its own engine.
        DBEngine engine;
        addTables(engine);
        std::ostringstream out;
        EXPECT_TRUE(dbms::applyUpdate(tokenize(statement), engine, out).ok()) << statement << out.str();
        EXPECT_EQ(out.str(), "") << statement;
        EXPECT_EQ(tableOf(*engine.findTable("T")), expected) << statement;
    }
}

TEST(QueryChanges, DeleteRemovesTheChosenRows) {
    // In the second case Rex and Tweety match by their legs and Nemo by name, so all rows go.
    // Leaving out WHERE also selects every row.
    const std::vector<std::pair<std::string, std::vector<Row>>> cases = {
        {"FROM T WHERE ( legs = 4 ) ;", {{"Tweety", "2"}, {"Nemo", "0"}}},
        {"FROM T WHERE ( legs >= 2 || name = Nemo ) ;", {}},
        {"FROM T WHERE ( name = Nobody ) ;", {{"Rex", "4"}, {"Tweety", "2"}, {"Nemo", "0"}}},
        {"FROM T ;", {}},
    };
    for (const auto& [statement, expected] : cases) {
        DBEngine engine;
        addTables(engine);
        std::ostringstream out;
        EXPECT_TRUE(dbms::applyDelete(tokenize(statement), engine, out).ok()) << statement << out.str();
        // A table that loses all its rows keeps its columns, and the next check shows that it
        // stays in the catalogue.
        EXPECT_EQ(tableOf(*engine.findTable("T")), (Table{{"name", "legs"}, expected})) << statement;
        EXPECT_EQ(engine.getTableNames(), (Words{"T", "U", "T", "N"}));
    }
}

TEST_F(QueryFixture, UpdateAndDeleteErrorsChangeNothing) {
    // The flag chooses the call: true runs applyUpdate, false applyDelete. Unlike in queries, the
    // unknown column legz in SET is reported without a suggested name.
    const std::vector<std::tuple<bool, std::string, std::string>> cases = {
        {true, "Nope SET ( legs = 1 ) ;", "unknown table at 'Nope'"},
        {true, "T SET ( legz = 1 ) ;", "unknown column at 'legz'"},
        {true, "T SET WHERE ( legs = 1 ) ;", "expected \"(\" at 'WHERE'"},
        {true, "T SET ( legs = 1 ) WHERE legs = 1 ;", "expected \"(\" at 'legs'"},
        {true, "T SET ( legs = 1 ) WHERE ( legs = 1 ;", "expected \")\" at ';'"},
        {true, "T SET ( legs = 1 ) junk ;", "expected WHERE or \";\" at 'junk'"},
        {true, "T SET ( legs = ; ", "expected a value at ';'"},
        {false, "FROM Nope ;", "unknown table at 'Nope'"},
        {false, "FROM T WHERE ( legs = ) ;", "expected a column, a quoted text or an integer at ')'"},
        {false, "FROM T WHERE ( legs = 1 ) ; extra", "expected the end of the statement at 'extra'"},
    };
    const std::vector<Table> before = catalogue();
    for (const auto& [update, statement, message] : cases) {
        std::ostringstream out;
        const Words words = tokenize(statement);
        EXPECT_TRUE(
            (update ? dbms::applyUpdate(words, engine, out) : dbms::applyDelete(words, engine, out)).isQueryError())
            << statement;
        EXPECT_EQ(out.str(), "Query error: " + message + "\n") << statement;
        EXPECT_EQ(catalogue(), before) << statement;
    }
}

// What is refused is the quoting, not the content: "4" in quotes fails although it spells an
// integer, while the bare word five is accepted and stored in the same column.
TEST(QueryValues, AQuotedValueForAnIntegerColumnIsRefused) {
    DBEngine engine;
    Attribute legs("legs", "INTEGER", false);
    legs.addCell("4");
    engine.createTable(Relation("P", {legs}));
    std::ostringstream out;
    EXPECT_TRUE(dbms::applyUpdate(tokenize("P SET ( legs = \"4\" ) ;"), engine, out).isQueryError());
    EXPECT_EQ(out.str(), "Query error: a quoted value for an INTEGER column at '\"4\"'\n");
    EXPECT_TRUE(dbms::applyUpdate(tokenize("P SET ( legs = five ) ;"), engine, out).ok());
    EXPECT_EQ(engine.findTable("P")->getTuple(0), (Row{"five"}));
}

// The range is lopsided: 9223372036854775808 is one too large on its own but valid after a minus
// sign. Leading zeros are allowed, whereas a plus sign, spaces, a point, an exponent or a
// hexadecimal prefix make the text no integer.
TEST(QueryIntegers, IntegerValueTakesOnlyAMinusAndDigitsInRange) {
    EXPECT_EQ(dbms::integerValue("007"), 7);
    EXPECT_EQ(dbms::integerValue("-0"), 0);
    EXPECT_EQ(dbms::integerValue("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(dbms::integerValue("9223372036854775807"), INT64_MAX);
    for (const char* text : {"", "-", "+5", "3.0", "1e3", " 5", "5 ", "9223372036854775808", "--1", "0x10"}) {
        EXPECT_EQ(dbms::integerValue(text), std::nullopt) << text;
    }
}

}  // namespace
