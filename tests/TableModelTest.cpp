// Tests of the table model: columns, tables, the tuple view, table editing
// and the console display of both.
#include <dbms/Relation.h>
#include <gtest/gtest.h>

#include <climits>
#include <iostream>
#include <string>
#include <type_traits>
#include <vector>

#include "OutputCapture.h"

namespace {

using namespace dbms;

using Names = std::vector<std::string>;

// Columns get the type VARCHAR, no key and no declared size, which the three-argument constructor
// sets to 20. Rows go in through insertTuple, which refuses a tuple of the wrong length by
// printing rather than throwing, so a mistyped row in a test would just be absent from the table.
Relation makeTable(const std::string& name, const Names& columns, const std::vector<Tuple>& rows) {
    std::vector<Attribute> attributes;
    for (const std::string& column : columns) attributes.emplace_back(column, "VARCHAR", false);
    Relation table(name, attributes);
    for (const Tuple& row : rows) table.insertTuple(row);
    return table;
}

// Every column's cells, column by column, so ragged tables show up too.
std::vector<std::vector<std::string>> cellsOf(const Relation& table) {
    // The outer index is the column and the inner one the row: a table with the rows (1, x) and
    // (2, y) comes back as {{"1", "2"}, {"x", "y"}}. Expected values in the tests below are
    // written in this turned form.
    std::vector<std::vector<std::string>> cells;
    for (const Attribute& column : table.getAttributes()) cells.push_back(column.getValues());
    return cells;
}

// Cells are added straight to the column, without insertTuple, so a column can be given any number
// of them. This is how the ragged table at the end is made.
Attribute columnWith(const std::string& name, const Names& cells) {
    Attribute column(name, "VARCHAR", false);
    for (const std::string& cell : cells) column.addCell(cell);
    return column;
}

// The texts carry no line end. Tests compare them with the whole captured output, so a changed
// blank or full stop fails them.
const std::string kSizesMessage = "Failure to insert: the sizes do not match.";
const std::string kNoAttributeMessage = "Failure to return: the requested attribute does not exist.";
const std::string kOutOfBoundsMessage = "Failure to delete: the requested index is out of bounds.";
const std::string kAttributesMessage = "Failure to insert: the attributes do not match.";

}  // namespace

// ------------------------------------------------------------------ columns

TEST(TableModelColumn, ConstructorsSetEveryField) {
    // A default column has a declared size of 0, while leaving the size out of the longer
    // constructor gives 20, as the next block checks.
    const Attribute plain;
    EXPECT_EQ(plain.getName(), "");
    EXPECT_EQ(plain.getType(), "");
    EXPECT_FALSE(plain.isKey());
    EXPECT_EQ(plain.getSize(), 0);
    EXPECT_EQ(plain.getDeclaredSize(), 0);
    EXPECT_TRUE(plain.getValues().empty());

    const Attribute three("Breakfast", "VARCHAR", true);
    EXPECT_EQ(three.getName(), "Breakfast");
    EXPECT_EQ(three.getType(), "VARCHAR");
    EXPECT_TRUE(three.isKey());
    EXPECT_EQ(three.getSize(), 0);
    EXPECT_EQ(three.getDeclaredSize(), 20);
    EXPECT_TRUE(three.getValues().empty());

    // getSize counts the cells held and getDeclaredSize returns the number given here, so a new
    // column has 0 and 8.
    const Attribute four("Age", "INTEGER", false, 8);
    EXPECT_EQ(four.getName(), "Age");
    EXPECT_EQ(four.getType(), "INTEGER");
    EXPECT_FALSE(four.isKey());
    EXPECT_EQ(four.getSize(), 0);
    EXPECT_EQ(four.getDeclaredSize(), 8);
}

TEST(TableModelColumn, CellsKeepOrderThroughAddRemoveAndClear) {
    Attribute column("c", "VARCHAR", false);
    column.addCell("one");
    column.addCell("two");
    column.addCell("three");
    // Later cells move down one place: "two" becomes cell 0. After "four" is added the column
    // holds two, three, four, so removing index 1 takes "three".
    column.removeCell(0);
    EXPECT_EQ(column.getValues(), (Names{"two", "three"}));
    EXPECT_EQ(column.getSize(), 2);
    EXPECT_EQ(column[1], "three");

    column.addCell("four");
    column.removeCell(1);
    EXPECT_EQ(column.getValues(), (Names{"two", "four"}));

    column.clearAllValues();
    EXPECT_EQ(column.getSize(), 0);
    EXPECT_TRUE(column.getValues().empty());
    // The first cell after clearing must land at index 0 with a count of 1, which shows that the
    // count and the cells were reset together.
    column.addCell("again");
    EXPECT_EQ(column.getSize(), 1);
    EXPECT_EQ(column[0], "again");
}

TEST(TableModelColumn, CopiesAreIndependent) {
    Attribute original("c", "VARCHAR(9)", true, 9);
    original.addCell("x");
    // Both the cells and the name of the copy are changed, so sharing either with the source would
    // show in the checks on the original.
    Attribute copy = original;
    copy.addCell("y");
    copy.setName("d");
    EXPECT_EQ(original.getName(), "c");
    EXPECT_EQ(original.getValues(), (Names{"x"}));
    EXPECT_EQ(original.getSize(), 1);
    EXPECT_EQ(copy.getType(), "VARCHAR(9)");
    EXPECT_TRUE(copy.isKey());
    EXPECT_EQ(copy.getDeclaredSize(), 9);
    EXPECT_EQ(copy.getSize(), 2);

    // The cells come back as a copy: they stay as they were when the
    // column changes afterwards.
    static_assert(std::is_same_v<decltype(original.getValues()), std::vector<std::string>>);
    // Binding the returned temporary to a const reference keeps it alive to the end of the test.
    // Were getValues to return a reference to the column's own cells, this line would still
    // compile, and the "z" added next would appear in values.
    const auto& values = original.getValues();
    original.addCell("z");
    EXPECT_EQ(values, (Names{"x"}));
}

TEST(TableModelColumn, DisplayPrintsNameTypeAndCells) {
    Attribute column("Breakfast", "VARCHAR(20)", false, 20);
    for (const char* cell : {"Pancakes", "Waffles", "Biscuits"}) column.addCell(cell);
    // take() hands over what was printed since the last call, so each comparison covers one
    // display() only.
    OutputCapture capture;
    column.display();
    EXPECT_EQ(capture.take(), "-------------\nBreakfast\nVARCHAR(20)\n\nPancakes\nWaffles\nBiscuits\n-------------\n");

    // Without cells the blank line after the type is still printed, directly followed by the
    // closing rule.
    Attribute empty("Nothing", "INTEGER", false);
    empty.display();
    EXPECT_EQ(capture.take(), "-------------\nNothing\nINTEGER\n\n-------------\n");
}

TEST(TableModelColumn, OnlyTheExactTypeVarcharShowsItsDeclaredSize) {
    struct Case {
        std::string type;
        int32_t declaredSize;
        std::string typeLine;
    };
    // The comparison is exact: lower case or a trailing blank keeps the size from being added, and
    // VARCHAR(20) with a declared size of 5 is printed as it stands. With the exact type, zero and
    // negative sizes are printed too, so -3 gives VARCHAR(-3).
    const std::vector<Case> cases = {
        {"VARCHAR", 8, "VARCHAR(8)"},   {"VARCHAR", 0, "VARCHAR(0)"},
        {"VARCHAR", -3, "VARCHAR(-3)"}, {"VARCHAR(20)", 5, "VARCHAR(20)"},
        {"INTEGER", 4, "INTEGER"},      {"varchar", 8, "varchar"},
        {"VARCHAR ", 8, "VARCHAR "},    {"", 8, ""},
    };
    OutputCapture capture;
    for (const Case& c : cases) {
        Attribute column("n", c.type, false, c.declaredSize);
        column.display();
        EXPECT_EQ(capture.take(), "-------------\nn\n" + c.typeLine + "\n\n-------------\n") << c.type;
    }
}

// ------------------------------------------------------------------- tables

TEST(TableModelTable, NameOnlyTableHasNoColumnsAndAcceptsOnlyAnEmptyTuple) {
    // getSize counts columns here and tupleCount counts rows; the two are easily confused because
    // a column's own getSize counts cells.
    Relation table("Empty");
    EXPECT_EQ(table.getTableName(), "Empty");
    EXPECT_EQ(table.getSize(), 0);
    EXPECT_EQ(table.tupleCount(), 0);
    EXPECT_TRUE(table.getAttributeNames().empty());

    OutputCapture capture;
    // No values against no columns is a match in length, so nothing is refused or printed. One
    // value against no columns, below, is a mismatch.
    table.insertTuple({});
    EXPECT_EQ(capture.take(), "");
    EXPECT_EQ(table.getSize(), 0);
    table.insertTuple({"x"});
    EXPECT_EQ(capture.take(), kSizesMessage);
    EXPECT_EQ(table.getSize(), 0);

    table.display();
    EXPECT_EQ(capture.take(), "--------------------------\nEmpty\n--------------------------\n");
}

TEST(TableModelTable, ColumnConstructorKeepsOrderAndCounts) {
    // Two columns may share the name "a". They stay apart by position, which is why the checks use
    // table[0] and table[1] rather than a lookup by name.
    Relation table("T", {Attribute("a", "INTEGER", true), Attribute("b", "VARCHAR", false, 4),
                         Attribute("a", "VARCHAR(3)", false)});
    EXPECT_EQ(table.getSize(), 3);
    EXPECT_EQ(table.getAttributeNames(), (Names{"a", "b", "a"}));
    EXPECT_EQ(table[1].getType(), "VARCHAR");
    EXPECT_EQ(table[1].getDeclaredSize(), 4);
    EXPECT_TRUE(table[0].isKey());
    table.setTableName("U");
    EXPECT_EQ(table.getTableName(), "U");
}

TEST(TableModelTable, InsertTupleAppendsOneCellToEveryColumn) {
    Relation table = makeTable("T", {"a", "b", "c"}, {{"1", "x", "p"}, {"2", "y", "q"}});
    EXPECT_EQ(table.getTuple(0), (Tuple{"1", "x", "p"}));
    EXPECT_EQ(table.getTuple(1), (Tuple{"2", "y", "q"}));
    EXPECT_EQ(table.tupleCount(), 2);
    for (const Attribute& column : table.getAttributes()) EXPECT_EQ(column.getSize(), 2);
}

TEST(TableModelTable, InsertTupleOfWrongLengthIsRefusedWithoutLineBreak) {
    Relation table = makeTable("T", {"a", "b", "c"}, {{"1", "x", "p"}});
    // The snapshot holds all the columns, so a tuple that filled some of them before being refused
    // would be noticed.
    const auto before = cellsOf(table);
    OutputCapture capture;
    for (const Tuple& wrong : {Tuple{"2", "y"}, Tuple{"2", "y", "q", "z"}, Tuple{}}) {
        table.insertTuple(wrong);
        // Writing directly after the message makes a line end visible: the output must be the
        // message and "next" with nothing between.
        std::cout << "next";
        EXPECT_EQ(capture.take(), kSizesMessage + "next");
        EXPECT_EQ(cellsOf(table), before);
    }
}

// What the accessors return stays as it was when the table changes
// afterwards: a reference into the table would follow the change.
TEST(TableModelTable, AccessorsReturnCopies) {
    Relation table = makeTable("T", {"a", "b"}, {{"1", "x"}});
    // decltype does not run the calls; it fixes at compile time that these accessors return by
    // value. The const auto& bindings below would accept a reference just as well, so they test
    // the behaviour separately.
    static_assert(std::is_same_v<decltype(table.getAttributes()), std::vector<Attribute>>);
    static_assert(std::is_same_v<decltype(table.getTuple(0)), Tuple>);
    static_assert(std::is_same_v<decltype(table.getAttributeNames()), std::vector<std::string>>);
    static_assert(std::is_same_v<decltype(table.getColumnsWithoutCells()), std::vector<Attribute>>);
    static_assert(std::is_same_v<decltype(table.getColumnTypes()), std::vector<std::string>>);
    const auto& columns = table.getAttributes();
    const auto& tuple = table.getTuple(0);
    const auto& names = table.getAttributeNames();
    // One change touches the cells and the other a name, so both parts of what was taken earlier
    // are put to the test.
    table.insertTuple({"2", "y"});
    table.renameAttribute("a", "renamed");

    EXPECT_EQ(columns[0].getName(), "a");
    EXPECT_EQ(columns[0].getValues(), (Names{"1"}));
    EXPECT_EQ(tuple, (Tuple{"1", "x"}));
    EXPECT_EQ(names, (Names{"a", "b"}));

    // A column taken from operator[] into a value of its own is a deep copy.
    Attribute column = table[1];
    // Column b must still read x, y afterwards, without the "3" and under its own name.
    column.addCell("3");
    column.setName("changed");
    EXPECT_EQ(table.getAttributeNames(), (Names{"renamed", "b"}));
    EXPECT_EQ(cellsOf(table), (std::vector<Names>{{"1", "2"}, {"x", "y"}}));
}

TEST(TableModelTable, CopiesOfTablesAreDeep) {
    Relation original = makeTable("T", {"a"}, {{"1"}});
    Relation copy = original;
    copy.insertTuple({"2"});
    copy.setTableName("U");
    copy.renameAttribute("a", "b");
    EXPECT_EQ(original.getTableName(), "T");
    EXPECT_EQ(original.getAttributeNames(), (Names{"a"}));
    EXPECT_EQ(cellsOf(original), (std::vector<Names>{{"1"}}));

    // Assignment is tested apart from copy construction, onto a table that already has a name. The
    // source changes only afterwards, so shared cells would show a "3" in assigned.
    Relation assigned("X");
    assigned = original;
    original.insertTuple({"3"});
    EXPECT_EQ(cellsOf(assigned), (std::vector<Names>{{"1"}}));
    EXPECT_EQ(assigned.getSize(), 1);
}

TEST(TableModelTable, DisplayPrintsNameAndEveryColumn) {
    // The declared size 0 of Id does not appear in the output because its type is INTEGER; Name is
    // shown as VARCHAR(8).
    Relation table("Food", {Attribute("Id", "INTEGER", true, 0), Attribute("Name", "VARCHAR", false, 8)});
    table.insertTuple({"1", "Pizza"});
    table.insertTuple({"2", "Steak"});
    OutputCapture capture;
    table.display();
    EXPECT_EQ(capture.take(),
              "--------------------------\nFood\n"
              "-------------\nId\nINTEGER\n\n1\n2\n-------------\n"
              "-------------\nName\nVARCHAR(8)\n\nPizza\nSteak\n-------------\n"
              "--------------------------\n");
}

// ------------------------------------------------------------------ editing

TEST(TableModelEditing, LookupFindsFirstColumnOfExactName) {
    Relation table("Meals", {Attribute("Breakfast", "VARCHAR", false), Attribute("Lunch", "INTEGER", false),
                             Attribute("Dinner", "VARCHAR", false)});
    OutputCapture capture;
    // The result is a pointer into the table, or nullptr with a printed message when no name
    // matches. Case and trailing blanks count, so "lunch" and "Lunch " both miss.
    Attribute* lunch = table.getAttributeByName("Lunch");
    ASSERT_NE(lunch, nullptr);
    EXPECT_EQ(lunch->getType(), "INTEGER");
    EXPECT_EQ(capture.take(), "");

    // The lookup hands out the table's own column, not a copy.
    lunch->addCell("Soup");
    EXPECT_EQ(table[1].getValues(), (Names{"Soup"}));

    EXPECT_EQ(table.getAttributeByName("lunch"), nullptr);
    std::cout << "next";
    EXPECT_EQ(capture.take(), kNoAttributeMessage + "next");
    EXPECT_EQ(table.getAttributeByName("Lunch "), nullptr);
    EXPECT_EQ(capture.take(), kNoAttributeMessage);
    EXPECT_EQ(Relation("None").getAttributeByName(""), nullptr);
    EXPECT_EQ(capture.take(), kNoAttributeMessage);
}

TEST(TableModelEditing, RenameChangesOnlyTheFirstColumnOfThatName) {
    Relation table("Meals", {Attribute("Breakfast", "VARCHAR", false), Attribute("Lunch", "INTEGER", false),
                             Attribute("Dinner", "VARCHAR", false)});
    OutputCapture capture;
    // Renaming to a name already in use is allowed. The columns at 0 and 1 are then both called
    // Breakfast, and only their types tell them apart: the lookup returning VARCHAR proves it
    // found the one at 0.
    table.renameAttribute("Lunch", "Breakfast");
    EXPECT_EQ(table.getAttributeNames(), (Names{"Breakfast", "Breakfast", "Dinner"}));
    EXPECT_EQ(table.getAttributeByName("Breakfast")->getType(), "VARCHAR");
    table.renameAttribute("Breakfast", "Brunch");
    EXPECT_EQ(table.getAttributeNames(), (Names{"Brunch", "Breakfast", "Dinner"}));
    EXPECT_EQ(capture.take(), "");

    // A missing name gives the same message as a failed lookup and changes no column.
    table.renameAttribute("Supper", "Tea");
    std::cout << "next";
    EXPECT_EQ(capture.take(), kNoAttributeMessage + "next");
    EXPECT_EQ(table.getAttributeNames(), (Names{"Brunch", "Breakfast", "Dinner"}));
    EXPECT_EQ(table.getSize(), 3);
}

TEST(TableModelEditing, RemoveTupleTakesTheCellFromEveryColumn) {
    Relation table = makeTable("T", {"a", "b"}, {{"1", "x"}, {"2", "y"}, {"3", "z"}});
    OutputCapture capture;
    table.removeTuple(0);
    EXPECT_EQ(cellsOf(table), (std::vector<Names>{{"2", "3"}, {"y", "z"}}));
    // Indexes refer to the table as it is now: after the first removal row 1 is (3, z), so (2, y)
    // remains.
    table.removeTuple(1);
    EXPECT_EQ(cellsOf(table), (std::vector<Names>{{"2"}, {"y"}}));
    EXPECT_EQ(capture.take(), "");
    for (const Attribute& column : table.getAttributes()) EXPECT_EQ(column.getSize(), 1);

    Relation three = makeTable("T", {"a"}, {{"1"}, {"2"}, {"3"}});
    three.removeTuple(2);
    EXPECT_EQ(cellsOf(three), (std::vector<Names>{{"1", "2"}}));
}

TEST(TableModelEditing, RemoveTupleOutOfBoundsIsRefusedWithoutLineBreak) {
    struct Case {
        Relation table;
        int32_t index;
    };
    const Relation three = makeTable("T", {"a", "b"}, {{"1", "x"}, {"2", "y"}, {"3", "z"}});
    // With three rows, 3 is the first index past the end. The extreme values guard the bounds
    // check against narrowing or wrapping, and index 0 must fail too when there are no rows or no
    // columns.
    const std::vector<Case> cases = {
        {three, 3},
        {three, -1},
        {three, INT_MIN},
        {three, INT_MAX},
        {makeTable("T", {"a"}, {}), 0},
        {Relation("NoColumns"), 0},
    };
    OutputCapture capture;
    // Each case is copied because removeTuple needs a table it can change and the list is const.
    for (Case c : cases) {
        const auto before = cellsOf(c.table);
        c.table.removeTuple(c.index);
        std::cout << "next";
        EXPECT_EQ(capture.take(), kOutOfBoundsMessage + "next") << c.index;
        EXPECT_EQ(cellsOf(c.table), before);
    }
}

TEST(TableModelEditing, InsertFromRelationAppendsTheOtherTablesTuples) {
    Relation table = makeTable("T", {"a", "b"}, {{"1", "x"}, {"2", "y"}});
    OutputCapture capture;
    // Source and target are the same table, so it grows while it is being read. Exactly the two
    // rows present at the start must be added, giving four.
    table.insertFromRelation(table);
    EXPECT_EQ(cellsOf(table), (std::vector<Names>{{"1", "2", "1", "2"}, {"x", "y", "x", "y"}}));

    // Only names are compared: other types, keys and sizes fit.
    Relation other("U", {Attribute("a", "INTEGER", true, 1), Attribute("b", "VARCHAR(2)", false)});
    other.insertTuple({"3", "z"});
    table.insertFromRelation(other);
    // Rows 0 to 3 come from the self-insertion above, so the new tuple is at index 4. Only its
    // cells are taken over; the table keeps its own name and column types.
    EXPECT_EQ(table.getTuple(4), (Tuple{"3", "z"}));
    EXPECT_EQ(table.getTableName(), "T");
    EXPECT_EQ(table[0].getType(), "VARCHAR");
    EXPECT_EQ(capture.take(), "");
}

TEST(TableModelEditing, InsertFromRelationRefusesOtherShapes) {
    struct Case {
        Relation other;
        std::string message;
    };
    // Order matters as well as spelling: columns b, a do not fit a, b. The case p, q, r differs in
    // both count and names, and its sizes message shows which check comes first.
    const std::vector<Case> cases = {
        {makeTable("U", {"b", "a"}, {{"x", "1"}}), kAttributesMessage},
        {makeTable("U", {"a", "c"}, {{"1", "x"}}), kAttributesMessage},
        {makeTable("U", {"a"}, {{"1"}}), kSizesMessage},
        // Counts are compared before names.
        {makeTable("U", {"p", "q", "r"}, {{"1", "x", "y"}}), kSizesMessage},
        {Relation("U"), kSizesMessage},
    };
    // One table serves all the cases, so a refusal that left something behind would also upset the
    // cases after it.
    Relation table = makeTable("T", {"a", "b"}, {{"1", "x"}});
    const auto before = cellsOf(table);
    OutputCapture capture;
    for (const Case& c : cases) {
        table.insertFromRelation(c.other);
        std::cout << "next";
        EXPECT_EQ(capture.take(), c.message + "next");
        EXPECT_EQ(cellsOf(table), before);
        EXPECT_EQ(table.getAttributeNames(), (Names{"a", "b"}));
    }
}

TEST(TableModelEditing, InsertAttributesAppendsColumnsAndWidensTuples) {
    Relation table = makeTable("T", {"a", "b", "c"}, {});
    table.insertAttributes({Attribute("d", "INTEGER", false), Attribute("e", "VARCHAR", false, 3)});
    EXPECT_EQ(table.getSize(), 5);
    EXPECT_EQ(table.getAttributeNames(), (Names{"a", "b", "c", "d", "e"}));

    OutputCapture capture;
    // With the two added columns a tuple needs five values; four are refused although the table
    // began with three columns.
    table.insertTuple({"1", "2", "3", "4"});
    EXPECT_EQ(capture.take(), kSizesMessage);
    table.insertTuple({"1", "2", "3", "4", "5"});
    EXPECT_EQ(capture.take(), "");
    EXPECT_EQ(table.getTuple(0), (Tuple{"1", "2", "3", "4", "5"}));

    table.display();
    const std::string shown = capture.take();
    EXPECT_NE(shown.find("-------------\nd\nINTEGER\n\n4\n-------------\n"), std::string::npos);
    EXPECT_NE(shown.find("-------------\ne\nVARCHAR(3)\n\n5\n-------------\n"), std::string::npos);

    table.insertAttributes({});
    EXPECT_EQ(table.getSize(), 5);
}

TEST(TableModelEditing, RaggedColumnsReadMissingCellsAsEmptyText) {
    Relation table = makeTable("T", {"a"}, {{"1"}, {"2"}, {"3"}});
    // The columns now hold 3, 1 and 4 cells. The tuple count of 3 agrees with the first column,
    // neither the shortest nor the longest, and row 2 reads b as empty text because b ends after
    // row 0.
    table.insertAttributes({columnWith("b", {"x"}), columnWith("c", {"p", "q", "r", "s"})});
    EXPECT_EQ(table.tupleCount(), 3);
    EXPECT_EQ(table.getTuple(0), (Tuple{"1", "x", "p"}));
    EXPECT_EQ(table.getTuple(2), (Tuple{"3", "", "r"}));

    OutputCapture capture;
    // Column b has no cell at row 1, yet the removal succeeds without a message. Column a becomes
    // 1, 3 and c becomes p, r, s, so row 1 now reads 3, empty, r.
    table.removeTuple(1);
    EXPECT_EQ(capture.take(), "");
    EXPECT_EQ(table.tupleCount(), 2);
    EXPECT_EQ(table.getTuple(1), (Tuple{"3", "", "r"}));
    // Index 2 equals the tuple count and is refused, even though column c still has a cell there.
    table.removeTuple(2);
    EXPECT_EQ(capture.take(), kOutOfBoundsMessage);
    // Inserting a ragged table into itself is accepted and doubles its tuple count from 2 to 4.
    table.insertFromRelation(table);
    EXPECT_EQ(capture.take(), "");
    EXPECT_EQ(table.tupleCount(), 4);
}
