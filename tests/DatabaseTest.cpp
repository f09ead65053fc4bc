// The public API as an embedder sees it, through the installed headers
// only: a session run one statement line at a time, a table read without
// printing, tables built and the algebra's outcomes.
#include <dbms/database.h>
#include <dbms/table.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using dbms::Status;

// One session's script with its expected end. Just the status of the final line is compared with
// last; a failure on an earlier line shows up only through its effect on later ones.
struct ExecuteCase {
    std::string name;
    dbms::Options options;
    std::vector<std::string> lines;
    Status last;
};

TEST(Database, EachLineSaysWhatBecameOfIt) {
    dbms::Options keepGoing;
    keepGoing.keepGoing = true;
    dbms::Options evaluate;
    evaluate.evaluate = true;
    const std::string create = "CREATE TABLE T ( a INTEGER ) ;";
    const std::string invalid = "Not a valid command or query.";
    // The path carries no extension because SAVE and OPEN append .txt themselves, which is why the
    // clean-up at the end of the test removes saved + ".txt".
    const std::string saved = (std::filesystem::temp_directory_path() / "dbms-database-test-replay").string();
    const std::string notFound = "FAILURE TO FIND: could not locate a Relation with this name.";
    const std::vector<ExecuteCase> cases = {
        {"AStatement", {}, {create}, Status()},
        // OPEN takes the first failure among the lines it replays, not a later
        // line's success.
        {"AReplayWhoseFirstLineFails",
         {},
         {"INSERT INTO Nope VALUES FROM ( 1 ) ;", create, "SAVE " + saved + " ;", "OPEN " + saved + " ;"},
         Status::notFound(notFound)},
        {"AQueryNotEvaluated", {}, {"R <- nothing ;"}, Status()},
        {"Exit", {}, {"EXIT ;"}, Status::runEnded(0)},
        {"NoStatement", {}, {"bogus ;"}, Status::runEnded(1, invalid)},
        {"NoStatementKeepingGoing", keepGoing, {"bogus ;"}, Status::syntaxError(invalid)},
        {"ALineAfterTheEnd", {}, {"EXIT ;", create}, Status::runEnded(0)},
        {"MissingSemicolon", {}, {"SHOW T"}, Status::syntaxError("ERROR! missing semicolon")},
        {"TooManyWords", {}, {create, "SAVE s extra ;"}, Status::syntaxError("Syntax error!")},
        {"NumberedSyntaxError", {}, {"CREATE T ( a INTEGER ) ;"}, Status::syntaxError("Syntax error! 1")},
        {"ATableNotFound", {}, {create, "SHOW Nope ;"}, Status::notFound(notFound)},
        {"AValueThatDoesNotFit",
         {},
         {create, "INSERT INTO T VALUES FROM ( \"x\" ) ;"},
         Status::runEnded(1, "Incorrect type matching. Tried to insert string.")},
        {"AValueThatDoesNotFitKeepingGoing",
         keepGoing,
         {create, "INSERT INTO T VALUES FROM ( \"x\" ) ;"},
         Status::invalidArgument("Incorrect type matching. Tried to insert string.")},
        {"AQueryError", evaluate, {create, "R <- Nope ;"}, Status::queryError("Query error: unknown table at 'Nope'")},
        {"AFailedSave",
         {},
         {create, "SAVE no/such/dir/s ;"},
         Status::ioError("Failure to save: could not write no/such/dir/s.txt.")},
    };
    // Each case gets a session and stream of its own, so table T created by one case is absent
    // from the next. The checks are EXPECT, so one wrong case does not hide the rest.
    for (const ExecuteCase& c : cases) {
        std::ostringstream out;
        dbms::Database session(out, c.options);
        Status last;
        // Each status overwrites the one before. In AReplayWhoseFirstLineFails the failed INSERT
        // is dropped here, the CREATE and the SAVE then run, and the notFound that is compared
        // comes from OPEN replaying the saved lines.
        for (const std::string& line : c.lines) last = session.execute(line);
        EXPECT_EQ(last, c.last) << c.name << ": " << last.toString();
        // The session's own flag has to agree with the kind of status: "bogus ;" gives runEnded(1)
        // and a true flag, but with keepGoing it gives a syntax error and the flag stays false.
        EXPECT_EQ(session.runEnded(), c.last.isRunEnded()) << c.name;
    }
    std::filesystem::remove(saved + ".txt");
}

TEST(Database, ReadsATableWithoutPrintingAndKeepsTheCopyAsItWas) {
    std::ostringstream out;
    dbms::Database session(out);
    session.addStartupTables();
    ASSERT_TRUE(session.execute("CREATE TABLE Pets ( name VARCHAR(10) , legs INTEGER ) ;").ok());
    ASSERT_TRUE(session.execute("INSERT INTO Pets VALUES FROM ( \"Rex\" , 4 ) ;").ok());
    // Taken after the statements have run, so what they print is already in the snapshot and a
    // difference further down can come only from the table reads.
    const std::string printed = out.str();

    dbms::Table pets;
    ASSERT_TRUE(session.table("Pets", &pets).ok());
    dbms::Table missing;
    // The failed lookup sits between the snapshot and the comparison too, so a miss is held to the
    // same silence as a hit. It reports NotFound through the status instead.
    EXPECT_TRUE(session.table("Nope", &missing).isNotFound());
    EXPECT_EQ(out.str(), printed) << "reading a table prints nothing";
    // The startup tables are listed beside the created one, so a caller sees Food and MoarFood
    // without having made them.
    EXPECT_EQ(session.tableNames(), (std::vector<std::string>{"Food", "MoarFood", "Pets"}));

    // Pets in the session now has two rows, while the Table read earlier must still have one.
    ASSERT_TRUE(session.execute("INSERT INTO Pets VALUES FROM ( \"Tom\" , 3 ) ;").ok());
    // An ASSERT, because the cell reads below use row 0 and would make no sense on a table without
    // rows.
    ASSERT_EQ(pets.rowCount(), 1U) << "a Table handed out does not follow later statements";
    EXPECT_EQ(pets.name(), "Pets");
    EXPECT_EQ(pets.columnCount(), 2U);
    EXPECT_EQ(pets.column(1).name, "legs");
    EXPECT_EQ(pets.column(0).type, "VARCHAR(10)") << "the type as CREATE TABLE wrote it";
    EXPECT_EQ(pets.column(1).type, "INTEGER");
    // The arguments are row, then column. The quotes of the INSERT are not part of the value, and
    // the integer comes back as text.
    EXPECT_EQ(pets.cell(0, 0), "Rex");
    EXPECT_EQ(pets.cell(0, 1), "4");
}

// Builds a table with the fixed columns a and b, so each row must hold two cells. The check is
// EXPECT because ASSERT returns without a value and cannot be used in a function that returns a
// Table; after a failure the caller still gets a table, but the test is marked as failed.
dbms::Table made(const std::string& name, const std::vector<std::vector<std::string>>& rows) {
    dbms::Table table;
    EXPECT_TRUE(dbms::Table::make(name, {{"a"}, {"b"}}, rows, &table).ok());
    return table;
}

// Copies the cells into plain vectors that gtest can compare and print. Row order is kept, so the
// comparisons below also fix the order in which an operator gives its rows. A table without rows
// yields an empty vector.
std::vector<std::vector<std::string>> rowsOf(const dbms::Table& table) {
    std::vector<std::vector<std::string>> rows(table.rowCount());
    for (size_t r = 0; r < table.rowCount(); ++r) {
        for (size_t c = 0; c < table.columnCount(); ++c) rows[r].emplace_back(table.cell(r, c));
    }
    return rows;
}

TEST(Algebra, OperatorsGiveTheirRowsOrSayWhyNot) {
    // x and y share exactly the row (2, q), which tells the three set operators apart: the union
    // holds it once, and both differences drop it.
    const dbms::Table x = made("X", {{"1", "p"}, {"2", "q"}});
    const dbms::Table y = made("Y", {{"2", "q"}, {"3", "r"}});
    dbms::Table one;
    ASSERT_TRUE(dbms::Table::make("One", {{"c"}}, {{"z"}}, &one).ok());
    dbms::Table result;

    ASSERT_TRUE(dbms::unite(x, y, &result).ok());
    EXPECT_EQ(rowsOf(result), (std::vector<std::vector<std::string>>{{"1", "p"}, {"2", "q"}, {"3", "r"}}));
    ASSERT_TRUE(dbms::difference(x, y, &result).ok());
    EXPECT_EQ(rowsOf(result), (std::vector<std::vector<std::string>>{{"1", "p"}}));
    ASSERT_TRUE(dbms::symmetricDifference(x, y, &result).ok());
    // The row found only in x comes before the row found only in y.
    EXPECT_EQ(rowsOf(result), (std::vector<std::vector<std::string>>{{"1", "p"}, {"3", "r"}}));
    ASSERT_TRUE(dbms::select(x, "b", "q", &result).ok());
    EXPECT_EQ(rowsOf(result), (std::vector<std::vector<std::string>>{{"2", "q"}}));
    ASSERT_TRUE(dbms::project(x, {"b"}, &result).ok());
    EXPECT_EQ(result.name(), "X Projection");
    // Two rows times one row gives two rows, each with the cells of x followed by the cell of one,
    // so three columns in all.
    ASSERT_TRUE(dbms::product(x, one, &result).ok());
    EXPECT_EQ(rowsOf(result), (std::vector<std::vector<std::string>>{{"1", "p", "z"}, {"2", "q", "z"}}));
    ASSERT_TRUE(dbms::rename(x, {"a", "b"}, {"n", "m"}, &result).ok());
    EXPECT_EQ(result.column(0).name, "n");

    // The last success left a table whose first column is n. Neither x nor one has such a column,
    // so a refused call that copied either of them into result would be noticed.
    const dbms::Table before = result;
    // x has two columns and one has a single column, so their rows cannot be combined by union or
    // difference.
    EXPECT_TRUE(dbms::unite(x, one, &result).isInvalidArgument());
    EXPECT_TRUE(dbms::difference(x, one, &result).isInvalidArgument());
    // One old name against two new ones: the lists must be of equal length. The next call has
    // well-formed arguments but names an absent column, which is NotFound rather than
    // InvalidArgument.
    EXPECT_TRUE(dbms::rename(x, {"a"}, {"n", "m"}, &result).isInvalidArgument());
    EXPECT_TRUE(dbms::select(x, "nope", "q", &result).isNotFound());
    EXPECT_EQ(result.column(0).name, before.column(0).name) << "a refused operation leaves the result alone";
    // One cell in a table of two columns is refused when the table is made. This comes after the
    // check on result, so what it does to result is not tested.
    EXPECT_TRUE(dbms::Table::make("Bad", {{"a"}, {"b"}}, {{"only one"}}, &result).isInvalidArgument());
}

}  // namespace
