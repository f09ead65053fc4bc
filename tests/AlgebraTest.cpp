// Tests of the engine's relational algebra: selection, projection, column
// renaming, union, difference and cross product. Union and difference are
// also checked against plain nested-loop versions written out here.
#include <dbms/Algebra.h>
#include <dbms/DBEngine.h>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "OutputCapture.h"

namespace {

using namespace dbms;

using Names = std::vector<std::string>;
using Rows = std::vector<Tuple>;

// Builds a table in which each column is a non-key VARCHAR with no declared size given, so tables
// made here differ only in name, column names and cells. Tests that care about column definitions
// build their Attributes themselves or start from foodTable. Each row should hold one cell per
// column, in column order.
Relation makeTable(const std::string& name, const Names& columns, const Rows& rows) {
    std::vector<Attribute> attributes;
    for (const std::string& column : columns) attributes.emplace_back(column, "VARCHAR", false);
    Relation table(name, attributes);
    for (const Tuple& row : rows) table.insertTuple(row);
    return table;
}

// The single column has the same name in each table built here, so two of these tables are
// union-compatible and a test can think of a row as one string. No cells gives a table with one
// column and no rows, which is not the same as a table without columns.
Relation oneColumn(const std::string& name, const Names& cells) {
    Rows rows;
    for (const std::string& cell : cells) rows.push_back({cell});
    return makeTable(name, {"v"}, rows);
}

// Tuple count taken from the first column, read without the table's own
// helper so that the reference below depends only on the basic accessors.
int32_t rowCount(const Relation& table) { return table.getSize() == 0 ? 0 : table[0].getSize(); }

// Rows are counted by the first column and read through getTuple, so a shorter later column shows
// up as empty cells, and cells of a longer later column are left out. Use cellsOf when uneven
// column lengths must stay visible.
Rows rowsOf(const Relation& table) {
    Rows rows;
    for (int32_t i = 0; i < rowCount(table); ++i) rows.push_back(table.getTuple(i));
    return rows;
}

// Reads column by column, so the outer vector is indexed by column and the inner one by row.
// Nothing is padded or cut: a column one cell short stays one cell short here.
std::vector<Names> cellsOf(const Relation& table) {
    std::vector<Names> cells;
    for (const Attribute& column : table.getAttributes()) cells.push_back(column.getValues());
    return cells;
}

// Name, column definitions and every column's cells must all agree.
void expectSameTable(const Relation& actual, const Relation& expected) {
    // These checks are EXPECT, so one mismatch is reported and the rest still run. The name
    // matters to callers because it tells a computed result, named TEMP, from a first table handed
    // back after a refusal.
    EXPECT_EQ(actual.getTableName(), expected.getTableName());
    EXPECT_EQ(actual.getSize(), expected.getSize());
    // This has to be an ASSERT: the loop below indexes both tables up to the expected column
    // count, so a shorter actual table must end the function first. ASSERT returns without a
    // value, which is why the helper returns void.
    ASSERT_EQ(actual.getAttributes().size(), expected.getAttributes().size());
    for (size_t c = 0; c < expected.getSize(); ++c) {
        EXPECT_EQ(actual[c].getName(), expected[c].getName());
        EXPECT_EQ(actual[c].getType(), expected[c].getType());
        EXPECT_EQ(actual[c].isKey(), expected[c].isKey());
        EXPECT_EQ(actual[c].getDeclaredSize(), expected[c].getDeclaredSize());
        EXPECT_EQ(actual[c].getSize(), expected[c].getSize());
    }
    // Comparing whole columns, not rows read through getTuple, also catches a missing cell that
    // getTuple would present as an empty string.
    EXPECT_EQ(cellsOf(actual), cellsOf(expected));
}

// Columns with distinct types, keys and declared sizes, to see that an
// operation carries them over.
Relation foodTable(const std::string& name) {
    // The three columns differ in type, key flag and declared size, and Kind leaves the size out
    // so that the constructor's default applies. An operation that rebuilt columns from their
    // names alone would fail expectSameTable.
    Relation table(name, {Attribute("Id", "INTEGER", true, 0), Attribute("Dish", "VARCHAR", false, 12),
                          Attribute("Kind", "VARCHAR(8)", false)});
    // The rows are near misses of each other: Pizza differs from pizza by case and from "Pizza "
    // by a trailing space, and 07 equals 7 as a number but not as text. Pizza with main occurs
    // twice under different ids, so a selection can return more than one row.
    for (const Tuple& row : Rows{{"1", "Pizza", "main"},
                                 {"2", "pizza", "main"},
                                 {"3", "Pizza ", "side"},
                                 {"07", "Soup", "side"},
                                 {"7", "Pizza", "main"}}) {
        table.insertTuple(row);
    }
    return table;
}

// The same columns as the table, with no cells, under another name.
Relation emptied(const Relation& table, const std::string& name) {
    // The vector is a copy, so clearing the cells leaves the source table alone, while name, type,
    // key flag and declared size stay on each column.
    std::vector<Attribute> columns = table.getAttributes();
    for (Attribute& column : columns) column.clearAllValues();
    return Relation(name, columns);
}

// Unlike the refusal texts below, this message has no closing newline. The selection test for a
// missing column prints a word straight after it to pin that down.
const std::string kNoAttributeMessage = "Failure to return: the requested attribute does not exist.";
const std::string kUnionRefused =
    "Failure to union: the relations are not union-compatible.\nreturning the first relation.\n";
const std::string kDiffRefused =
    "Failure to diff: the relations are not union-compatible.\nreturning the first relation.\n";
const std::string kRenameCount = "FAILURE TO RENAME: number of attributes do not match.\n";
const std::string kRenameNames = "FAILURE TO RENAME: the attributes to be renamed do not exist in the relation.\n";

// ----------------------------------------------- nested-loop reference

bool sameNames(const Relation& first, const Relation& second) {
    // Compares the name lists position by position, so order, count and exact spelling all count:
    // {a, b} and {b, a} are not compatible. Types, keys and declared sizes are not looked at.
    return first.getAttributeNames() == second.getAttributeNames();
}

// Starts from a copy of the first table, so its own repeated rows stay, and then adds each row of
// the second that the result does not yet hold. For {x, x} and {x, y, y} the result is {x, x, y}:
// x is found at once, the first y is added and the second y finds it.
Relation referenceUnion(const Relation& first, const Relation& second) {
    if (!sameNames(first, second)) {
        std::cout << kUnionRefused;
        return first;
    }
    Relation result = first;
    result.setTableName("TEMP");
    for (int32_t i = 0; i < rowCount(second); ++i) {
        const Tuple tuple = second.getTuple(i);
        bool found = false;
        // The search runs over the growing result, not over the first table. Searching the first
        // table alone would let a row repeated in the second table be added twice.
        for (int32_t r = 0; r < rowCount(result) && !found; ++r) found = result.getTuple(r) == tuple;
        if (!found) result.insertTuple(tuple);
    }
    return result;
}

// Appends the rows of `from` that no row of `against` equals.
void appendRowsMissingFrom(Relation& result, const Relation& from, const Relation& against) {
    // The table searched does not change while rows are appended, so repetitions survive: {3, 4,
    // 4} against {1, 2, 2, 3} appends 4 twice. This is the difference from the union, which
    // searches its own result.
    for (int32_t j = 0; j < rowCount(from); ++j) {
        const Tuple tuple = from.getTuple(j);
        bool found = false;
        for (int32_t r = 0; r < rowCount(against) && !found; ++r) found = against.getTuple(r) == tuple;
        if (!found) result.insertTuple(tuple);
    }
}

// The rows of the first table, with repetitions, that the second lacks.
Relation referenceRelationalDifference(const Relation& first, const Relation& second) {
    // A refusal hands back the first table under its own name with its rows, while a successful
    // difference is named TEMP. The message is printed here once, and referenceDiff relies on
    // that.
    if (!sameNames(first, second)) {
        std::cout << kDiffRefused;
        return first;
    }
    Relation result = emptied(first, "TEMP");
    appendRowsMissingFrom(result, first, second);
    return result;
}

// The symmetric difference lists the first table's unmatched rows and then the second's, each in
// source order. For {1, 2, 2, 3} and {3, 4, 4} the first step gives {1, 2, 2} and the second adds
// 4 and 4.
Relation referenceDiff(const Relation& first, const Relation& second) {
    Relation result = referenceRelationalDifference(first, second);
    // The names are compared again because a refused call above has already returned the first
    // table, and rows of the second must not be appended to it. The search goes against the first
    // table itself, not the result, which no longer holds the shared rows.
    if (sameNames(first, second)) appendRowsMissingFrom(result, second, first);
    return result;
}

}  // namespace

// ---------------------------------------------------------------- selection

TEST(Selection, KeepsMatchingRowsInSourceOrder) {
    struct Case {
        std::string column;
        std::string value;
        Rows expected;
    };
    // Cells are compared as exact strings, so 7 does not find 07 and Pizza does not find the form
    // with a trailing space. A value that no cell holds, the empty string included, gives a table
    // with columns and no rows, and no message.
    const std::vector<Case> cases = {
        {"Dish", "Pizza", {{"1", "Pizza", "main"}, {"7", "Pizza", "main"}}},
        {"Dish", "pizza", {{"2", "pizza", "main"}}},
        {"Dish", "Pizza ", {{"3", "Pizza ", "side"}}},
        {"Id", "7", {{"7", "Pizza", "main"}}},
        {"Id", "07", {{"07", "Soup", "side"}}},
        {"Kind", "side", {{"3", "Pizza ", "side"}, {"07", "Soup", "side"}}},
        {"Dish", "Burger", {}},
        {"Dish", "", {}},
    };
    DBEngine engine;
    OutputCapture capture;
    for (const Case& c : cases) {
        const Relation result = engine.selection(c.column, c.value, foodTable("Food"));
        // Calling take returns what was printed since the previous take and starts afresh, so each
        // case is checked for its own output although one capture serves the whole loop.
        EXPECT_EQ(capture.take(), "");
        Relation expected = emptied(foodTable("Food"), "TEMP");
        for (const Tuple& row : c.expected) expected.insertTuple(row);
        expectSameTable(result, expected);
    }
}

TEST(Selection, EveryRowMatching) {
    DBEngine engine;
    // The source already bears the name that results get, and its first and third rows are equal.
    // The result must keep both of them, since selection does not remove repetitions.
    const Relation source = makeTable("TEMP", {"a", "b"}, {{"x", "1"}, {"x", "2"}, {"x", "1"}});
    const Relation result = engine.selection("a", "x", source);
    EXPECT_EQ(result.getTableName(), "TEMP");
    EXPECT_EQ(rowsOf(result), rowsOf(source));
}

TEST(Selection, ComparesTheFirstOfTwoColumnsOfOneName) {
    DBEngine engine;
    // Row (1, 2) holds the wanted 2 only in the second column named a, so it must be left out. Row
    // (2, 1) matches on the first column and stays.
    const Relation source = makeTable("T", {"a", "a"}, {{"1", "2"}, {"2", "1"}, {"2", "2"}});
    const Relation result = engine.selection("a", "2", source);
    EXPECT_EQ(result.getAttributeNames(), (Names{"a", "a"}));
    EXPECT_EQ(rowsOf(result), (Rows{{"2", "1"}, {"2", "2"}}));
}

TEST(Selection, MissingColumnGivesEmptiedTableAfterMessage) {
    DBEngine engine;
    OutputCapture capture;
    // Column names are matched with case, so dish is not Dish. The fallback is the source's
    // columns without cells under the name TEMP, not the source itself.
    const Relation result = engine.selection("dish", "Pizza", foodTable("Food"));
    std::cout << "next";
    EXPECT_EQ(capture.take(), kNoAttributeMessage + "next");
    expectSameTable(result, emptied(foodTable("Food"), "TEMP"));

    // A table without columns takes the same path as an unknown name: the message is printed and
    // the result is an empty table named TEMP.
    const Relation none = engine.selection("a", "x", Relation("NoColumns"));
    EXPECT_EQ(capture.take(), kNoAttributeMessage);
    expectSameTable(none, Relation("TEMP"));
}

TEST(Selection, RaggedColumnsDoNotCrash) {
    DBEngine engine;
    Relation source = makeTable("T", {"a"}, {{"x"}, {"y"}, {"x"}});
    Attribute shorter("b", "VARCHAR", false);
    shorter.addCell("1");
    // The added column has one cell beside three rows and is not filled up, which leaves the table
    // with columns of unequal length.
    source.insertAttributes({shorter});
    const Relation result = engine.selection("a", "x", source);
    // Rows 0 and 2 match. Column b has a cell for row 0 but none for row 2, so the result gets 1
    // and then an empty string, and both result columns end up two cells long.
    EXPECT_EQ(cellsOf(result), (std::vector<Names>{{"x", "x"}, {"1", ""}}));
}

// --------------------------------------------------------------- projection

TEST(Projection, CopiesRequestedColumnsGroupedByRequest) {
    struct Case {
        Names sourceColumns;
        Names requested;
        Names expectedColumns;
    };
    // Each requested name appends every source column of that name, so repeated names multiply.
    // With columns {a, b, a} and the request {a, b, a}, the first a gives two columns, b gives one
    // and the last a gives two again, five in all. Names the table lacks are skipped without a
    // message.
    const std::vector<Case> cases = {
        {{"Breakfast", "Lunch", "Dinner"}, {"Dinner", "Breakfast"}, {"Dinner", "Breakfast"}},
        {{"a", "b"}, {"a", "a"}, {"a", "a"}},
        {{"a", "b", "a"}, {"a"}, {"a", "a"}},
        {{"a", "b", "a"}, {"b", "a"}, {"b", "a", "a"}},
        {{"a", "b", "a"}, {"a", "b", "a"}, {"a", "a", "b", "a", "a"}},
        {{"a", "b"}, {"c", "b", "A"}, {"b"}},
        {{"a", "b"}, {}, {}},
        {{"a", "b"}, {"x", "y"}, {}},
        {{}, {"a"}, {}},
    };
    DBEngine engine;
    OutputCapture capture;
    for (const Case& c : cases) {
        // Each cell names its column position, so the copied column shows.
        Rows rows(2);
        for (size_t j = 0; j < c.sourceColumns.size(); ++j) {
            rows[0].push_back("r0c" + std::to_string(j));
            rows[1].push_back("r1c" + std::to_string(j));
        }
        // With no source columns the two prepared rows are empty tuples, so the table is built
        // with no rows at all instead of inserting them.
        const Relation source = makeTable("Food", c.sourceColumns, c.sourceColumns.empty() ? Rows{} : rows);
        const Relation result = engine.projection(c.requested, source);
        EXPECT_EQ(capture.take(), "");
        EXPECT_EQ(result.getTableName(), "Food Projection");
        EXPECT_EQ(result.getAttributeNames(), c.expectedColumns);
        EXPECT_EQ(result.getSize(), static_cast<int32_t>(c.expectedColumns.size()));

        // Every result column is a full copy of a source column of its name,
        // taken in column order within each request.
        std::vector<Names> expectedCells;
        // The outer loop follows the request and the inner one the table, which fixes the
        // grouping: the request {b, a} on {a, b, a} expects cells of column 1, then 0, then 2.
        // Names alone could not tell the two columns called a apart.
        for (const std::string& name : c.requested) {
            for (size_t j = 0; j < source.getSize(); ++j) {
                if (source[j].getName() == name) expectedCells.push_back(source[j].getValues());
            }
        }
        EXPECT_EQ(cellsOf(result), expectedCells);
    }
}

TEST(Projection, KeepsColumnDefinitionsAndDuplicateRows) {
    DBEngine engine;
    Relation source = foodTable("TEMP");
    // This repeats row 0, and dropping the Dish column also makes other rows closer to each other.
    // The projection must still return all six rows.
    source.insertTuple({"1", "Pizza", "main"});
    const Relation result = engine.projection({"Kind", "Id"}, source);
    EXPECT_EQ(result.getTableName(), "TEMP Projection");
    ASSERT_EQ(result.getSize(), 2);
    EXPECT_EQ(result[0].getType(), "VARCHAR(8)");
    // Kind was declared without a size, so 20 is the default. The 8 inside its type text does not
    // set the declared size.
    EXPECT_EQ(result[0].getDeclaredSize(), 20);
    EXPECT_EQ(result[1].getType(), "INTEGER");
    EXPECT_TRUE(result[1].isKey());
    EXPECT_EQ(result[1].getDeclaredSize(), 0);
    EXPECT_EQ(rowCount(result), 6);
    EXPECT_EQ(result.getTuple(0), (Tuple{"main", "1"}));
    EXPECT_EQ(result.getTuple(5), (Tuple{"main", "1"}));
}

// ----------------------------------------------------------------- renaming

TEST(Rename, RenamesStepByStepOrRefuses) {
    struct Case {
        Names columns;
        Names current;
        Names renamed;
        Names expectedColumns;
        std::string expectedOutput;
    };
    // Renames are applied one after another, each to the first column that bears the current name
    // at that moment. Renaming {a, b} to {b, c} first gives {b, b}, then turns the first b into c,
    // which leaves {c, b}. The swap to {b, a} ends where it began for the same reason. The current
    // names must list all columns in table order, or the table is left as it was.
    const std::vector<Case> cases = {
        {{"a", "b"}, {"a", "b"}, {"x", "y"}, {"x", "y"}, ""},
        {{"a", "b"}, {"a", "b"}, {"b", "c"}, {"c", "b"}, ""},
        {{"a", "b"}, {"a", "b"}, {"b", "a"}, {"a", "b"}, ""},
        {{"x", "x"}, {"x", "x"}, {"p", "q"}, {"p", "q"}, ""},
        {{}, {}, {}, {}, ""},
        {{"a", "b"}, {}, {}, {"a", "b"}, kRenameNames},
        {{"a", "b"}, {"b", "a"}, {"x", "y"}, {"a", "b"}, kRenameNames},
        {{"a", "b"}, {"a"}, {"x"}, {"a", "b"}, kRenameNames},
        {{"a", "b"}, {"a", "b", "c"}, {"x", "y", "z"}, {"a", "b"}, kRenameNames},
        {{"a", "b"}, {"A", "b"}, {"x", "y"}, {"a", "b"}, kRenameNames},
        {{"a", "b"}, {"a", "b"}, {"x"}, {"a", "b"}, kRenameCount},
        // The length test comes first, even when the names are wrong too.
        {{"a", "b"}, {"q"}, {"x", "y"}, {"a", "b"}, kRenameCount},
        {{}, {}, {"x"}, {}, kRenameCount},
    };
    DBEngine engine;
    OutputCapture capture;
    for (const Case& c : cases) {
        Relation table = makeTable("T", c.columns, {});
        if (!c.columns.empty()) {
            Tuple row;
            // Each cell holds its column's position, so a rename that moved columns instead of
            // changing names would show up in the comparison with cellsBefore.
            for (size_t j = 0; j < c.columns.size(); ++j) row.push_back(std::to_string(j));
            table.insertTuple(row);
        }
        const auto cellsBefore = cellsOf(table);
        engine.rename(table, c.current, c.renamed);
        EXPECT_EQ(capture.take(), c.expectedOutput);
        EXPECT_EQ(table.getAttributeNames(), c.expectedColumns);
        EXPECT_EQ(table.getTableName(), "T");
        EXPECT_EQ(cellsOf(table), cellsBefore);
    }
}

TEST(Rename, KeepsTypesKeysAndSizes) {
    DBEngine engine;
    Relation table = foodTable("Food");
    engine.rename(table, {"Id", "Dish", "Kind"}, {"Number", "Name", "Course"});
    Relation expected = foodTable("Food");
    // No new name equals a name still waiting to be renamed, so these single steps cannot catch
    // the wrong column and their order does not matter.
    expected.renameAttribute("Id", "Number");
    expected.renameAttribute("Dish", "Name");
    expected.renameAttribute("Kind", "Course");
    expectSameTable(table, expected);
}

// ------------------------------------------------------------------- union

TEST(Union, AddsMissingRowsOfTheSecondTable) {
    struct Case {
        Names first;
        Names second;
        Names expected;
    };
    // Rows from the second table arrive in order of first appearance: {b, a, b, c, a} added to an
    // empty table gives {b, a, c}. Repetitions within the first table are kept, so {a, b, a}
    // joined with itself is unchanged.
    const std::vector<Case> cases = {
        {{"x", "x"}, {"x", "y", "y"}, {"x", "x", "y"}},
        {{"a", "b"}, {}, {"a", "b"}},
        {{}, {"b", "a", "b", "c", "a"}, {"b", "a", "c"}},
        {{"a", "b", "a"}, {"a", "b", "a"}, {"a", "b", "a"}},
        {{"Pizza"}, {"pizza", "Pizza ", "Pizza"}, {"Pizza", "pizza", "Pizza "}},
        {{}, {}, {}},
    };
    DBEngine engine;
    OutputCapture capture;
    for (const Case& c : cases) {
        const Relation result = engine.setUnion(oneColumn("A", c.first), oneColumn("B", c.second));
        EXPECT_EQ(capture.take(), "");
        expectSameTable(result, oneColumn("TEMP", c.expected));
    }
}

TEST(Union, ComparesWholeRowsCellByCell) {
    DBEngine engine;
    // Rows (ab, c) and (a, bc) give the same text when their cells are joined. An implementation
    // that compared or hashed joined text without marking cell borders would lose (a, bc) here.
    const Relation first = makeTable("A", {"a", "b"}, {{"ab", "c"}, {"x", "1"}});
    const Relation second = makeTable("B", {"a", "b"}, {{"a", "bc"}, {"x", "2"}, {"x", "1"}, {"ab", "c"}});
    const Relation result = engine.setUnion(first, second);
    EXPECT_EQ(rowsOf(result), (Rows{{"ab", "c"}, {"x", "1"}, {"a", "bc"}, {"x", "2"}}));
}

TEST(Union, TakesColumnDefinitionsFromTheFirstTable) {
    DBEngine engine;
    // The names agree with foodTable while types, keys and sizes do not. The union must accept the
    // pair, because only names decide, and must keep the first table's definitions even for the
    // row that came from here.
    Relation second("B", {Attribute("Id", "VARCHAR", false, 3), Attribute("Dish", "INTEGER", true),
                          Attribute("Kind", "X", true, 1)});
    second.insertTuple({"9", "Cake", "sweet"});
    Relation expected = foodTable("TEMP");
    expected.insertTuple({"9", "Cake", "sweet"});
    expectSameTable(engine.setUnion(foodTable("Food"), second), expected);
}

TEST(Union, TablesWithoutColumns) {
    DBEngine engine;
    OutputCapture capture;
    // Two empty name lists are equal, so this counts as compatible: the result is renamed to TEMP
    // and no refusal is printed.
    expectSameTable(engine.setUnion(Relation("A"), Relation("B")), Relation("TEMP"));
    EXPECT_EQ(capture.take(), "");
}

// ------------------------------------------------------------- difference

TEST(Difference, KeepsRowsFoundInOnlyOneTable) {
    struct Case {
        Names first;
        Names second;
        Names expected;
    };
    // A row is kept or dropped by whether the other table holds it at all, not by how often. So
    // {a, b, a} and {b, b, a} leave nothing although the counts differ, while the repeated 2 and 4
    // in the first case keep both copies.
    const std::vector<Case> cases = {
        {{"1", "2", "2", "3"}, {"3", "4", "4"}, {"1", "2", "2", "4", "4"}},
        {{"a", "b", "a"}, {"a", "b", "a"}, {}},
        {{"a", "b", "a"}, {"b", "b", "a"}, {}},
        {{"a", "b"}, {"c", "d", "c"}, {"a", "b", "c", "d", "c"}},
        {{"a"}, {}, {"a"}},
        {{}, {"a", "a"}, {"a", "a"}},
        {{"Pizza"}, {"pizza", "Pizza "}, {"Pizza", "pizza", "Pizza "}},
        {{}, {}, {}},
    };
    DBEngine engine;
    OutputCapture capture;
    for (const Case& c : cases) {
        const Relation result = engine.setDiff(oneColumn("A", c.first), oneColumn("B", c.second));
        EXPECT_EQ(capture.take(), "");
        expectSameTable(result, oneColumn("TEMP", c.expected));
    }
}

TEST(Difference, ComparesWholeRowsAndKeepsFirstDefinitions) {
    DBEngine engine;
    Relation second("B", {Attribute("Id", "VARCHAR", false, 3), Attribute("Dish", "INTEGER", true),
                          Attribute("Kind", "X", true, 1)});
    second.insertTuple({"1", "Pizza", "main"});
    // Joined together, these cells read the same as those of the row above, but they are split
    // differently. The row is therefore not in the first table and must appear in the result.
    second.insertTuple({"1", "Pizz", "amain"});
    Relation expected = emptied(foodTable("Food"), "TEMP");
    // The expected rows are the first table's without the one shared row, in source order,
    // followed by the row that only the second table has.
    for (const Tuple& row : rowsOf(foodTable("Food"))) {
        if (row != Tuple{"1", "Pizza", "main"}) expected.insertTuple(row);
    }
    expected.insertTuple({"1", "Pizz", "amain"});
    expectSameTable(engine.setDiff(foodTable("Food"), second), expected);
    expectSameTable(engine.setDiff(Relation("A"), Relation("B")), Relation("TEMP"));
}

// Both set operations refuse tables whose column names differ.
TEST(Union, RefusesTablesThatAreNotUnionCompatible) {
    // The pairs differ in order, in count, in case, by a trailing space, or by one side having no
    // columns. A single such difference is enough for a refusal.
    const std::vector<std::pair<Names, Names>> cases = {
        {{"a", "b"}, {"b", "a"}}, {{"a", "b"}, {"a"}}, {{"a"}, {"A"}}, {{}, {"a"}}, {{"a"}, {}}, {{"a"}, {"a "}},
    };
    DBEngine engine;
    OutputCapture capture;
    for (const auto& [firstColumns, secondColumns] : cases) {
        const Relation first = makeTable("First", firstColumns, {});
        Relation withRows = first;
        // One row of x cells makes the returned table recognisable: the second table has no rows,
        // so a result built from the wrong side would fail. A table without columns gets no row.
        if (!firstColumns.empty()) withRows.insertTuple(Tuple(firstColumns.size(), "x"));
        const Relation second = makeTable("Second", secondColumns, {});

        // The expected table is the input itself, with the name First, not TEMP. Nothing is
        // renamed when the operation is refused.
        expectSameTable(engine.setUnion(withRows, second), withRows);
        EXPECT_EQ(capture.take(), kUnionRefused);
        expectSameTable(engine.setDiff(withRows, second), withRows);
        EXPECT_EQ(capture.take(), kDiffRefused);
    }
}

// The operators themselves print nothing: a failure comes back as a Status
// with the text the engine prints, and the result the engine falls back on.
TEST(AlgebraStatus, FailuresComeBackUnprinted) {
    struct Case {
        std::string name;
        // Each case receives the table to fill and returns the Status, so operators with different
        // arguments can share one loop. The lambdas refer to the locals declared below by
        // reference and are run before this test ends.
        std::function<Status(Relation*)> run;
        Status::Code code;
        std::string message;
        Names resultColumns;
        Rows resultRows;
    };
    // Both tables have the same set of column names in different order, which is enough to make
    // the pair incompatible for the three set operators.
    const Relation ab = makeTable("AB", {"a", "b"}, {{"1", "2"}});
    const Relation ba = makeTable("BA", {"b", "a"}, {{"2", "1"}});
    const std::string refused = "the relations are not union-compatible.";
    const std::vector<Case> cases = {
        {"SelectMissingColumn",
         [&](Relation* r) { return selectEqual("c", "1", ab, r); },
         Status::Code::kNotFound,
         kNoAttributeMessage,
         {"a", "b"},
         {}},
        {"SelectFound",
         [&](Relation* r) { return selectEqual("a", "1", ab, r); },
         Status::Code::kOk,
         "",
         {"a", "b"},
         {{"1", "2"}}},
        {"RenameCount",
         [&](Relation* r) {
             *r = ab;
             // Renaming works in place and has no separate result argument, so the case first
             // copies the table in. After a failure the copy must still have its old names and its
             // row.
             return renameColumns(*r, {"a"}, {"x", "y"});
         },
         Status::Code::kInvalidArgument,
         "FAILURE TO RENAME: number of attributes do not match.",
         {"a", "b"},
         {{"1", "2"}}},
        {"RenameNames",
         [&](Relation* r) {
             *r = ab;
             // Both names exist, but not in table order. That is reported as kNotFound, while
             // lists of unequal length give kInvalidArgument.
             return renameColumns(*r, {"b", "a"}, {"x", "y"});
         },
         Status::Code::kNotFound,
         "FAILURE TO RENAME: the attributes to be renamed do not exist in the relation.",
         {"a", "b"},
         {{"1", "2"}}},
        {"UniteIncompatible",
         [&](Relation* r) { return unite(ab, ba, r); },
         Status::Code::kInvalidArgument,
         "Failure to union: " + refused,
         {"a", "b"},
         {{"1", "2"}}},
        {"SymmetricDifferenceIncompatible",
         [&](Relation* r) { return symmetricDifference(ab, ba, r); },
         Status::Code::kInvalidArgument,
         "Failure to diff: " + refused,
         {"a", "b"},
         {{"1", "2"}}},
        {"SubtractIncompatible",
         [&](Relation* r) { return subtract(ab, ba, r); },
         Status::Code::kInvalidArgument,
         "Failure to diff: " + refused,
         {"a", "b"},
         {{"1", "2"}}},
        {"SubtractCompatible", [&](Relation* r) { return subtract(ab, ab, r); }, Status::Code::kOk, "", {"a", "b"}, {}},
    };
    OutputCapture capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table starts without columns, and each case expects columns a and b. An operator
        // that returned a failure without filling the result would therefore be noticed.
        Relation result("unset");
        const Status status = c.run(&result);
        EXPECT_EQ(status.code(), c.code);
        // The text carries neither the closing newline nor the line about returning the first
        // relation that the engine prints for refused set operations.
        EXPECT_EQ(status.message(), c.message);
        EXPECT_EQ(result.getAttributeNames(), c.resultColumns);
        EXPECT_EQ(rowsOf(result), c.resultRows);
        EXPECT_EQ(capture.take(), "");
    }
}

// -------------------------------------------------- reference comparison

namespace {

Relation randomTable(std::mt19937& random, const std::string& name, const Names& columns) {
    // Mostly two cells, so that repeated and shared rows are common, and
    // now and then an empty cell or one that differs only in case or in a
    // trailing space.
    const Names cells = {"a", "b", "a", "b", "a", "b", "", "A", "a "};
    // Both bounds are included, hence the minus one. Six of the nine entries are a or b, so about
    // two cells in three come from that pair and equal rows turn up often even with few rows.
    std::uniform_int_distribution<size_t> cellPick(0, cells.size() - 1);
    std::uniform_int_distribution<int> rowCountPick(0, 7);
    std::vector<Attribute> attributes;
    for (size_t c = 0; c < columns.size(); ++c) {
        // Definitions depend on position only: types alternate, the first column is the key and
        // the declared size is the index. Tables with equal name lists therefore have equal
        // definitions here, and the tests above cover pairs whose definitions differ.
        attributes.emplace_back(columns[c], c % 2 == 0 ? "VARCHAR" : "INTEGER", c == 0, static_cast<int32_t>(c));
    }
    Relation table(name, attributes);
    // A table without columns cannot hold rows, so its count is fixed at zero and no number is
    // drawn for it.
    const int rows = columns.empty() ? 0 : rowCountPick(random);
    for (int r = 0; r < rows; ++r) {
        Tuple row;
        for (size_t c = 0; c < columns.size(); ++c) row.push_back(cells[cellPick(random)]);
        table.insertTuple(row);
    }
    return table;
}

// The engine's operation gives the reference's table and prints what the
// reference prints.
template <typename Reference, typename Operation>
void expectSameAsReference(Reference reference, Operation operation) {
    OutputCapture capture;
    // The reference runs first and its output is taken before the engine starts, which keeps the
    // two texts apart. For a refused pair this compares the printed message as well as the
    // returned table.
    const Relation expected = reference();
    const std::string expectedOutput = capture.take();
    const Relation actual = operation();
    EXPECT_EQ(capture.take(), expectedOutput);
    expectSameTable(actual, expected);
}

// Checks three engine operations on one ordered pair. The one-sided difference has its own
// reference, so a fault in either half of the symmetric difference can be told apart.
void expectMatchesReference(DBEngine& engine, const Relation& first, const Relation& second) {
    expectSameAsReference([&] { return referenceUnion(first, second); },
                          [&] { return engine.setUnion(first, second); });
    expectSameAsReference([&] { return referenceDiff(first, second); }, [&] { return engine.setDiff(first, second); });
    expectSameAsReference([&] { return referenceRelationalDifference(first, second); },
                          [&] { return engine.difference(first, second); });
}

}  // namespace

TEST(UnionDifferenceReference, HandPickedTables) {
    // The early pairs cover repetitions, empty tables, missing columns and a refusal caused by
    // column order. The pair {a} and {a, ""} has a row whose one cell is empty, which must count
    // as a real row and not as the end of the table.
    const std::vector<std::pair<Relation, Relation>> cases = {
        {oneColumn("A", {"x", "x"}), oneColumn("B", {"x", "y", "y"})},
        {oneColumn("A", {"1", "2", "2", "3"}), oneColumn("B", {"3", "4", "4"})},
        {oneColumn("A", {}), oneColumn("B", {"a", "a", "b"})},
        {oneColumn("A", {"a", "a", "b"}), oneColumn("B", {})},
        {oneColumn("A", {}), oneColumn("B", {})},
        {Relation("A"), Relation("B")},
        {foodTable("A"), foodTable("B")},
        {makeTable("A", {"a", "b"}, {{"1", "2"}, {"2", "1"}, {"1", "2"}}),
         makeTable("B", {"a", "b"}, {{"2", "1"}, {"2", "2"}, {"2", "2"}, {"1", "1"}})},
        {makeTable("A", {"a", "b"}, {{"1", "2"}}), makeTable("B", {"b", "a"}, {{"1", "2"}})},
        // A table and a changed copy of it share runs of rows in the same
        // order: runs broken by a changed, an added and a dropped row, runs
        // that reach the end of a table, and runs within one table.
        {oneColumn("A", {"a", "b", "c", "d", "e"}), oneColumn("B", {"a", "b", "x", "c", "e", "a", "b"})},
        {makeTable("A", {"a", "b"}, {{"1", "x"}, {"2", "y"}, {"3", "z"}}),
         makeTable("B", {"a", "b"}, {{"1", "x"}, {"2", "w"}, {"3", "z"}, {"1", "x"}})},
        {oneColumn("A", {"a", "b"}), oneColumn("B", {"b", "a", "b", "c"})},
        {oneColumn("A", {"a"}), oneColumn("B", {"a", ""})},
        {oneColumn("A", {"z", "x", "y", "x", "w"}), oneColumn("B", {"y", "x", "w"})},
        {oneColumn("A", {}), oneColumn("B", {"x", "y", "x", "y", "z", "x", ""})},
    };
    DBEngine engine;
    for (const auto& [first, second] : cases) {
        expectMatchesReference(engine, first, second);
        // The swapped call is a different case, not a repetition: row order and the handling of
        // repeated rows depend on which table comes first.
        expectMatchesReference(engine, second, first);
    }
}

// Tables of hundreds of rows: row hashes are worked out a few hundred rows
// at a time, and long runs of rows in the same order skip some of them.
TEST(UnionDifferenceReference, ATableAndAChangedCopyOfHundredsOfRows) {
    Rows rows;
    // Rows 600 and on repeat rows 0 to 99.
    for (int i = 0; i < 700; ++i) rows.push_back({"n" + std::to_string(i % 600), std::to_string(i % 600 % 4)});
    Rows changed;
    for (int i = 0; i < 700; ++i) {
        // Leaves out rows 300 to 309, which occur once in the first table, so they must appear in
        // the difference.
        if (i >= 300 && i < 310) continue;
        // The five new rows go in ahead of row 450 and shift what follows. Rows that are equal in
        // both tables then stand at different positions.
        if (i == 450) {
            for (int k = 0; k < 5; ++k) changed.push_back({"new" + std::to_string(k), "0"});
        }
        // Rows 0, 97, 194 and so on up to 679 keep their name but get the kind x, eight rows in
        // all. Rows 0 and 97 of the first table are still found, because their repetitions at 600
        // and 697 are unchanged; row 194 has no repetition and is not.
        changed.push_back(i % 97 == 0 ? Tuple{rows[i][0], "x"} : rows[i]);
    }
    // These thirty rows are all in the first table, so they add nothing to either result. They
    // make a run of matching rows start again at the beginning of the first table after the copy
    // has passed its end.
    for (int i = 0; i < 30; ++i) changed.push_back(rows[i]);
    const Relation first = makeTable("A", {"name", "kind"}, rows);
    const Relation second = makeTable("B", {"name", "kind"}, changed);
    DBEngine engine;
    // With the first table in front, 15 of its rows are missing from the copy: ten dropped and
    // five changed ones without a repetition. The copy has 13 rows of its own, eight changed and
    // five new. The union thus has 713 rows and the symmetric difference 28.
    expectMatchesReference(engine, first, second);
    expectMatchesReference(engine, second, first);
}

TEST(UnionDifferenceReference, RandomSmallTables) {
    // The fixed seed makes a failing round come back on the next run with the same standard
    // library. The distributions may draw different values with another library.
    std::mt19937 random(20240611);
    const std::vector<Names> shapes = {{}, {"a"}, {"a", "b"}, {"a", "b", "c"}, {"b", "a"}};
    std::uniform_int_distribution<size_t> shapePick(0, shapes.size() - 1);
    // Zero comes up in one draw of six and picks the second shape anew. That new pick can still
    // equal the first, so fewer than one pair in six is refused.
    std::uniform_int_distribution<int> sameShape(0, 5);
    DBEngine engine;
    for (int round = 0; round < 400; ++round) {
        const Names& firstShape = shapes[shapePick(random)];
        // Mostly union-compatible pairs, now and then a refused one.
        const Names& secondShape = sameShape(random) == 0 ? shapes[shapePick(random)] : firstShape;
        const Relation first = randomTable(random, "First", firstShape);
        const Relation second = randomTable(random, "Second", secondShape);
        SCOPED_TRACE("round " + std::to_string(round));
        expectMatchesReference(engine, first, second);
        // A table against itself must give a union equal to its own rows, repetitions included,
        // and two empty differences. Both arguments are the same object here, so the engine must
        // cope with aliased inputs.
        expectMatchesReference(engine, first, first);
        expectMatchesReference(engine, second, first);
        // Stops after the first failing round, since the trace already names it and hundreds of
        // further reports would hide it.
        if (HasFailure()) break;
    }
}

TEST(UnionDifferenceReference, RaggedColumnsReadMissingCellsAsEmpty) {
    // Column b is one cell short: the second row reads ("y", "").
    Relation first = makeTable("A", {"a"}, {{"x"}, {"y"}});
    Attribute shorter("b", "VARCHAR", false);
    shorter.addCell("1");
    first.insertAttributes({shorter});
    const Relation second = makeTable("B", {"a", "b"}, {{"y", ""}, {"z", "2"}, {"x", "1"}});

    DBEngine engine;
    const Relation unionResult = engine.setUnion(first, second);
    // Row (y, "") of the second table equals the first table's row with the missing cell, and (x,
    // 1) is there too, so only (z, 2) is added. Its cells go to the end of each column, which puts
    // 2 in the second place of b, next to y. That is why cells are compared here and not rows.
    EXPECT_EQ(cellsOf(unionResult), (std::vector<Names>{{"x", "y", "z"}, {"1", "2"}}));
    expectSameTable(unionResult, referenceUnion(first, second));

    const Relation diffResult = engine.setDiff(first, second);
    // The result starts from emptied columns, so the short column is level again and z and 2 stand
    // in one row.
    EXPECT_EQ(cellsOf(diffResult), (std::vector<Names>{{"z"}, {"2"}}));
    expectSameTable(diffResult, referenceDiff(first, second));
    const Relation reversed = engine.setDiff(second, first);
    EXPECT_EQ(cellsOf(reversed), (std::vector<Names>{{"z"}, {"2"}}));

    // A first column shorter than the others: only its cells count as rows.
    Relation shortFirst = makeTable("A", {"a"}, {{"x"}});
    Attribute longer("b", "VARCHAR", false);
    // Column b gets three cells while a has one. The table counts as the single row (x, 1), and
    // the cells 2 and 3 belong to no row.
    for (const char* cell : {"1", "2", "3"}) longer.addCell(cell);
    shortFirst.insertAttributes({longer});
    const Relation shortDiff = engine.setDiff(shortFirst, second);
    // The second table also has (x, 1), so that row cancels out and its other two rows remain.
    EXPECT_EQ(rowsOf(shortDiff), (Rows{{"y", ""}, {"z", "2"}}));
    expectSameTable(shortDiff, referenceDiff(shortFirst, second));
    EXPECT_EQ(engine.setUnion(second, shortFirst).getTableName(), "TEMP");
}

// ------------------------------------------------------------ cross product

TEST(CrossProduct, PairsEveryRowOfTheFirstWithEveryRowOfTheSecond) {
    DBEngine engine;
    const Relation first = foodTable("A");  // three columns, five rows
    Relation second("B", {Attribute("Drink", "VARCHAR", true, 5), Attribute("Size", "INTEGER", false)});
    second.insertTuple({"Tea", "1"});
    second.insertTuple({"Milk", "2"});
    OutputCapture capture;
    const Relation result = engine.crossProduct(first, second);
    EXPECT_EQ(capture.take(), "");

    // The result's columns are the first table's followed by the second's, each with its own type,
    // key flag and declared size.
    Relation expected("TEMP", {Attribute("Id", "INTEGER", true, 0), Attribute("Dish", "VARCHAR", false, 12),
                               Attribute("Kind", "VARCHAR(8)", false), Attribute("Drink", "VARCHAR", true, 5),
                               Attribute("Size", "INTEGER", false)});
    // The first table drives the outer loop, so its row stays while the second table runs through.
    // Left row i and right row j land at index 2 * i + j, which gives 10 rows from 5 and 2.
    for (const Tuple& left : rowsOf(first)) {
        for (const Tuple& right : rowsOf(second)) {
            Tuple row = left;
            row.insert(row.end(), right.begin(), right.end());
            expected.insertTuple(row);
        }
    }
    expectSameTable(result, expected);
    EXPECT_EQ(result.getTuple(0), (Tuple{"1", "Pizza", "main", "Tea", "1"}));
    EXPECT_EQ(result.getTuple(1), (Tuple{"1", "Pizza", "main", "Milk", "2"}));
    EXPECT_EQ(rowCount(result), 10);
}

TEST(CrossProduct, SizesFollowBothTables) {
    struct Case {
        Relation first;
        Relation second;
        int32_t columns;
        int32_t rows;
    };
    const Relation twoByOne = makeTable("A", {"a", "b"}, {{"1", "2"}});
    const Relation oneByThree = oneColumn("B", {"x", "y", "z"});
    // Column counts add up and row counts multiply: 2 + 1 columns with 1 * 3 rows, or 1 + 1
    // columns with 3 * 3 rows. A table without columns counts as having no rows, so its product
    // has the other table's columns and no cells.
    const std::vector<Case> cases = {
        {twoByOne, oneByThree, 3, 3},
        {oneByThree, twoByOne, 3, 3},
        {oneByThree, oneByThree, 2, 9},
        {twoByOne, makeTable("E", {"e", "f"}, {}), 4, 0},
        {makeTable("E", {"e"}, {}), oneByThree, 2, 0},
        {Relation("None"), oneByThree, 1, 0},
        {oneByThree, Relation("None"), 1, 0},
        {Relation("None"), Relation("None"), 0, 0},
    };
    DBEngine engine;
    for (const Case& c : cases) {
        const Relation result = engine.crossProduct(c.first, c.second);
        EXPECT_EQ(result.getTableName(), "TEMP");
        EXPECT_EQ(result.getSize(), c.columns);
        // Each column is measured, not just the first, so a product with columns of unequal length
        // would fail. For two tables without columns the loop has nothing to do.
        for (const Attribute& column : result.getAttributes()) EXPECT_EQ(column.getSize(), c.rows);
    }
}

TEST(CrossProduct, OrderFollowsTheArgumentsAndKeepsEqualRows) {
    DBEngine engine;
    const Relation first = makeTable("A", {"a", "b"}, {{"1", "x"}, {"1", "x"}});
    const Relation second = oneColumn("B", {"p", "q"});
    // The two equal rows of the first table are both paired with p and q, so the product holds
    // each combination twice. Swapping the arguments changes the column order as well as the row
    // order.
    EXPECT_EQ(rowsOf(engine.crossProduct(first, second)),
              (Rows{{"1", "x", "p"}, {"1", "x", "q"}, {"1", "x", "p"}, {"1", "x", "q"}}));
    EXPECT_EQ(rowsOf(engine.crossProduct(second, first)),
              (Rows{{"p", "1", "x"}, {"p", "1", "x"}, {"q", "1", "x"}, {"q", "1", "x"}}));

    // A product of a table with itself repeats its column names without marking which side they
    // came from.
    Relation self = engine.crossProduct(first, first);
    EXPECT_EQ(self.getAttributeNames(), (Names{"a", "b", "a", "b"}));
    OutputCapture capture;
    Attribute* found = self.getAttributeByName("b");
    ASSERT_NE(found, nullptr);
    // The pointer leads into the table, so the new name is visible there. The lookup returns the
    // first b, at index 1, and the one at index 3 keeps its name.
    found->setName("found");
    EXPECT_EQ(self.getAttributeNames(), (Names{"a", "found", "a", "b"}));
    EXPECT_EQ(capture.take(), "");
}

TEST(CrossProduct, RaggedColumnsReadMissingCellsAsEmpty) {
    Relation first = makeTable("A", {"a"}, {{"x"}, {"y"}});
    Attribute shorter("b", "VARCHAR", false);
    shorter.addCell("1");
    first.insertAttributes({shorter});
    Relation second = oneColumn("B", {"p", "q"});
    // This column has no cells at all although its table has two rows, the extreme case of a short
    // column.
    second.insertAttributes({Attribute("w", "VARCHAR", false)});

    DBEngine engine;
    const Relation result = engine.crossProduct(first, second);
    // Each product column is filled to the full four rows. Cells of the first table repeat in
    // pairs, so b gives 1, 1 and then two empty strings for its missing cell; cells of the second
    // table cycle as p, q, p, q, and w is empty throughout.
    EXPECT_EQ(cellsOf(result),
              (std::vector<Names>{{"x", "x", "y", "y"}, {"1", "1", "", ""}, {"p", "q", "p", "q"}, {"", "", "", ""}}));
    EXPECT_EQ(rowsOf(engine.crossProduct(second, Relation("None"))), Rows{});
}

TEST(CrossProduct, ResultWorksAsAnyTableInFurtherOperations) {
    // The product's columns repeat the inputs' cells; each use below must
    // see the same cells as a table built row by row.
    DBEngine engine;
    const Relation first = makeTable("A", {"a", "b"}, {{"1", "x"}, {"2", "y"}, {"3", "z"}});
    const Relation second = oneColumn("B", {"p", "q"});
    const Rows product = {{"1", "x", "p"}, {"1", "x", "q"}, {"2", "y", "p"},
                          {"2", "y", "q"}, {"3", "z", "p"}, {"3", "z", "q"}};
    Relation edited = engine.crossProduct(first, second);
    // Copied before the edits, so that the check further down can show that changing one product
    // does not reach the other.
    const Relation copy = edited;
    edited.insertTuple({"4", "w", "r"});
    // Removing index 0 after the insertion takes away the first product row (1, x, p), and the
    // appended row stays last.
    edited.removeTuple(0);
    Rows expectedEdited(product.begin() + 1, product.end());
    expectedEdited.push_back({"4", "w", "r"});
    EXPECT_EQ(rowsOf(edited), expectedEdited);
    EXPECT_EQ(rowsOf(copy), product);

    // The product's columns are a, b and v. The name c is missing, so selection falls back on a
    // table with columns and no rows, even though q does occur as a cell.
    EXPECT_EQ(rowsOf(engine.selection("c", "q", engine.crossProduct(first, second))), Rows{});
    EXPECT_EQ(rowsOf(engine.selection("a", "2", engine.crossProduct(first, second))),
              (Rows{{"2", "y", "p"}, {"2", "y", "q"}}));
    // The edited product lacks one original row and has one new row. The union therefore adds only
    // (4, w, r) to the full product, and the symmetric difference below holds just the removed row
    // and the new one.
    const Relation doubled = engine.setUnion(engine.crossProduct(first, second), edited);
    Rows expectedUnion = product;
    expectedUnion.push_back({"4", "w", "r"});
    EXPECT_EQ(rowsOf(doubled), expectedUnion);
    EXPECT_EQ(rowsOf(engine.setDiff(engine.crossProduct(first, second), edited)), (Rows{product[0], {"4", "w", "r"}}));

    Relation grown = engine.crossProduct(first, second);
    // This appends every row without looking for repetitions, unlike the union, so six rows become
    // twelve.
    grown.insertFromRelation(engine.crossProduct(first, second));
    Rows expectedGrown = product;
    expectedGrown.insert(expectedGrown.end(), product.begin(), product.end());
    EXPECT_EQ(rowsOf(grown), expectedGrown);
}

// ------------------------------------------- inputs and catalogue untouched

TEST(Algebra, LeavesInputsAndCatalogueUnchanged) {
    DBEngine engine;
    engine.createTable(foodTable("Food"));
    engine.createTable(makeTable("Other", {"b", "a"}, {{"1", "2"}}));
    engine.storeCommands("line");
    // A copy of the tables as they are now. The comparison at the end needs it, because the
    // operations below receive the stored tables themselves.
    const std::vector<Relation> before = engine.getRelations();
    // References into the engine's own tables, so an operation that changed its input would change
    // the catalogue and be seen.
    Relation& food = *engine.getTableFromName("Food");
    Relation& other = *engine.getTableFromName("Other");

    OutputCapture capture;
    engine.selection("Dish", "Pizza", food);
    engine.selection("missing", "Pizza", food);
    engine.projection({"Dish", "Dish"}, food);
    engine.setUnion(food, food);
    engine.setUnion(food, other);
    engine.setDiff(food, food);
    engine.setDiff(other, food);
    engine.crossProduct(food, other);
    engine.crossProduct(food, food);
    // Renaming changes its argument in place, so it gets a copy. Applied to the stored table it
    // would rightly change the catalogue and fail the comparison.
    Relation renamed = food;
    engine.rename(renamed, {"Id", "Dish", "Kind"}, {"x", "y", "z"});
    // Discards what the missing column and the two incompatible pairs printed, since their
    // messages are checked in other tests.
    capture.take();

    const std::vector<Relation> after = engine.getRelations();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) expectSameTable(after[i], before[i]);
    EXPECT_EQ(engine.getCommands(), (Names{"line"}));
    // The results named TEMP must not have been stored as tables of their own, so the count is
    // still the two that were created.
    EXPECT_EQ(engine.getTableCount(), 2);
}
