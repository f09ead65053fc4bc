// Tests of the engine's catalogue (add, find, fill and remove tables by
// name) and of its command log.
#include <dbms/Catalogue.h>
#include <dbms/DBEngine.h>
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <type_traits>
#include <vector>

#include "OutputCapture.h"

namespace {

using namespace dbms;

using Names = std::vector<std::string>;

// The text has no line break at the end. The tests compare it exactly and print "next" right
// behind it, so an added newline would fail them.
const std::string kNotFoundMessage = "FAILURE TO FIND: could not locate a Relation with this name.";
const std::string kSizesMessage = "Failure to insert: the sizes do not match.";

// Gives each column the same type and the same flag, so tables built with it differ only in the
// names and number of their columns. An empty list gives a table without columns.
std::vector<Attribute> columnsNamed(const Names& names) {
    std::vector<Attribute> columns;
    for (const std::string& name : names) columns.emplace_back(name, "VARCHAR", false);
    return columns;
}

// The names in catalogue order, with repeated names repeated, so a comparison checks order and
// duplicates as well as membership.
Names tableNames(const DBEngine& engine) {
    Names names;
    for (const Relation& table : engine.getRelations()) names.push_back(table.getTableName());
    return names;
}

// The row counts in the same order as tableNames, so an index means the same table in both.
std::vector<int32_t> tupleCounts(const DBEngine& engine) {
    std::vector<int32_t> counts;
    for (const Relation& table : engine.getRelations()) counts.push_back(table.tupleCount());
    return counts;
}

}  // namespace

// ---------------------------------------------------------------- catalogue

// The catalogue on its own prints nothing: a missed lookup is NotFound and
// leaves the pointer alone, and each table of the name that refuses a row
// adds the refusal to the status.
TEST(CatalogueUnit, LookupAndInsertReportByStatus) {
    // The three names cover a name held by two tables of which one refuses the row, a name with
    // one fitting table, and a name that no table has.
    struct Case {
        std::string name;
        Status::Code code;
        std::string message;
        std::vector<int32_t> rowsAfter;  // of the tables T(a), U(a, b), T(a, b)
    };
    const std::vector<Case> cases = {
        {"T", Status::Code::kInvalidArgument, kSizesMessage, {1, 0, 0}},
        {"U", Status::Code::kOk, "", {0, 1, 0}},
        {"V", Status::Code::kOk, "", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so the counts in rowsAfter start from zero and one case's
        // insert cannot show up in the next.
        Catalogue catalogue;
        catalogue.add(Relation("T", columnsNamed({"a"})));
        catalogue.add(Relation("U", columnsNamed({"a", "b"})));
        catalogue.add(Relation("T", columnsNamed({"a", "b"})));
        OutputCapture capture;
        // U gets the two cells it needs, the other names get one. For T the first table takes the
        // row and the second, with two columns, refuses it, so the status is a refusal although a
        // row was stored: {1, 0, 0}. The views point at string literals, which outlive the call.
        const std::vector<std::string_view> cells =
            c.name == "U" ? std::vector<std::string_view>{"1", "2"} : std::vector<std::string_view>{"1"};
        // Inserting under an unknown name is not an error: V returns Ok and changes no table. The
        // lookup of the same name below does report NotFound.
        const Status inserted = catalogue.insertRow(c.name, cells);
        EXPECT_EQ(inserted.code(), c.code);
        EXPECT_EQ(inserted.message(), c.message);
        std::vector<int32_t> rows;
        for (const Relation& table : catalogue.tables()) rows.push_back(table.tupleCount());
        EXPECT_EQ(rows, c.rowsAfter);

        // Starts as null so that the miss can show it was left alone.
        Relation* found = nullptr;
        const Status lookup = catalogue.lookup(c.name, &found);
        if (c.name == "V") {
            EXPECT_TRUE(lookup.isNotFound());
            EXPECT_EQ(lookup.message(), kNotFoundMessage);
            EXPECT_EQ(found, nullptr);
        } else {
            EXPECT_TRUE(lookup.ok());
            EXPECT_EQ(found, catalogue.find(c.name));
            // Compares addresses, not contents: the lookup must hand out the stored table itself,
            // and for T the first of the two.
            EXPECT_EQ(found, c.name == "T" ? &catalogue.tables()[0] : &catalogue.tables()[1]);
        }
        EXPECT_EQ(capture.take(), "");
        // Counts each added table, the second T included.
        EXPECT_EQ(catalogue.tablesAdded(), 3);
    }
}

// Two tables of the name that both refuse the row: the engine prints the
// refusal once for each, as it always has.
TEST(CatalogueUnit, EachRefusingTableIsReported) {
    Catalogue catalogue;
    catalogue.add(Relation("T", columnsNamed({"a", "b"})));
    catalogue.add(Relation("T", columnsNamed({"a", "b", "c"})));
    const std::vector<std::string_view> cells = {"1"};
    // One cell fits neither the two nor the three columns. The two refusals are joined without a
    // separator, which is what lets the engine print the message as it stands.
    EXPECT_EQ(catalogue.insertRow("T", cells).message(), kSizesMessage + kSizesMessage);
}

TEST(Catalogue, NewEngineIsEmpty) {
    DBEngine engine;
    EXPECT_TRUE(engine.getRelations().empty());
    EXPECT_TRUE(engine.getCommands().empty());
    EXPECT_EQ(engine.getTableCount(), 0);
}

TEST(Catalogue, CreateTableAppendsCopiesInOrder) {
    DBEngine engine;
    engine.createTable("Plain");
    engine.createTable("Columns", columnsNamed({"a", "b"}));
    // Used to show that adding copies: after the call below, own gets a second row and another
    // name, and neither may reach the catalogue.
    Relation own("Copied", columnsNamed({"c"}));
    own.insertTuple({"1"});
    engine.createTable(own);
    own.insertTuple({"2"});
    own.setTableName("Changed");

    EXPECT_EQ(tableNames(engine), (Names{"Plain", "Columns", "Copied"}));
    EXPECT_EQ(engine.getTableCount(), 3);
    const std::vector<Relation> tables = engine.getRelations();
    // getSize counts columns, not rows: 0 for the table made from a name alone and 2 for the one
    // with a and b.
    EXPECT_EQ(tables[0].getSize(), 0);
    EXPECT_EQ(tables[1].getSize(), 2);
    EXPECT_EQ(tables[1].getAttributeNames(), (Names{"a", "b"}));
    // own has two rows by now, so a count of 1 proves that the copy was taken when it was added.
    EXPECT_EQ(tables[2].tupleCount(), 1);

    // Adding never checks for an existing name.
    engine.createTable("Plain");
    EXPECT_EQ(tableNames(engine), (Names{"Plain", "Columns", "Copied", "Plain"}));
    EXPECT_EQ(engine.getTableCount(), 4);
}

// The catalogue comes back as a copy: it stays as it was when the engine's
// tables change afterwards, and changing it leaves the engine's alone.
TEST(Catalogue, GetRelationsReturnsACopy) {
    DBEngine engine;
    engine.createTable("T", columnsNamed({"a"}));
    // Fails at compile time if the return type becomes a reference. With a reference, held below
    // would follow the engine's tables instead of keeping the old state.
    static_assert(std::is_same_v<decltype(engine.getRelations()), std::vector<Relation>>);
    // Binding the returned value to a const reference keeps it alive until the end of the test.
    const auto& held = engine.getRelations();
    engine.getTableFromName("T")->insertTuple({"1"});
    engine.createTable("U");
    ASSERT_EQ(held.size(), 1U);
    EXPECT_EQ(held[0].tupleCount(), 0);

    std::vector<Relation> tables = engine.getRelations();
    tables[0].insertTuple({"2"});
    tables.clear();
    // One row comes from the insert through the engine. The row added to the copy and the clear()
    // on it are absent here, and U is still present.
    EXPECT_EQ(tupleCounts(engine), (std::vector<int32_t>{1, 0}));
}

TEST(Catalogue, LookupFindsTheEarliestTableOfThatName) {
    DBEngine engine;
    // Placed first so that a hit can be told from the fallback: a failed lookup would return this
    // table and not the one with the column named first.
    engine.createTable("Other", columnsNamed({"o"}));
    engine.createTable("T", columnsNamed({"first"}));
    engine.createTable("T", columnsNamed({"second"}));
    OutputCapture capture;
    Relation* found = engine.getTableFromName("T");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getAttributeNames(), (Names{"first"}));
    EXPECT_EQ(capture.take(), "");

    // The lookup hands out the catalogue's own table.
    found->insertTuple({"1"});
    EXPECT_EQ(tupleCounts(engine), (std::vector<int32_t>{0, 1, 0}));
}

TEST(Catalogue, LookupMissYieldsTheFirstTableAfterMessage) {
    DBEngine engine;
    engine.createTable("Food", columnsNamed({"a"}));
    engine.createTable("Drink", columnsNamed({"b"}));
    OutputCapture capture;
    // Near misses: another case, a trailing space, an empty name and an unrelated one. None of
    // them matches, so names are compared exactly.
    for (const std::string& missing : Names{"food", "Drink ", "", "Snack"}) {
        Relation* found = engine.getTableFromName(missing);
        // Written straight after the lookup, so the comparison also shows that the message came
        // out before the call returned and without a line break.
        std::cout << "next";
        EXPECT_EQ(capture.take(), kNotFoundMessage + "next") << missing;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->getTableName(), "Food");
    }
    // With Food gone, the fallback moves on to the table that is now first. Callers therefore
    // cannot take a non-null result to mean that the name was found.
    engine.deleteRelation("Food");
    ASSERT_NE(engine.getTableFromName("Food"), nullptr);
    EXPECT_EQ(engine.getTableFromName("Food")->getTableName(), "Drink");
}

TEST(Catalogue, LookupInEmptyCatalogueYieldsNothing) {
    DBEngine engine;
    OutputCapture capture;
    EXPECT_EQ(engine.getTableFromName("T"), nullptr);
    std::cout << "next";
    EXPECT_EQ(capture.take(), kNotFoundMessage + "next");

    // A catalogue emptied by deletion must behave like one that was never filled, with the message
    // and a null pointer.
    engine.createTable("T");
    engine.deleteRelation("T");
    EXPECT_EQ(engine.getTableFromName("T"), nullptr);
    EXPECT_EQ(capture.take(), kNotFoundMessage);
}

TEST(Catalogue, InsertValuesFillsEveryTableOfThatName) {
    DBEngine engine;
    engine.createTable("T", columnsNamed({"a", "b"}));
    engine.createTable("U", columnsNamed({"a", "b"}));
    engine.createTable("T", columnsNamed({"c", "d"}));
    OutputCapture capture;
    engine.insertValues("T", {"1", "x"});
    EXPECT_EQ(capture.take(), "");
    // Both tables named T have the row and U between them does not, although U would have had room
    // for it.
    EXPECT_EQ(tupleCounts(engine), (std::vector<int32_t>{1, 0, 1}));
    const std::vector<Relation> tables = engine.getRelations();
    EXPECT_EQ(tables[0].getTuple(0), (Tuple{"1", "x"}));
    EXPECT_EQ(tables[2].getTuple(0), (Tuple{"1", "x"}));

    // A name in another case and a missing name are both ignored without a message, unlike in
    // getTableFromName, and no fallback table receives the row.
    engine.insertValues("t", {"2", "y"});
    engine.insertValues("Missing", {"2", "y"});
    EXPECT_EQ(capture.take(), "");
    EXPECT_EQ(tupleCounts(engine), (std::vector<int32_t>{1, 0, 1}));
}

TEST(Catalogue, InsertValuesOfWrongLengthReportsEachMismatchingTable) {
    DBEngine engine;
    engine.createTable("T", columnsNamed({"a", "b"}));
    engine.createTable("T", columnsNamed({"a", "b", "c"}));
    engine.createTable("T", columnsNamed({"a"}));
    engine.createTable("T", columnsNamed({"a", "b"}));
    OutputCapture capture;
    // Two cells fit the first and last tables but not those with three columns and one column. The
    // refusals in the middle do not stop the loop, so the last table still gets its row, and the
    // message appears twice.
    engine.insertValues("T", {"1", "x"});
    std::cout << "next";
    EXPECT_EQ(capture.take(), kSizesMessage + kSizesMessage + "next");
    EXPECT_EQ(tupleCounts(engine), (std::vector<int32_t>{1, 0, 0, 1}));
    EXPECT_EQ(engine.getRelations()[3].getTuple(0), (Tuple{"1", "x"}));
}

TEST(Catalogue, DeleteRelationRemovesEveryTableOfThatName) {
    struct Case {
        Names created;
        std::string removed;
        Names left;
    };
    // Matches side by side and at the very end are included because a removal that steps past the
    // element after an erased one would leave some of them behind. The remaining cases match
    // nothing, one of them on an empty catalogue.
    const std::vector<Case> cases = {
        {{"T", "U", "T", "V"}, "T", {"U", "V"}},
        {{"T", "T", "T"}, "T", {}},
        {{"A", "T", "T", "T", "B"}, "T", {"A", "B"}},
        {{"A", "B"}, "C", {"A", "B"}},
        {{"A", "B"}, "a", {"A", "B"}},
        {{}, "A", {}},
    };
    for (const Case& c : cases) {
        DBEngine engine;
        for (const std::string& name : c.created) engine.createTable(name);
        OutputCapture capture;
        engine.deleteRelation(c.removed);
        EXPECT_EQ(capture.take(), "");
        EXPECT_EQ(tableNames(engine), c.left) << c.removed;
        // Compared with the number created, not the number left: deleting does not lower the
        // count.
        EXPECT_EQ(engine.getTableCount(), static_cast<int32_t>(c.created.size()));
    }
}

TEST(Catalogue, TableCountNeverFalls) {
    DBEngine engine;
    engine.createTable("A");
    engine.createTable("B", columnsNamed({"b"}));
    engine.createTable(Relation("C"));
    engine.deleteRelation("B");
    EXPECT_EQ(engine.getTableCount(), 3);
    EXPECT_EQ(engine.getRelations().size(), 2u);
    engine.createTable("D");
    // Four tables have been created and three are held at this point, so the two numbers must not
    // be used for one another.
    EXPECT_EQ(engine.getTableCount(), 4);
}

// -------------------------------------------------------------- command log

TEST(EngineCommandLog, KeepsEveryLineVerbatimInOrder) {
    // The log takes lines as they are, without parsing: an empty line, one without a semicolon,
    // leading spaces and a carriage return all have to survive. The explicit length of 8 keeps the
    // zero byte and the three letters after it, which a plain literal would cut off.
    const Names lines = {"",
                         "CREATE TABLE Food ( Id INTEGER ) PRIMARY KEY ( Id )",
                         "  SHOW Food ;",
                         "INSERT INTO Food VALUES FROM ( 1 ) ;\r",
                         std::string("with\0nul", 8),
                         "SAVE s ;"};
    DBEngine engine;
    for (const std::string& line : lines) engine.storeCommands(line);
    EXPECT_EQ(engine.getCommands(), lines);
    EXPECT_EQ(engine.getCommands().back(), "SAVE s ;");
}

TEST(EngineCommandLog, KeepsLongAndManyLinesIntact) {
    // Lines of every length up to well past a megabyte, and enough of
    // them to fill several blocks of the log's storage.
    Names lines;
    for (size_t length : {size_t{0}, size_t{1}, size_t{700000}, size_t{400000}, size_t{1} << 20, (size_t{1} << 20) + 1,
                          size_t{3}, size_t{2500000}, size_t{5}}) {
        // The letter depends on the index, a for the first line, b for the second and so on, so
        // two lines swapped or run together would differ in content and not just in length.
        lines.push_back(std::string(length, static_cast<char>('a' + lines.size())));
    }
    for (int i = 0; i < 20000; ++i) lines.push_back("INSERT INTO T VALUES FROM ( " + std::to_string(i) + " ) ;");
    DBEngine engine;
    for (const std::string& line : lines) engine.storeCommands(line);
    // Fetched once and then indexed, rather than asking the engine for the log again on each of
    // the 20009 turns of the loop.
    const Names stored = engine.getCommands();
    ASSERT_EQ(stored.size(), lines.size());
    // ASSERT stops at the first difference, so one shift does not report every later line as well.
    // The size check above keeps the index within stored.
    for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(stored[i], lines[i]) << "line " << i;
}

// Calling the catalogue methods directly logs nothing. An entry is made here only by
// storeCommands, so code that works on the tables this way must log its own lines if they are to
// appear.
TEST(EngineCommandLog, IsUntouchedByCatalogueWork) {
    DBEngine engine;
    engine.storeCommands("one");
    engine.createTable("T", columnsNamed({"a"}));
    engine.insertValues("T", {"1"});
    engine.deleteRelation("T");
    engine.storeCommands("two");
    EXPECT_EQ(engine.getCommands(), (Names{"one", "two"}));
}
