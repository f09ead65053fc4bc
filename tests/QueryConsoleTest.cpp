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
    // The head is plain text compared with the program's display. Nothing here checks it against a
    // real table, so a wrong name or type appears only as a failed comparison.
    std::string name;
    // Spelled in full with its length, such as VARCHAR(8), because the display prints the type
    // that way.
    std::string type;
};

// A table as SHOW displays it, from its columns and rows.
std::string shown(const std::string& name, const std::vector<ColumnHead>& columns, const Rows& rows) {
    // A display is built column by column, while the cases list their expectations row by row, so
    // the rows have to be turned on their side first.
    std::vector<std::string> displays;
    // The heads decide how many columns there are, not the rows. A table with columns and no rows
    // still gets every head, and a table without columns, such as N, skips the loop and passes an
    // empty list on.
    for (size_t c = 0; c < columns.size(); ++c) {
        // Takes cell c of each row. For the rows {1, x} and {3, w}, c = 0 gathers 1 and 3 under
        // the first head, and c = 1 gathers x and w under the second. Every row therefore needs as
        // many cells as there are heads.
        displays.push_back(column(columns[c].name, columns[c].type, columnOf(rows, c)));
    }
    return table(name, displays);
}

// The heads that A, B and E share. They repeat the CREATE TABLE lines of kTables, so a change to a
// column there has to be made here too.
const std::vector<ColumnHead> kKv = {{"k", "INTEGER"}, {"v", "VARCHAR(8)"}};

// Shorthand for a result that still has the columns k and v. Cases that project, rename or
// multiply tables change the heads and have to call shown() with their own.
std::string kv(const std::string& name, const Rows& rows) { return shown(name, kKv, rows); }

// Adds only the fixed start and the newline. The caller supplies the rest of the message,
// including the closing part that quotes the offending word, as in "unknown table at 'Nope'".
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

// The rows of A in the order kTables inserts them, with the repeated row twice. Cases use it to
// show that A was left alone, so it must be kept in step with the INSERT lines.
const Rows kA = {{"1", "x"}, {"2", "y"}, {"2", "y"}, {"10", "z"}};

// --------------------------------------------------------------- the cases

struct QueryCase {
    // Becomes the last part of the test's name through caseName, so GoogleTest needs it to be
    // non-empty, made of letters, digits or underscores, and unique within its vector.
    std::string name;
    // A case that sets this replaces the whole list. To drop only --evaluate it must still give
    // --quiet, or the echoes and prompts would join the output it has to match.
    std::vector<std::string> arguments = {"--evaluate", "--quiet"};
    std::string input;  // after kTables
    // Everything the run prints on standard output, in order. The statements of kTables come first
    // in the same run but add nothing here, since under --quiet they print nothing when they
    // succeed.
    std::string output;
    // Stays 0 for a run without errors. One query error makes it 1 even when later statements
    // succeed.
    int status = 0;
    // File name to full content for what the run leaves in its directory. The empty default is a
    // check too: a case that does not mention files asserts that none were written.
    std::map<std::string, std::string> filesAfter = {};
};

// No SHOW is needed in most of these cases, because an evaluated query prints its result at once.
// For A + B, the left side keeps (2, y) twice, the right side's (2, y) is already there, and only
// (3, w) is added. A quoted operand makes the comparison one of text: k < "2" keeps 1 and 10,
// since "10" sorts before "2" byte by byte, while k > 9 compares numbers and keeps only 10. In the
// case with B * N the product has no rows, so the union adds all of A's k values, and the repeated
// 2 is added once.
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

// Each failing statement prints one message, changes nothing and lets the run go on, so one case
// can check several. In the first, R <- A + Nope fails and creates no R, which is why R <- R then
// reports 'R' as unknown. The quoted word is where the fault lies: the operator for incompatible
// tables, the name for an unknown one. Where EXIT ends the run, SHOW B is not reached, yet the
// earlier error still makes the status 1. Without --evaluate even an unknown table passes
// silently.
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

// UPDATE and DELETE print no table of their own, so a SHOW follows to reveal their effect. In the
// cross product case R starts as (2, y, 2), (2, y, 3), (3, w, 2), (3, w, 3). The UPDATE sets v to
// q where j is 3, in the second and fourth rows only, and the DELETE takes the first, leaving (2,
// q, 3), (3, w, 2), (3, q, 3). Malformed statements fall into two kinds: a bad condition is a
// query error with status 1, while the plain "Syntax error!" messages leave the status at 0, and
// one statement may print several of them.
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

// Food as the start-up builds it, in a query's result named `name`.
std::string foodRows(const std::string& name, const Rows& rows) {
    // The three heads repeat the columns of a table the program creates itself, not one from
    // kTables. If the start-up table changes, this has to follow, and so do the rows the cases
    // pass in.
    return shown(name, {{"Breakfast", "VARCHAR(20)"}, {"Lunch", "VARCHAR(20)"}, {"Dinner", "VARCHAR(20)"}}, rows);
}

// A quoted value is compared whole: Lunch != "Turkey" keeps all three rows, because "Turkey
// Sandwich" is a different value. Quoting also settles what a word is. In "k v" = 1 the left side
// is text and not a column, so the condition is false for every row and R is empty without an
// error. In SET ( v = "q , k = 7" ) the comma and the equals sign belong to the value, so B's k
// column keeps 2 and 3. In the last case the refused INSERT ends the run, so the SHOW A after it
// prints nothing.
const std::vector<QueryCase> kBlankValueCases = {
    {.name = "AStartUpValueWithABlankIsSelectedByEquality",
     .input = "R <- select ( Lunch = \"Turkey Sandwich\" ) Food ;\nR <- select ( Lunch != \"Turkey\" ) Food ;\n",
     .output = foodRows("R", {{"Pancakes", "Turkey Sandwich", "Steak"}}) +
               foodRows("R", {{"Pancakes", "Turkey Sandwich", "Steak"},
                              {"Waffles", "Caesar Salad", "Shrimp"},
                              {"Biscuits", "Pizza", "Ribs"}})},
    // The white space inside the quotes is kept as typed: two blanks, a tab.
    {.name = "InsertConditionAndSetTakeValuesWithBlanks",
     .input = "INSERT INTO A VALUES FROM ( 4 , \"p  q\" ) ;\nR <- select ( v = \"p  q\" ) A ;\n"
              "UPDATE A SET ( v = \"r\ts\" ) WHERE ( v = \"p  q\" OR v = \"no such\" ) ;\n"
              "DELETE FROM A WHERE ( v = \"x\" OR v = \"y z\" ) ;\nSHOW A ;\n",
     .output = kv("R", {{"4", "p  q"}}) + kv("A", {{"2", "y"}, {"2", "y"}, {"10", "z"}, {"4", "r\ts"}})},
    // A double quote that does not end a word stays in the value; a lone
    // one opens a value, or closes one; the next word that ends with a
    // double quote closes the value, whatever stands between.
    {.name = "QuotesInsideAValue",
     .input = "INSERT INTO A VALUES FROM ( 5 , \"it\"s here\" ) ;\nINSERT INTO A VALUES FROM ( 6 , \" a \" ) ;\n"
              "UPDATE B SET ( v = \"q , k = 7\" ) ;\nR <- select ( k > 4 ) A ;\nSHOW B ;\n",
     .output =
         kv("R", {{"10", "z"}, {"5", "it\"s here"}, {"6", " a "}}) + kv("B", {{"2", "q , k = 7"}, {"3", "q , k = 7"}})},
    // A quoted text that no later word closes: a statement that reads
    // values is refused (after its echo), changes nothing, and the run goes
    // on to status 1; the others read the word as a word of its own.
    {.name = "AnUnclosedQuoteIsAQueryError",
     .input = "INSERT INTO A VALUES FROM ( 6 , \"p q ) ;\nR <- select ( v = \"x ) A ;\n"
              "UPDATE A SET ( v = \"q ) ;\nDELETE FROM A WHERE ( v = \"x\" OR v = \" ) ;\nSHOW A ;\n"
              "CLOSE \"A ;\nEXIT \"now ;\nSHOW A ;\n",
     .output = queryError("the quoted text has no closing quote at '\"p'") +
               queryError("the quoted text has no closing quote at '\"x'") +
               queryError("the quoted text has no closing quote at '\"q'") +
               queryError("the quoted text has no closing quote at '\"'") + kv("A", kA),
     .status = 1},
    {.name = "AQuotedValueWithABlankNamesNoColumnOrTable",
     .input = "R <- select ( \"k v\" = 1 ) A ;\nR <- \"A B\" ;\n",
     .output = kv("R", {}) + queryError("unknown table at '\"A B\"'"),
     .status = 1},
    // Without --evaluate every blank ends a word, as always: "p and q" are
    // two values, one too many for A.
    {.name = "WithoutEvaluateABlankEndsTheValue",
     .arguments = {"--quiet"},
     .input = "INSERT INTO A VALUES FROM ( 5 , \"p q\" ) ;\nSHOW A ;\n",
     .output = "Too many values trying to be inserted. Only insert 2 values.The values should be: INTEGER\n"
               "VARCHAR(8)\n",
     .status = 1},
};

// TABLES with the catalogue after kTables.
const std::string kTablesListed =
    "table     columns  rows\n"
    "Food            3     3\n"
    "MoarFood        2     2\n"
    "A               2     4\n"
    "B               2     2\n"
    "E               2     0\n"
    "N               0     0\n";

// The listings are compared with their padding, so widths matter. AVeryLongName has 13 characters
// and widens the first column for every line, where MoarFood needed only 8. A closed table leaves
// the list and a new result joins at its end. A table without columns is described by the head
// line alone. HELP takes one word, so in HELP <- A the arrow is read as that word and the
// complaint falls on 'A', while TABLES takes none and stops at '<-' already.
const std::vector<QueryCase> kLookCases = {
    {.name = "TablesListsEveryTableWithItsCounts", .input = "TABLES ;\n", .output = kTablesListed},
    {.name = "TablesFollowsTheCatalogue",
     .input = "CLOSE Food ;\nCLOSE A ;\nAVeryLongName <- B * B ;\nTABLES ;\n",
     .output = shown("AVeryLongName", {{"k", "INTEGER"}, {"v", "VARCHAR(8)"}, {"k", "INTEGER"}, {"v", "VARCHAR(8)"}},
                     {{"2", "y", "2", "y"}, {"2", "y", "3", "w"}, {"3", "w", "2", "y"}, {"3", "w", "3", "w"}}) +
               "table          columns  rows\n"
               "MoarFood             2     2\n"
               "B                    2     2\n"
               "E                    2     0\n"
               "N                    0     0\n"
               "AVeryLongName        4     4\n"},
    {.name = "DescribeListsColumnsTypesAndKey",
     .input = "CREATE TABLE K ( id INTEGER , name VARCHAR(12) , kind VARCHAR(4) ) PRIMARY KEY ( id , kind ) ;\n"
              "DESCRIBE K ;\nDESCRIBE MoarFood ;\nDESCRIBE N ;\n",
     .output = "column  type         key\n"
               "id      INTEGER      yes\n"
               "name    VARCHAR(12)\n"
               "kind    VARCHAR(4)   yes\n"
               "column          type         key\n"
               "Dessert         VARCHAR(20)  yes\n"
               "Midnight Snack  VARCHAR(20)\n"
               "column  type  key\n"},
    {.name = "DescribeAndTablesErrors",
     .input = "DESCRIBE Nope ;\nDESCRIBE ;\nDESCRIBE A B ;\nTABLES A ;\nTABLES ; ;\n",
     .output = queryError("unknown table at 'Nope'") + queryError("expected a table at ';'") +
               queryError("expected \";\" at 'B'") + queryError("expected \";\" at 'A'") +
               queryError("expected the end of the statement at ';'"),
     .status = 1},
    {.name = "HelpOnAWordInEitherCase",
     .input = "HELP select ;\nHELP SELECT ;\n",
     .output = "select ( CONDITION ) A\n"
               "  The rows of A for which the condition holds, in A's order.\n"
               "  Example: Big <- select ( legs > 2 AND name != \"Rex\" ) Pets ;\n"
               "select ( CONDITION ) A\n"
               "  The rows of A for which the condition holds, in A's order.\n"
               "  Example: Big <- select ( legs > 2 AND name != \"Rex\" ) Pets ;\n"},
    {.name = "HelpErrors",
     .input = "HELP frob ;\nHELP select join ;\nHELP ; ;\n",
     .output = queryError("unknown word at 'frob'; HELP ; lists the statements and operators") +
               queryError("expected \";\" at 'join'") +
               queryError("unknown word at ';'; HELP ; lists the statements "
                          "and operators"),
     .status = 1},
    {.name = "WithoutEvaluateTheyAreNoStatements",
     .arguments = {"--quiet", "--keep-going"},
     .input = "TABLES ;\nDESCRIBE A ;\nHELP ;\n",
     .output = kInvalid + kInvalid + kInvalid,
     .status = 1},
    {.name = "TheyAreStatementsBeforeQueries",
     .input = "TABLES <- A ;\nHELP <- A ;\n",
     .output = queryError("expected \";\" at '<-'") + queryError("expected \";\" at 'A'"),
     .status = 1},
};

// A saved file starts with the lines of kTables, since those were typed in the same run. The two
// cases differ in how a line is recognised. With --evaluate, SHOWN <- B is kept and DESCRIBE A is
// dropped despite its leading blank. Without it only the first characters count: SHOWN <- B is
// dropped because it begins with SHOW, SHOW E typed after a blank is kept, and TABLES is kept
// although the program answered it as invalid.
const std::vector<QueryCase> kSaveCases = {
    // With --evaluate a line is left out by its first word, compared whole:
    // a result named like a statement is saved.
    {.name = "QueryLinesAreSavedAndTheLinesThatOnlyLookAreLeftOut",
     .input = "R <- A - B ;\nSHOWN <- B ;\nHELPER <- B ;\nUPDATE B SET ( v = w ) ;\nTABLES ;\n DESCRIBE A ;\n"
              "HELP join ;\nSHOW E ;\nCLOSE E ;\nSAVE s ;\n",
     .output = kv("R", {{"1", "x"}, {"10", "z"}}) + kv("SHOWN", {{"2", "y"}, {"3", "w"}}) +
               kv("HELPER", {{"2", "y"}, {"3", "w"}}) +
               "table     columns  rows\nFood            3     3\nMoarFood        2     2\n"
               "A               2     4\nB               2     2\nE               2     0\nN               0     0\n"
               "R               2     2\nSHOWN           2     2\nHELPER          2     2\n"
               "column  type        key\nk       INTEGER\nv       VARCHAR(8)\n" +
               std::string("A join B   A join ( CONDITION ) B\n") +
               "  Natural join: the pairs of rows that agree on every column name A and B\n"
               "  share, the shared columns once, then A's other columns, then B's; with\n"
               "  no shared name it is the product. With a condition, a theta join: the\n"
               "  rows of select ( CONDITION ) ( A * B ).\n"
               "  Example: Owners <- Pets join Homes ;\n" +
               kv("E", {}),
     .filesAfter = {{"s.txt", kTables + "R <- A - B ;\nSHOWN <- B ;\nHELPER <- B ;\nUPDATE B SET ( v = w ) ;\n"}}},
    // Without --evaluate the lines that begin with SAVE, SHOW, OPEN or
    // CLOSE are left out, as always, and the new words are no statements.
    {.name = "WithoutEvaluateThePrefixesAreLeftOut",
     .arguments = {"--quiet", "--keep-going"},
     .input = "SHOWN <- B ;\nHELPER <- B ;\nTABLES ;\nSHOW E ;\n SHOW E ;\nSAVE s ;\n",
     .output = kInvalid + kv("E", {}) + kv("E", {}),
     .status = 1,
     .filesAfter = {{"s.txt", kTables + "HELPER <- B ;\nTABLES ;\n SHOW E ;\n"}}},
};

// GoogleTest calls this for each parameter in place of numbering the cases, so a failure reads as
// Operators/Evaluate.PrintsExitsAndLeavesExactly/EmptyTables.
std::string caseName(const testing::TestParamInfo<QueryCase>& info) { return info.param.name; }

// Holds no state. It only ties QueryCase to the test below, and each case gets its own directory
// and program run there, so cases do not depend on their order.
class Evaluate : public testing::TestWithParam<QueryCase> {};

// One body serves every vector above. It runs the program once on the setup followed by the case's
// input, then compares status, output, error text and files with the case.
TEST_P(Evaluate, PrintsExitsAndLeavesExactly) {
    const QueryCase& c = GetParam();
    // Declared before the run and alive to the end of the test, because the program writes its
    // files here and they are read back after it has ended.
    ScratchDirectory dir;
    // Putting kTables in front gives each case the same A, B, E and N, on top of the tables the
    // program builds at start-up.
    const console::RunResult run = console::runWithInput(dir.path(), kTables + c.input, c.arguments);
    // Fatal, unlike the checks after it: a program that did not exit by itself has no exit status
    // worth comparing.
    ASSERT_TRUE(run.ending.exited) << run.ending;
    EXPECT_EQ(run.ending.status, c.status);
    EXPECT_EQ(run.output, c.output);
    // Each message is also told on standard error with its place.
    EXPECT_TRUE(onlyLocationsOf(run.output, run.errors)) << run.errors;
    // Compares names and contents together, so a missing file, an extra one and a wrong line all
    // fail.
    EXPECT_EQ(dir.entries(), c.filesAfter);
}

// The first argument is a prefix that keeps the six instantiations apart, so a case name needs to
// be unique only within its own vector. A new vector of cases runs only once it has a line here.
INSTANTIATE_TEST_SUITE_P(Operators, Evaluate, testing::ValuesIn(kOperatorCases), caseName);
INSTANTIATE_TEST_SUITE_P(Errors, Evaluate, testing::ValuesIn(kErrorCases), caseName);
INSTANTIATE_TEST_SUITE_P(UpdateDelete, Evaluate, testing::ValuesIn(kUpdateDeleteCases), caseName);
INSTANTIATE_TEST_SUITE_P(BlankValues, Evaluate, testing::ValuesIn(kBlankValueCases), caseName);
INSTANTIATE_TEST_SUITE_P(Looks, Evaluate, testing::ValuesIn(kLookCases), caseName);
INSTANTIATE_TEST_SUITE_P(Save, Evaluate, testing::ValuesIn(kSaveCases), caseName);

// --------------------------------------------------- across two runs

TEST(EvaluateReplay, ASaveFileRebuildsTheSameTablesInANewRun) {
    ScratchDirectory dir;
    // Works out as follows: R becomes (2, y), (2, y), (10, z), (3, w), and the UPDATE turns the
    // last into (3, u). A loses (1, x), and A - E removes nothing, but it stores a query result
    // under a name that already exists.
    const std::string work =
        "R <- select ( k > 1 ) A + B ;\nUPDATE R SET ( v = u ) WHERE ( k = 3 ) ;\nDELETE FROM A WHERE ( k = 1 ) ;\n"
        "A <- A - E ;\n";
    const std::string show = "SHOW R ;\nSHOW A ;\n";
    // The tables are shown after SAVE, so both runs end with the same two statements.
    const console::RunResult first =
        console::runWithInput(dir.path(), kTables + work + "SAVE s ;\n" + show, {"--evaluate", "--quiet"});
    // Uses the same directory, or OPEN would not find the file. kTables is not given again: A, B,
    // E and N have to come from the saved lines.
    const console::RunResult second = console::runWithInput(dir.path(), "OPEN s ;\n" + show, {"--evaluate", "--quiet"});
    EXPECT_EQ(first.ending.status, 0) << first.ending;
    EXPECT_EQ(second.ending.status, 0) << second.ending;
    // Equality of the whole output also means that OPEN prints the results of the queries it
    // replays, since the first run printed them as they were typed.
    EXPECT_EQ(second.output, first.output);
    const std::string shownAtEnd =
        kv("R", {{"2", "y"}, {"2", "y"}, {"10", "z"}, {"3", "u"}}) + kv("A", {{"2", "y"}, {"2", "y"}, {"10", "z"}});
    // Only the end is compared, because the two evaluated queries have printed their results
    // before it. Without this check, two runs that were wrong in the same way would still agree.
    EXPECT_TRUE(first.output.ends_with(shownAtEnd)) << first.output;

    // Opened without --evaluate, the queries are accepted and not evaluated.
    const console::RunResult plain = console::runWithInput(dir.path(), "OPEN s ;\nSHOW A ;\n", {"--quiet"});
    EXPECT_EQ(plain.ending.status, 0) << plain.ending;
    // A has its four original rows: neither the DELETE nor A <- A - E took effect during the
    // replay.
    EXPECT_EQ(plain.output, kv("A", kA));
}

// Repeats the round trip with values that contain blanks, and with statements that only look mixed
// in, which must not reach the file.
TEST(EvaluateReplay, ValuesWithBlanksReplayTheSameAndTheLooksAreLeftOut) {
    ScratchDirectory dir;
    // The INSERT adds (4, p  q) with two blanks, and the UPDATE changes both y rows to "r s". R
    // then collects those three rows before the DELETE takes the fourth key out of A again.
    const std::string work =
        "INSERT INTO A VALUES FROM ( 4 , \"p  q\" ) ;\nUPDATE A SET ( v = \"r s\" ) WHERE ( v = \"y\" ) ;\n"
        "R <- select ( v = \"r s\" OR v = \"p  q\" ) A ;\nDELETE FROM A WHERE ( v = \"p  q\" ) ;\n";
    // Typed before SAVE, so each of these lines would be in the file if it were recorded.
    const std::string looks = "TABLES ;\nDESCRIBE A ;\nHELP ;\nHELP join ;\nSHOW R ;\n";
    const std::string show = "SHOW R ;\nSHOW A ;\n";
    const std::vector<std::string> evaluate = {"--evaluate", "--quiet"};
    const console::RunResult first =
        console::runWithInput(dir.path(), kTables + work + looks + "SAVE s ;\n" + show, evaluate);
    EXPECT_EQ(first.ending.status, 0) << first.ending;
    // The lines as typed, blanks inside quotes and all; no line that only looks.
    EXPECT_EQ(dir.entries(), (std::map<std::string, std::string>{{"s.txt", kTables + work}}));
    // R still has (4, p  q) although the later DELETE removed that row from A: a stored result
    // does not follow the table it came from.
    const std::string shownAtEnd = kv("R", {{"2", "r s"}, {"2", "r s"}, {"4", "p  q"}}) +
                                   kv("A", {{"1", "x"}, {"2", "r s"}, {"2", "r s"}, {"10", "z"}});
    EXPECT_TRUE(first.output.ends_with(shownAtEnd)) << first.output;

    const console::RunResult second = console::runWithInput(dir.path(), "OPEN s ;\n" + show, evaluate);
    EXPECT_EQ(second.ending.status, 0) << second.ending;
    // The replay can be compared exactly. It prints R once when the query is evaluated and then
    // the two closing displays, and nothing from the statements that only look.
    EXPECT_EQ(second.output, kv("R", {{"2", "r s"}, {"2", "r s"}, {"4", "p  q"}}) + shownAtEnd);

    // Without --evaluate a blank ends every word, as always: the INSERT has
    // one value too many, which ends the run.
    const console::RunResult plain = console::runWithInput(dir.path(), "OPEN s ;\nSHOW A ;\n", {"--quiet"});
    EXPECT_EQ(plain.ending.status, 1) << plain.ending;
    // The message is the entire output, so the SHOW A after OPEN was not reached.
    EXPECT_EQ(
        plain.output,
        "Too many values trying to be inserted. Only insert 2 values.The values should be: INTEGER\nVARCHAR(8)\n");
}

// Looks for the key phrase of each entry and not for the whole text, so the wording around them
// can change freely. A new statement or operator needs its own phrase in the list to be covered.
TEST(EvaluateHelp, TheSummaryShowsEveryStatementAndOperator) {
    ScratchDirectory dir;
    const console::RunResult run = console::runWithInput(dir.path(), "HELP ;\n", {"--evaluate", "--quiet"});
    EXPECT_EQ(run.ending.status, 0) << run.ending;
    for (const char* shown : {"CREATE TABLE T ( COLUMN TYPE",
                              "INSERT INTO T VALUES FROM",
                              "UPDATE T SET",
                              "DELETE FROM T",
                              "NAME <- EXPRESSION ;",
                              "SHOW T ;",
                              "SHOW EXPRESSION ;",
                              "EXPLAIN EXPRESSION ;",
                              "TABLES ;",
                              "DESCRIBE T ;",
                              "HELP WORD ;",
                              "CLOSE T ;",
                              "SAVE NAME ;",
                              "OPEN NAME ;",
                              "EXIT ;",
                              "A + B",
                              "A - B",
                              "A * B",
                              "A & B",
                              "A / B",
                              "A join B",
                              "A join ( CONDITION ) B",
                              "A semijoin B",
                              "A antijoin B",
                              "select ( CONDITION ) A",
                              "project ( COLUMN",
                              "rename ( NAME",
                              "rename ( OLD -> NEW",
                              "distinct A",
                              "sort ( COLUMN [ desc ]",
                              "group ( COLUMN",
                              "count -> NAME",
                              "sum COLUMN -> NAME",
                              "avg",
                              "NOT",
                              "T.COLUMN",
                              "\"quoted text\""}) {
        // Not fatal, so one run reports every phrase that is absent, each named in its own
        // failure. Inside the loop, shown is the phrase and hides the function of the same name.
        EXPECT_NE(run.output.find(shown), std::string::npos) << shown;
    }
}

// Runs without --quiet to see the prompts and the echo. It describes a start-up table, so no setup
// statements add echoes of their own.
TEST(EvaluateEcho, TheLookingStatementsAreEchoedLikeTheOthers) {
    ScratchDirectory dir;
    const console::RunResult run = console::runWithInput(dir.path(), "DESCRIBE Food ;\n", {"--evaluate"});
    // The second prompt is the one printed for the next statement, before the program meets the
    // end of its input.
    const std::string expected = kPrompt + echo("DESCRIBE") +
                                 "column     type         key\nBreakfast  VARCHAR(20)  yes\nLunch      VARCHAR(20)\n"
                                 "Dinner     VARCHAR(20)\n" +
                                 kPrompt;
    // Compares the end only, as the program may print before its first prompt when it is not
    // quiet.
    EXPECT_TRUE(run.output.ends_with(expected)) << run.output;
    EXPECT_EQ(run.ending.status, 0) << run.ending;
}

// Subtracting a table from itself gives an empty result that keeps its heads, which leaves the
// order of prompt, echo and display as the thing being checked.
TEST(EvaluateEcho, WithoutQuietTheQueryEchoComesBeforeTheResult) {
    ScratchDirectory dir;
    const console::RunResult run = console::runWithInput(dir.path(), "R <- MoarFood - MoarFood ;\n", {"--evaluate"});
    const std::string expected =
        kPrompt + kQuery + shown("R", {{"Dessert", "VARCHAR(20)"}, {"Midnight Snack", "VARCHAR(20)"}}, {}) + kPrompt;
    EXPECT_TRUE(run.output.ends_with(expected)) << run.output;
    EXPECT_EQ(run.ending.status, 0) << run.ending;
}

}  // namespace
