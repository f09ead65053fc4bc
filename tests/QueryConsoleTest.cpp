// End-to-end tests of --evaluate: each case runs the built dbms program with
// its options in a fresh directory on a given standard input, and compares
// its standard output byte for byte, its exit status and the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ConsoleRun.h"
#include "ConsoleTexts.h"

namespace {

using namespace console;

// ------------------------------------------------------------ expected text

// A column's name and type, as the head of its display shows them.
struct ColumnHead {
    std::string name;
    std::string type;
};

// A table as SHOW displays it, from its columns and rows.
std::string shown(const std::string& name, const std::vector<ColumnHead>& columns, const Rows& rows) {
    std::vector<std::string> displays;
    for (size_t c = 0; c < columns.size(); ++c) {
        displays.push_back(column(columns[c].name, columns[c].type, columnOf(rows, c)));
    }
    return table(name, displays);
}

const std::vector<ColumnHead> kKv = {{"k", "INTEGER"}, {"v", "VARCHAR(8)"}};

std::string kv(const std::string& name, const Rows& rows) { return shown(name, kKv, rows); }

std::string queryError(const std::string& what) { return "Query error: " + what + "\n"; }

// A: a repeated row and integers that sort otherwise as text; B shares a
// row with A; E is empty; N has no columns.
const std::string kTables =
    "CREATE TABLE A ( k INTEGER , v VARCHAR(8) ) ;\n"
    "INSERT INTO A VALUES FROM ( 1 , \"x\" ) ;\n"
    "INSERT INTO A VALUES FROM ( 2 , \"y\" ) ;\n"
    "INSERT INTO A VALUES FROM ( 2 , \"y\" ) ;\n"
    "INSERT INTO A VALUES FROM ( 10 , \"z\" ) ;\n"
    "CREATE TABLE B ( k INTEGER , v VARCHAR(8) ) ;\n"
    "INSERT INTO B VALUES FROM ( 2 , \"y\" ) ;\n"
    "INSERT INTO B VALUES FROM ( 3 , \"w\" ) ;\n"
    "CREATE TABLE E ( k INTEGER , v VARCHAR(8) ) ;\n"
    "CREATE TABLE N ( ) ;\n";

const Rows kA = {{"1", "x"}, {"2", "y"}, {"2", "y"}, {"10", "z"}};

// --------------------------------------------------------------- the cases

struct QueryCase {
    std::string name;
    std::vector<std::string> arguments = {"--evaluate", "--quiet"};
    std::string input;  // after kTables
    std::string output;
    int status = 0;
    std::map<std::string, std::string> filesAfter = {};
};

const std::vector<QueryCase> kOperatorCases = {
    {.name = "UnionKeepsTheFirstTableThenAddsTheNewRows",
     .input = "R <- A + B ;\n",
     .output = kv("R", {{"1", "x"}, {"2", "y"}, {"2", "y"}, {"10", "z"}, {"3", "w"}})},
    {.name = "DifferenceKeepsTheFirstTablesRowsTheSecondLacks",
     .input = "R <- A - B ;\nR <- B - A ;\n",
     .output = kv("R", {{"1", "x"}, {"10", "z"}}) + kv("R", {{"3", "w"}})},
    {.name = "DifferenceKeepsRepeats", .input = "R <- A - E ;\n", .output = kv("R", kA)},
    {.name = "EmptyTables",
     .input = "R <- E + E ;\nR <- E - A ;\nR <- select ( k = 1 ) E ;\n",
     .output = kv("R", {}) + kv("R", {}) + kv("R", {})},
    {.name = "CrossProductPairsEveryRowKeepingColumnNames",
     .input = "R <- B * B ;\n",
     .output = shown("R", {{"k", "INTEGER"}, {"v", "VARCHAR(8)"}, {"k", "INTEGER"}, {"v", "VARCHAR(8)"}},
                     {{"2", "y", "2", "y"}, {"2", "y", "3", "w"}, {"3", "w", "2", "y"}, {"3", "w", "3", "w"}})},
    {.name = "TablesWithoutColumns",
     .input = "R <- N * B ;\nR <- N + N ;\nR <- N - N ;\n",
     .output = kv("R", {}) + shown("R", {}, {}) + shown("R", {}, {})},
    {.name = "SelectComparesIntegersAsIntegersAndTextAsBytes",
     .input = "R <- select ( k > 9 ) A ;\nR <- select ( v >= \"y\" ) A ;\nR <- select ( k = \"10\" ) A ;\n"
              "R <- select ( k < \"2\" ) A ;\nR <- select ( k == 010 ) A ;\n",
     .output = kv("R", {{"10", "z"}}) + kv("R", {{"2", "y"}, {"2", "y"}, {"10", "z"}}) + kv("R", {{"10", "z"}}) +
               kv("R", {{"1", "x"}, {"10", "z"}}) + kv("R", {{"10", "z"}})},
    {.name = "SelectAndBindsTighterThanOrAndParenthesesGroup",
     .input = "R <- select ( k = 1 OR k = 2 AND v = \"x\" ) A ;\n"
              "R <- select ( ( k = 1 || k = 2 ) && v != \"x\" ) A ;\n",
     .output = kv("R", {{"1", "x"}}) + kv("R", {{"2", "y"}, {"2", "y"}})},
    {.name = "SelectComparesTwoColumns", .input = "R <- select ( k != v ) A ;\n", .output = kv("R", kA)},
    {.name = "ProjectKeepsRowsAndOrder",
     .input = "R <- project ( v , k ) A ;\n",
     .output = shown("R", {{"v", "VARCHAR(8)"}, {"k", "INTEGER"}}, {{"x", "1"}, {"y", "2"}, {"y", "2"}, {"z", "10"}})},
    {.name = "RenameGivesEveryColumnItsNameAtOnce",
     .input = "R <- rename ( v , k ) A ;\n",
     .output = shown("R", {{"v", "INTEGER"}, {"k", "VARCHAR(8)"}}, kA)},
    {.name = "PlusAndMinusAssociateFromTheLeft",
     .input = "R <- A + B - A ;\nR <- A + ( B - A ) ;\n",
     .output = kv("R", {{"3", "w"}}) + kv("R", {{"1", "x"}, {"2", "y"}, {"2", "y"}, {"10", "z"}, {"3", "w"}})},
    {.name = "CrossBindsTighterThanPlus",
     .input = "R <- project ( k ) B * N + project ( k ) A ;\n",
     .output = shown("R", {{"k", "INTEGER"}}, {{"1"}, {"2"}, {"10"}})},
    {.name = "OperatorsNest",
     .input = "R <- project ( v ) select ( k > 1 ) ( A - B ) ;\n",
     .output = shown("R", {{"v", "VARCHAR(8)"}}, {{"z"}})},
    {.name = "ResultReplacesItsTableInPlace",
     .input = "A <- A + B ;\nSHOW A ;\nB <- rename ( a , b ) B ;\nQ <- A - A ;\nCLOSE Q ;\nSHOW A ;\n",
     .output = kv("A", {{"1", "x"}, {"2", "y"}, {"2", "y"}, {"10", "z"}, {"3", "w"}}) +
               kv("A", {{"1", "x"}, {"2", "y"}, {"2", "y"}, {"10", "z"}, {"3", "w"}}) +
               shown("B", {{"a", "INTEGER"}, {"b", "VARCHAR(8)"}}, {{"2", "y"}, {"3", "w"}}) + kv("Q", {}) +
               kv("A", {{"1", "x"}, {"2", "y"}, {"2", "y"}, {"10", "z"}, {"3", "w"}})},
    {.name = "ShortOption",
     .arguments = {"-e", "--quiet"},
     .input = "R <- B ;\n",
     .output = kv("R", {{"2", "y"}, {"3", "w"}})},
};

const std::vector<QueryCase> kErrorCases = {
    {.name = "UnknownTable",
     .input = "R <- A + Nope ;\nR <- R ;\n",
     .output = queryError("unknown table at 'Nope'") + queryError("unknown table at 'R'"),
     .status = 1},
    {.name = "UnknownColumn",
     .input = "R <- select ( kk = 1 ) A ;\nR <- project ( k , w ) A ;\n",
     .output = queryError("unknown column at 'kk'") + queryError("unknown column at 'w'"),
     .status = 1},
    {.name = "NotUnionCompatible",
     .input = "R <- A + N ;\nR <- A - project ( k ) A ;\n",
     .output = queryError("the tables are not union-compatible at '+'") +
               queryError("the tables are not union-compatible at '-'"),
     .status = 1},
    {.name = "RenameWithTheWrongCount",
     .input = "R <- rename ( a ) A ;\n",
     .output = queryError("rename needs 2 names, not 1 at 'rename'"),
     .status = 1},
    {.name = "Syntax",
     .input = "R <- ( A ;\nR <- project ( k v ) A ;\nR <- A B ;\nR <- select ( k ) A ;\n",
     .output = queryError("expected \")\" at ';'") + queryError("expected \")\" at 'v'") +
               queryError("expected an operator or \";\" at 'B'") + queryError("expected a comparison operator at ')'"),
     .status = 1},
    {.name = "ResultNamedWithAWordOfTheLanguage",
     .input = "select <- A ;\n",
     .output = queryError("a word of the query language cannot name a result at 'select'"),
     .status = 1},
    {.name = "ErrorChangesNothingAndTheRunGoesOnToExit",
     .input = "A <- A + N ;\nSHOW A ;\nEXIT ;\nSHOW B ;\n",
     .output = queryError("the tables are not union-compatible at '+'") + kv("A", kA),
     .status = 1},
    {.name = "WithoutEvaluateAQueryIsOnlyAccepted",
     .arguments = {"--quiet"},
     .input = "R <- Nope ;\nR <- A ;\nSHOW A ;\n",
     .output = kv("A", kA)},
};

const std::vector<QueryCase> kUpdateDeleteCases = {
    {.name = "UpdateWithWhere",
     .input = "UPDATE A SET ( v = \"q\" , k = 5 ) WHERE ( k = 2 ) ;\nSHOW A ;\n",
     .output = kv("A", {{"1", "x"}, {"5", "q"}, {"5", "q"}, {"10", "z"}})},
    {.name = "UpdateWithoutWhereCommasOptionalLastValueWins",
     .input = "UPDATE B SET ( v = one v = two ) ;\nUPDATE B SET ( ) ;\nSHOW B ;\n",
     .output = kv("B", {{"2", "two"}, {"3", "two"}})},
    {.name = "UpdateReadsABareWordAsText",
     .input = "UPDATE A SET ( k = 0 ) WHERE ( v = y OR v = Nothing ) ;\nSHOW A ;\n",
     .output = kv("A", {{"1", "x"}, {"0", "y"}, {"0", "y"}, {"10", "z"}})},
    {.name = "DeleteWithWhere",
     .input = "DELETE FROM A WHERE ( k >= 2 AND k < 10 ) ;\nSHOW A ;\n",
     .output = kv("A", {{"1", "x"}, {"10", "z"}})},
    // A cross product's columns repeat its inputs' cells until they change;
    // UPDATE and DELETE then rewrite them row by row.
    {.name = "UpdateAndDeleteOnAStoredCrossProduct",
     .input = "R <- B * rename ( j ) project ( k ) B ;\nUPDATE R SET ( v = \"q\" ) WHERE ( j = 3 ) ;\n"
              "DELETE FROM R WHERE ( k = 2 AND j = 2 ) ;\nSHOW R ;\n",
     .output = shown("R", {{"k", "INTEGER"}, {"v", "VARCHAR(8)"}, {"j", "INTEGER"}},
                     {{"2", "y", "2"}, {"2", "y", "3"}, {"3", "w", "2"}, {"3", "w", "3"}}) +
               shown("R", {{"k", "INTEGER"}, {"v", "VARCHAR(8)"}, {"j", "INTEGER"}},
                     {{"2", "q", "3"}, {"3", "w", "2"}, {"3", "q", "3"}})},
    {.name = "DeleteWithoutWhere", .input = "DELETE FROM A ;\nSHOW A ;\n", .output = kv("A", {})},
    {.name = "QuotedValueForAnIntegerColumn",
     .input = "UPDATE A SET ( k = \"3\" ) ;\nSHOW A ;\n",
     .output = queryError("a quoted value for an INTEGER column at '\"3\"'") + kv("A", kA),
     .status = 1},
    {.name = "UnknownTableOrColumn",
     .input = "UPDATE Nope SET ( k = 1 ) ;\nUPDATE A SET ( kk = 1 ) ;\nDELETE FROM Nope ;\nSHOW A ;\n",
     .output = queryError("unknown table at 'Nope'") + queryError("unknown column at 'kk'") +
               queryError("unknown table at 'Nope'") + kv("A", kA),
     .status = 1},
    {.name = "MalformedClause",
     .input = "DELETE FROM A WHERE ( k = ) ;\nUPDATE A SET ( k = 1 ) WHERE k = 1 ;\nSHOW A ;\n",
     .output = queryError("expected a column, a quoted text or an integer at ')'") +
               queryError("expected \"(\" at 'k'") + kv("A", kA),
     .status = 1},
    {.name = "SyntaxMessagesAloneAndNothingChanges",
     .input = "UPDATE A SET ( k 1 ) ;\nUPDATE A ( k = 1 ) ;\nUPDATE A SET ( k = 1 ;\nDELETE A ;\nSHOW A ;\n",
     .output = "Syntax error! 2\nSyntax error! 2\nSyntax error! 1\nSyntax error! 2\nSyntax error! 3\n"
               "Syntax error!\n" +
               kv("A", kA)},
    {.name = "WithoutEvaluateNothingChanges",
     .arguments = {"--quiet"},
     .input = "UPDATE A SET ( k = 3 ) ;\nDELETE FROM A ;\nSHOW A ;\n",
     .output = kv("A", kA)},
};

const std::vector<QueryCase> kSaveCases = {
    {.name = "QueryLinesAreSavedResultsNamedLikeStatementsAreLeftOut",
     .input = "R <- A - B ;\nSHOWN <- B ;\nUPDATE B SET ( v = w ) ;\nSAVE s ;\n",
     .output = kv("R", {{"1", "x"}, {"10", "z"}}) + kv("SHOWN", {{"2", "y"}, {"3", "w"}}),
     .filesAfter = {{"s.txt", kTables + "R <- A - B ;\nUPDATE B SET ( v = w ) ;\n"}}},
};

std::string caseName(const testing::TestParamInfo<QueryCase>& info) { return info.param.name; }

class Evaluate : public testing::TestWithParam<QueryCase> {};

TEST_P(Evaluate, PrintsExitsAndLeavesExactly) {
    const QueryCase& c = GetParam();
    ScratchDirectory dir;
    const console::RunResult run = console::runWithInput(dir.path(), kTables + c.input, c.arguments);
    ASSERT_TRUE(run.ending.exited) << run.ending;
    EXPECT_EQ(run.ending.status, c.status);
    EXPECT_EQ(run.output, c.output);
    // Each message is also told on standard error with its place.
    EXPECT_TRUE(onlyLocationsOf(run.output, run.errors)) << run.errors;
    EXPECT_EQ(dir.entries(), c.filesAfter);
}

INSTANTIATE_TEST_SUITE_P(Operators, Evaluate, testing::ValuesIn(kOperatorCases), caseName);
INSTANTIATE_TEST_SUITE_P(Errors, Evaluate, testing::ValuesIn(kErrorCases), caseName);
INSTANTIATE_TEST_SUITE_P(UpdateDelete, Evaluate, testing::ValuesIn(kUpdateDeleteCases), caseName);
INSTANTIATE_TEST_SUITE_P(Save, Evaluate, testing::ValuesIn(kSaveCases), caseName);

// --------------------------------------------------- across two runs

TEST(EvaluateReplay, ASaveFileRebuildsTheSameTablesInANewRun) {
    ScratchDirectory dir;
    const std::string work =
        "R <- select ( k > 1 ) A + B ;\nUPDATE R SET ( v = u ) WHERE ( k = 3 ) ;\nDELETE FROM A WHERE ( k = 1 ) ;\n"
        "A <- A - E ;\n";
    const std::string show = "SHOW R ;\nSHOW A ;\n";
    const console::RunResult first =
        console::runWithInput(dir.path(), kTables + work + "SAVE s ;\n" + show, {"--evaluate", "--quiet"});
    const console::RunResult second = console::runWithInput(dir.path(), "OPEN s ;\n" + show, {"--evaluate", "--quiet"});
    EXPECT_EQ(first.ending.status, 0) << first.ending;
    EXPECT_EQ(second.ending.status, 0) << second.ending;
    EXPECT_EQ(second.output, first.output);
    const std::string shownAtEnd =
        kv("R", {{"2", "y"}, {"2", "y"}, {"10", "z"}, {"3", "u"}}) + kv("A", {{"2", "y"}, {"2", "y"}, {"10", "z"}});
    EXPECT_TRUE(first.output.ends_with(shownAtEnd)) << first.output;

    // Opened without --evaluate, the queries are accepted and not evaluated.
    const console::RunResult plain = console::runWithInput(dir.path(), "OPEN s ;\nSHOW A ;\n", {"--quiet"});
    EXPECT_EQ(plain.ending.status, 0) << plain.ending;
    EXPECT_EQ(plain.output, kv("A", kA));
}

TEST(EvaluateEcho, WithoutQuietTheQueryEchoComesBeforeTheResult) {
    ScratchDirectory dir;
    const console::RunResult run = console::runWithInput(dir.path(), "R <- MoarFood - MoarFood ;\n", {"--evaluate"});
    const std::string expected =
        kPrompt + kQuery + shown("R", {{"Dessert", "VARCHAR(20)"}, {"Midnight Snack", "VARCHAR(20)"}}, {}) + kPrompt;
    EXPECT_TRUE(run.output.ends_with(expected)) << run.output;
    EXPECT_EQ(run.ending.status, 0) << run.ending;
}

}  // namespace
