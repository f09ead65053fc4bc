// End-to-end tests of the query operators under --evaluate: joins,
// intersection, division, distinct, sort, group, partial rename, NOT,
// qualified names and the reserved words, each error with its hint, SHOW
// of an expression, EXPLAIN, completion-free console runs of all of them,
// and a save file holding them rebuilt in a new run. Each case runs the
// built dbms program in a fresh directory and compares its standard output
// byte for byte and its exit status.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ConsoleRun.h"
#include "ConsoleTexts.h"

namespace {

using namespace console;

// A column's heading as the display prints it. The cells are given apart from it, so one Head
// serves for each table or result that has such a column, and a list may hold the same Head twice,
// as the theta join's result does with kKind.
struct Head {
    std::string name;
    // The type as the display words it. An average is shown under VARCHAR(27) and not INTEGER,
    // since it can be a fraction such as 2.8.
    std::string type;
};

// Builds the expected display of a table from rows written the way one reads them. The console
// texts are put together by column, so the rows are turned: for each head, columnOf takes the
// cells at that index and column() sets them under the heading. With no rows the headings are
// still passed on, which is how the empty results here are expected. The name is used as it
// stands, so it can also be the text of an expression, as in SHOW select ( legs > 2 ) Pets.
std::string shown(const std::string& name, const std::vector<Head>& columns, const Rows& rows) {
    std::vector<std::string> displays;
    // The heads set how many columns there are, not the rows: each row needs a cell for each head,
    // in the same order.
    for (size_t c = 0; c < columns.size(); ++c) {
        displays.push_back(column(columns[c].name, columns[c].type, columnOf(rows, c)));
    }
    return table(name, displays);
}

// The line a failed query prints. The word it points at belongs to the argument, as in "unknown
// table at 'Nope'"; the line feed is added here, so the errors of several statements can be joined
// with a plain +.
std::string queryError(const std::string& what) { return "Query error: " + what + "\n"; }

// These heads repeat the names and types of the CREATE TABLE lines in kTables and must change with
// them. kName stands for the column of both Pets and Toys, kKind for that of Pets, Kinds and E,
// and kToy for that of Toys and Balls, so those tables must go on declaring them alike.
const Head kName = {"name", "VARCHAR(10)"};
const Head kKind = {"kind", "VARCHAR(8)"};
const Head kLegs = {"legs", "INTEGER"};
const Head kSound = {"sound", "VARCHAR(8)"};
const Head kToy = {"toy", "VARCHAR(8)"};
// The columns of Pets in the order they are declared. Objects at namespace scope in one file are
// initialised in the order they are written, so this has to stay below the heads it copies and
// above the case lists, whose initialisers read it through pets().
const std::vector<Head> kPets = {kName, kKind, kLegs};

// Pets repeats a row; Kinds has a kind no pet has and lacks one a pet
// has; Toys and Balls divide; E is empty; N holds integers that sort
// otherwise as text.
const std::string kTables =
    "CREATE TABLE Pets ( name VARCHAR(10) , kind VARCHAR(8) , legs INTEGER ) ;\n"
    "INSERT INTO Pets VALUES FROM ( \"Rex\" , \"dog\" , 4 ) ;\n"
    "INSERT INTO Pets VALUES FROM ( \"Tweety\" , \"bird\" , 2 ) ;\n"
    "INSERT INTO Pets VALUES FROM ( \"Nemo\" , \"fish\" , 0 ) ;\n"
    "INSERT INTO Pets VALUES FROM ( \"Fido\" , \"dog\" , 4 ) ;\n"
    "INSERT INTO Pets VALUES FROM ( \"Rex\" , \"dog\" , 4 ) ;\n"
    "CREATE TABLE Kinds ( kind VARCHAR(8) , sound VARCHAR(8) ) ;\n"
    "INSERT INTO Kinds VALUES FROM ( \"dog\" , \"woof\" ) ;\n"
    "INSERT INTO Kinds VALUES FROM ( \"bird\" , \"tweet\" ) ;\n"
    "INSERT INTO Kinds VALUES FROM ( \"cat\" , \"meow\" ) ;\n"
    "CREATE TABLE Toys ( name VARCHAR(10) , toy VARCHAR(8) ) ;\n"
    "INSERT INTO Toys VALUES FROM ( \"Rex\" , \"ball\" ) ;\n"
    "INSERT INTO Toys VALUES FROM ( \"Rex\" , \"bone\" ) ;\n"
    "INSERT INTO Toys VALUES FROM ( \"Nemo\" , \"ring\" ) ;\n"
    "INSERT INTO Toys VALUES FROM ( \"Fido\" , \"ball\" ) ;\n"
    "CREATE TABLE Balls ( toy VARCHAR(8) ) ;\n"
    "INSERT INTO Balls VALUES FROM ( \"ball\" ) ;\n"
    "INSERT INTO Balls VALUES FROM ( \"bone\" ) ;\n"
    "CREATE TABLE E ( kind VARCHAR(8) , sound VARCHAR(8) ) ;\n"
    "CREATE TABLE N ( k INTEGER ) ;\n"
    "INSERT INTO N VALUES FROM ( 10 ) ;\n"
    "INSERT INTO N VALUES FROM ( 9 ) ;\n"
    "INSERT INTO N VALUES FROM ( 007 ) ;\n"
    "INSERT INTO N VALUES FROM ( -1 ) ;\n";

// The rows of Pets in the order kTables inserts them, the second Rex included, for results that
// change column names but no rows. An INSERT added to Pets there needs its row here as well.
const Rows kPetRows = {
    {"Rex", "dog", "4"}, {"Tweety", "bird", "2"}, {"Nemo", "fish", "0"}, {"Fido", "dog", "4"}, {"Rex", "dog", "4"}};

// For the operators that keep the columns of Pets and only drop or reorder its rows: selection,
// semijoin, antijoin, distinct and sort.
std::string pets(const std::string& name, const Rows& rows) { return shown(name, kPets, rows); }

// One run of the program and what it must give. The cases name their fields with designated
// initialisers, which have to follow the order of declaration, so a new field must be put where
// the cases can name it in turn.
struct OperatorCase {
    std::string name;
    // With --evaluate a query is worked out and its result displayed; --quiet leaves out the
    // start-up display, the prompts and the echoes, so the lines of kTables print nothing and a
    // case expects only what its own input prints. A case that sets this field replaces both
    // options and has to repeat the one it wants to keep.
    std::vector<std::string> arguments = {"--evaluate", "--quiet"};
    std::string input;  // after kTables
    // The whole of standard output: the displays and errors of the statements in their order, with
    // nothing between them.
    std::string output;
    // One failed query is enough for 1, even when the statements after it succeed, as in the case
    // that shows N after an unknown table.
    int status = 0;
};

// Some results worked out. Nemo's fish is in no row of Kinds, so five pets join to four rows. The
// legs 4, 2, 0, 4 and 4 add up to 14, and 14 / 5 gives 2.8; in N, 10 + 9 + 7 - 1 is 25, and 25 / 4
// gives 6.25. N sorts to -1, 007, 9, 10, where text order would put 10 before 9, and 007 keeps its
// zeros. Only Rex has both ball and bone, so Toys / Balls gives Rex; with no rows on the right,
// each name of Toys qualifies, once.
const std::vector<OperatorCase> kOperatorCases = {
    {.name = "NaturalJoinPairsRowsOnTheSharedNamesSharedColumnsFirst",
     .input = "R <- Pets join Kinds ;\n",
     .output = shown("R", {kKind, kName, kLegs, kSound},
                     {{"dog", "Rex", "4", "woof"},
                      {"bird", "Tweety", "2", "tweet"},
                      {"dog", "Fido", "4", "woof"},
                      {"dog", "Rex", "4", "woof"}})},
    {.name = "NaturalJoinInUpperCaseAndOfAParenthesisedOperand",
     .input = "R <- Pets JOIN ( Kinds ) ;\n",
     .output = shown("R", {kKind, kName, kLegs, kSound},
                     {{"dog", "Rex", "4", "woof"},
                      {"bird", "Tweety", "2", "tweet"},
                      {"dog", "Fido", "4", "woof"},
                      {"dog", "Rex", "4", "woof"}})},
    {.name = "NaturalJoinWithoutSharedNamesIsTheProduct",
     .input = "R <- project ( sound ) Kinds join Balls ;\n",
     .output = shown("R", {kSound, kToy},
                     {{"woof", "ball"},
                      {"woof", "bone"},
                      {"tweet", "ball"},
                      {"tweet", "bone"},
                      {"meow", "ball"},
                      {"meow", "bone"}})},
    {.name = "ThetaJoinIsASelectionOfTheProduct",
     .input = "R <- Pets join ( Pets.kind = Kinds.kind and legs > 2 ) Kinds ;\n",
     .output = shown("R", {kName, kKind, kLegs, kKind, kSound},
                     {{"Rex", "dog", "4", "dog", "woof"},
                      {"Fido", "dog", "4", "dog", "woof"},
                      {"Rex", "dog", "4", "dog", "woof"}})},
    {.name = "SemiJoinAndAntiJoinKeepTheLeftsRowsAndColumns",
     .input = "R <- Pets semijoin Kinds ;\nR <- Pets antijoin Kinds ;\nR <- Kinds ANTIJOIN Pets ;\n",
     .output = pets("R", {{"Rex", "dog", "4"}, {"Tweety", "bird", "2"}, {"Fido", "dog", "4"}, {"Rex", "dog", "4"}}) +
               pets("R", {{"Nemo", "fish", "0"}}) + shown("R", {kKind, kSound}, {{"cat", "meow"}})},
    {.name = "IntersectionKeepsTheFirstTablesRowsAndOrder",
     .input = "R <- project ( kind ) Pets & project ( kind ) Kinds ;\nR <- Kinds & E ;\n",
     .output = shown("R", {kKind}, {{"dog"}, {"bird"}, {"dog"}, {"dog"}}) + shown("R", {kKind, kSound}, {})},
    {.name = "DivisionGivesTheNamesWithEveryToy",
     .input = "R <- Toys / Balls ;\nR <- Toys / select ( toy = \"ring\" ) Balls ;\n",
     .output = shown("R", {kName}, {{"Rex"}}) + shown("R", {kName}, {{"Rex"}, {"Nemo"}, {"Fido"}})},
    {.name = "DistinctKeepsTheFirstOfEachRow",
     .input = "R <- distinct Pets ;\nR <- DISTINCT project ( kind ) Pets ;\n",
     .output = pets("R", {{"Rex", "dog", "4"}, {"Tweety", "bird", "2"}, {"Nemo", "fish", "0"}, {"Fido", "dog", "4"}}) +
               shown("R", {kKind}, {{"dog"}, {"bird"}, {"fish"}})},
    {.name = "SortIsStableAndSortsIntegersAsIntegers",
     .input = "R <- sort ( legs desc , name ) Pets ;\nR <- sort ( k ) N ;\nR <- sort ( kind DESC ) Pets ;\n",
     .output = pets("R", {{"Fido", "dog", "4"},
                          {"Rex", "dog", "4"},
                          {"Rex", "dog", "4"},
                          {"Tweety", "bird", "2"},
                          {"Nemo", "fish", "0"}}) +
               shown("R", {{"k", "INTEGER"}}, {{"-1"}, {"007"}, {"9"}, {"10"}}) +
               pets("R", {{"Nemo", "fish", "0"},
                          {"Rex", "dog", "4"},
                          {"Fido", "dog", "4"},
                          {"Rex", "dog", "4"},
                          {"Tweety", "bird", "2"}})},
    {.name = "GroupGivesOneRowPerGroupInOrderOfFirstAppearance",
     .input = "R <- group ( kind ) ( count -> n , sum legs -> total , min legs -> least , max legs -> most , "
              "avg legs -> mean ) Pets ;\n",
     .output = shown(
         "R",
         {kKind,
          {"n", "INTEGER"},
          {"total", "INTEGER"},
          {"least", "INTEGER"},
          {"most", "INTEGER"},
          {"mean", "VARCHAR(27)"}},
         {{"dog", "3", "12", "4", "4", "4"}, {"bird", "1", "2", "2", "2", "2"}, {"fish", "1", "0", "0", "0", "0"}})},
    {.name = "GroupWithoutColumnsGivesOneRowAlsoOfNoRows",
     .input = "R <- group ( ) ( count -> n , avg legs -> mean ) Pets ;\nR <- group ( ) ( avg k -> mean ) N ;\n"
              "R <- group ( ) ( count -> n , sum legs -> s , min legs -> lo , max legs -> hi , avg legs -> m ) "
              "select ( legs > 9 ) Pets ;\nR <- group ( kind ) ( count -> n ) E ;\n",
     .output =
         shown("R", {{"n", "INTEGER"}, {"mean", "VARCHAR(27)"}}, {{"5", "2.8"}}) +
         shown("R", {{"mean", "VARCHAR(27)"}}, {{"6.25"}}) +
         shown("R", {{"n", "INTEGER"}, {"s", "INTEGER"}, {"lo", "INTEGER"}, {"hi", "INTEGER"}, {"m", "VARCHAR(27)"}},
               {{"0", "0", "", "", ""}}) +
         shown("R", {kKind, {"n", "INTEGER"}}, {})},
    {.name = "PartialRenameRenamesTheNamedColumnsOnly",
     .input = "R <- rename ( legs -> feet , name -> pet ) Pets ;\n",
     .output = shown("R", {{"pet", "VARCHAR(10)"}, kKind, {"feet", "INTEGER"}}, kPetRows)},
    {.name = "QualifiedNamesReachTheColumnOfTheirTable",
     .input = "R <- project ( Pets.name , Toys.name , toy ) select ( Pets.name = Toys.name ) ( Pets * Toys ) ;\n"
              "R <- select ( Pets.feet > 2 ) rename ( legs -> feet ) Pets ;\n",
     .output = shown("R", {kName, kName, kToy},
                     {{"Rex", "Rex", "ball"},
                      {"Rex", "Rex", "bone"},
                      {"Nemo", "Nemo", "ring"},
                      {"Fido", "Fido", "ball"},
                      {"Rex", "Rex", "ball"},
                      {"Rex", "Rex", "bone"}}) +
               shown("R", {kName, kKind, {"feet", "INTEGER"}},
                     {{"Rex", "dog", "4"}, {"Fido", "dog", "4"}, {"Rex", "dog", "4"}})},
    {.name = "NotNegatesAComparisonOrAParenthesisedCondition",
     .input = "R <- select ( NOT legs = 4 ) Pets ;\nR <- select ( ! ( legs = 4 or kind = \"fish\" ) ) Pets ;\n"
              "R <- select ( not not legs = 0 ) Pets ;\n",
     .output = pets("R", {{"Tweety", "bird", "2"}, {"Nemo", "fish", "0"}}) + pets("R", {{"Tweety", "bird", "2"}}) +
               pets("R", {{"Nemo", "fish", "0"}})},
    {.name = "GrammarWordsInLowerAndUpperCaseMixedCaseIsAName",
     .input = "R <- SELECT ( legs = 4 AND kind = \"dog\" and name != \"Rex\" ) Pets ;\n"
              "R <- PROJECT ( kind ) select ( legs = 0 OR legs = 2 or legs = 9 ) Pets ;\n"
              "CREATE TABLE Select ( Join INTEGER ) ;\nR <- project ( Join ) Select ;\n",
     .output = pets("R", {{"Fido", "dog", "4"}}) + shown("R", {kKind}, {{"bird"}, {"fish"}}) +
               shown("R", {{"Join", "INTEGER"}}, {})},
    {.name = "OperatorsCombine",
     .input = "R <- sort ( n desc ) group ( kind ) ( count -> n ) ( Pets semijoin Kinds ) ;\n"
              "R <- distinct project ( name ) ( Pets join Toys ) - Toys / Balls ;\n",
     .output = shown("R", {kKind, {"n", "INTEGER"}}, {{"dog", "3"}, {"bird", "1"}}) +
               shown("R", {kName}, {{"Nemo"}, {"Fido"}})},
    {.name = "ShowOfAnExpressionDisplaysWithoutStoring",
     .input = "SHOW select ( legs > 2 ) Pets ;\nSHOW Kinds join E ;\nR <- Kinds ;\nSHOW R ;\n",
     .output = pets("select ( legs > 2 ) Pets", {{"Rex", "dog", "4"}, {"Fido", "dog", "4"}, {"Rex", "dog", "4"}}) +
               shown("Kinds join E", {kKind, kSound}, {}) +
               shown("R", {kKind, kSound}, {{"dog", "woof"}, {"bird", "tweet"}, {"cat", "meow"}}) +
               shown("R", {kKind, kSound}, {{"dog", "woof"}, {"bird", "tweet"}, {"cat", "meow"}})},
    {.name = "ShowOfAnExpressionThatFailsPrintsTheError",
     .input = "SHOW Pets join Nope ;\nSHOW N ;\n",
     .output = queryError("unknown table at 'Nope'") + shown("N", {{"k", "INTEGER"}}, {{"10"}, {"9"}, {"007"}, {"-1"}}),
     .status = 1},
    {.name = "ExplainPrintsTheTreeWithEachNodesRowsAndStoresNothing",
     .input = "EXPLAIN R <- project ( name ) select ( legs > 2 ) Pets ;\n"
              "EXPLAIN group ( kind ) ( count -> n ) ( Pets semijoin Kinds ) ;\n"
              "EXPLAIN Pets join ( Pets.kind = Kinds.kind ) Kinds - Pets * E ;\nX <- R ;\n",
     .output = "project ( name ) [name] 3 rows\n"
               "  select ( legs > 2 ) [name, kind, legs] 3 rows\n"
               "    Pets [name, kind, legs] 5 rows\n"
               "group ( kind ) ( count -> n ) [kind, n] 2 rows\n"
               "  semijoin [name, kind, legs] 4 rows\n"
               "    Pets [name, kind, legs] 5 rows\n"
               "    Kinds [kind, sound] 3 rows\n"
               "- [name, kind, legs, kind, sound] 4 rows\n"
               "  join ( Pets.kind = Kinds.kind ) [name, kind, legs, kind, sound] 4 rows\n"
               "    Pets [name, kind, legs] 5 rows\n"
               "    Kinds [kind, sound] 3 rows\n"
               "  * [name, kind, legs, kind, sound] 0 rows\n"
               "    Pets [name, kind, legs] 5 rows\n"
               "    E [kind, sound] 0 rows\n" +
               queryError("unknown table at 'R'"),
     .status = 1},
    {.name = "ExplainWithTheEchoAndAnError",
     .arguments = {"--evaluate"},
     .input = "EXPLAIN N ;\nEXPLAIN select ( k > ) N ;\n",
     .output = "",  // checked by its end below
     .status = 1},
};

// An error goes to standard output and the next statement still runs, so a case can expect several
// in a row. A hint follows only where a known word is near: legz gets 'legs', size gets none. In
// Big, 9223372036854775807 + 1 is past the 64-bit range, so sum fails, yet avg gives the exact
// half, 4611686018427387904. The UPDATE then puts the text five where the 1 was, which max
// refuses. The last case ends with 0: without --evaluate even the unknown table Nope raises no
// error.
const std::vector<OperatorCase> kErrorCases = {
    {.name = "ABareWordWhereAValueIsDueHintsAtTheQuotes",
     .input = "R <- select ( name = Rex ) Pets ;\n",
     .output = queryError("unknown column at 'Rex'; a text value is written in double quotes: \"Rex\""),
     .status = 1},
    {.name = "AColumnOrTableOneEditAwayIsNamed",
     .input = "R <- select ( legz > 2 ) Pets ;\nR <- Pest ;\nR <- project ( nmae ) Pets ;\nR <- sort ( Legs ) Pets ;\n",
     .output = queryError("unknown column at 'legz'; did you mean 'legs'?") +
               queryError("unknown table at 'Pest'; did you mean 'Pets'?") +
               queryError("unknown column at 'nmae'; did you mean 'name'?") +
               queryError("unknown column at 'Legs'; did you mean 'legs'?"),
     .status = 1},
    {.name = "AGrammarWordInMixedCaseIsNamed",
     .input = "R <- Select ( legs = 4 ) Pets ;\nR <- select ( legs = 4 And kind = \"dog\" ) Pets ;\n"
              "R <- Pets Join Kinds ;\n",
     .output = queryError("unknown table at 'Select'; did you mean 'select' or 'SELECT'?") +
               queryError("expected \")\" at 'And'; did you mean 'and' or 'AND'?") +
               queryError("expected an operator or \";\" at 'Join'; did you mean 'join' or 'JOIN'?"),
     .status = 1},
    {.name = "NoHintWhenNothingIsNear",
     .input = "R <- select ( size > 2 ) Pets ;\nR <- Nope ;\n",
     .output = queryError("unknown column at 'size'") + queryError("unknown table at 'Nope'"),
     .status = 1},
    {.name = "TheNewOperatorsErrors",
     .input =
         "R <- Pets & Kinds ;\nR <- Toys / E ;\nR <- rename ( legs -> a , legs -> b ) Pets ;\n"
         "R <- group ( kind ) ( sum name -> s ) Pets ;\nR <- group ( kind ) ( total legs -> s ) Pets ;\n"
         "R <- sort ( ) Pets ;\nR <- Pets join ( legs > ) Kinds ;\nR <- Pets join ( Pets.kind = Kind.kind ) Kinds ;\n",
     .output = queryError("the tables are not union-compatible at '&'") +
               queryError("the left table has no column 'kind' of the right at '/'") +
               queryError("a column renamed twice at 'legs'") + queryError("sum needs an INTEGER column at 'name'") +
               queryError("expected count, sum, min, max or avg at 'total'") + queryError("expected a column at ')'") +
               queryError("expected a column, a quoted text or an integer at ')'") +
               queryError("unknown column at 'Kind.kind'; did you mean 'Kinds.kind'?"),
     .status = 1},
    {.name = "ASumOutOfRangeOrOfTextIsAQueryError",
     .input = "CREATE TABLE Big ( v INTEGER ) ;\nINSERT INTO Big VALUES FROM ( 9223372036854775807 ) ;\n"
              "INSERT INTO Big VALUES FROM ( 1 ) ;\nR <- group ( ) ( sum v -> s ) Big ;\n"
              "R <- group ( ) ( avg v -> s ) Big ;\nUPDATE Big SET ( v = five ) WHERE ( v = 1 ) ;\n"
              "R <- group ( ) ( count -> n , max v -> s ) Big ;\n",
     .output = queryError("the sum leaves the 64-bit range at 'sum'") +
               shown("R", {{"s", "VARCHAR(27)"}}, {{"4611686018427387904"}}) +
               queryError("max of 'five', which is no integer at 'max'"),
     .status = 1},
    {.name = "WordsOfTheGrammarCannotNameAResult",
     .input = "sum <- Pets ;\nSELECT <- Pets ;\nDesc <- N ;\n",
     .output = queryError("a word of the query language cannot name a result at 'sum'") +
               queryError("a word of the query language cannot name a result at 'SELECT'") +
               shown("Desc", {{"k", "INTEGER"}}, {{"10"}, {"9"}, {"007"}, {"-1"}}),
     .status = 1},
    {.name = "WithoutEvaluateExplainIsNoStatement",
     .arguments = {"--quiet"},
     .input = "EXPLAIN Pets ;\nSHOW Kinds ;\n",
     .output = kInvalid,
     .status = 1},
    {.name = "WithoutEvaluateTheNewOperatorsAreOnlyAccepted",
     .arguments = {"--quiet"},
     .input = "R <- Pets join Nope ;\nR <- group ( ) ( count -> n ) Pets ;\nSHOW Balls ;\n",
     .output = shown("Balls", {kToy}, {{"ball"}, {"bone"}})},
};

// Gives each case its own name in the test's full name. GoogleTest accepts only letters, digits
// and underscores there and no name twice in one instantiation, so the cases are named without
// spaces or punctuation.
std::string caseName(const testing::TestParamInfo<OperatorCase>& info) { return info.param.name; }

// Holds no state: each case makes its own directory and starts its own process in the test body,
// so the cases can run in any order or alone.
class Algebra2 : public testing::TestWithParam<OperatorCase> {};

// Feeds kTables and the case's input to one run, then checks the way it ended, its standard error
// and its standard output, in that order.
TEST_P(Algebra2, PrintsAndExitsExactly) {
    const OperatorCase& c = GetParam();
    ScratchDirectory dir;
    // The tables are built anew for each case, so one can add tables or update rows, as the case
    // with Big does, without a trace in the others.
    const RunResult run = runWithInput(dir.path(), kTables + c.input, c.arguments);
    // A run that did not exit by itself has no exit status to compare, so the test stops here. The
    // checks below are EXPECTs, so that a wrong status still lets the output be compared and
    // printed.
    ASSERT_TRUE(run.ending.exited) << run.ending;
    EXPECT_EQ(run.ending.status, c.status);
    // Standard error holds the places of the messages standard output shows.
    EXPECT_TRUE(onlyLocationsOf(run.output, run.errors)) << run.errors;
    // This case runs without --quiet, so its output begins with the start-up display and with a
    // prompt and an echo for each line of kTables. Only the end is compared, and the return keeps
    // it from being held against its empty output field. The case is found by its name: renamed in
    // the list alone, it would be compared with that empty text and fail.
    if (c.name == "ExplainWithTheEchoAndAnError") {
        // The end, piece by piece: the prompt and echo of the first EXPLAIN, its tree of a single
        // node with the four rows of N, the prompt and echo of the second with its error at the
        // ')' where a value was due, and the prompt that meets the end of the input.
        const std::string end = kPrompt + echo("EXPLAIN") + "N [k] 4 rows\n" + kPrompt + echo("EXPLAIN") +
                                queryError("expected a column, a quoted text or an integer at ')'") + kPrompt;
        EXPECT_TRUE(run.output.ends_with(end)) << run.output;
        return;
    }
    // Compared whole, so extra output fails as well, such as a result displayed by a statement
    // that should only print a tree.
    EXPECT_EQ(run.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(Operators, Algebra2, testing::ValuesIn(kOperatorCases), caseName);
INSTANTIATE_TEST_SUITE_P(Errors, Algebra2, testing::ValuesIn(kErrorCases), caseName);

// A save file with every operator, SHOW of an expression and EXPLAIN among
// its lines rebuilds the same results in a new run.
TEST(Algebra2Replay, ASaveFileRebuildsEveryOperatorsResultInANewRun) {
    // Shared by both runs on purpose: the first saves s here and the second opens it.
    ScratchDirectory dir;
    // Later lines build on earlier ones: Q selects from P by the qualified name P.feet, and G is
    // joined in a SHOW. MARK has to stay the last line, as the comparison starts at its display.
    // The SHOW of an expression and the EXPLAIN come before it, so what they print in the first
    // run only is left out.
    const std::string work =
        "J <- Pets join Kinds ;\nT <- Pets join ( Pets.legs > Kinds.sound ) Kinds ;\nS <- Pets semijoin Toys ;\n"
        "A <- Pets antijoin Toys ;\nI <- project ( kind ) Pets & project ( kind ) Kinds ;\nD <- Toys / Balls ;\n"
        "U <- distinct Pets ;\nO <- sort ( legs , name desc ) Pets ;\n"
        "G <- group ( kind ) ( count -> n , sum legs -> s , avg legs -> m ) Pets ;\n"
        "P <- rename ( legs -> feet ) Pets ;\nQ <- select ( not P.feet = 4 ) P ;\n"
        "SHOW G join Kinds ;\nEXPLAIN X <- J semijoin Balls ;\nMARK <- Balls ;\n";
    // Shows each result the work stores except MARK. Adding MARK here would move its last display
    // down and cut the ones before it out of the comparison.
    const std::string show =
        "SHOW J ;\nSHOW T ;\nSHOW S ;\nSHOW A ;\nSHOW I ;\nSHOW D ;\nSHOW U ;\nSHOW O ;\nSHOW G ;\nSHOW P ;\nSHOW Q "
        ";\n";
    // SAVE comes after the work and before the SHOW lines, so both runs are given the same SHOW
    // lines as input, after the results exist.
    const RunResult first = runWithInput(dir.path(), kTables + work + "SAVE s ;\n" + show, {"--evaluate", "--quiet"});
    // This run gets neither kTables nor the work: its tables and results can only come from
    // replaying s. It needs --evaluate too, for the replayed queries to be worked out again.
    const RunResult second = runWithInput(dir.path(), "OPEN s ;\n" + show, {"--evaluate", "--quiet"});
    // A status of 0 also tells that no query failed, neither in the work nor in the replay.
    EXPECT_EQ(first.ending.status, 0) << first.ending << first.output;
    EXPECT_EQ(second.ending.status, 0) << second.ending << second.output;
    // What the SHOW lines display after the last line of the work, MARK, is
    // the same in both runs (the SHOW of an expression is not saved, and so
    // not replayed).
    const std::string mark = shown("MARK", {kToy}, {{"ball"}, {"bone"}});
    // Cuts the output to the part from the last display of MARK to the end, or to an empty text
    // when MARK was not displayed.
    const auto shownAfterMark = [&mark](const std::string& output) {
        const size_t at = output.rfind(mark);
        return at == std::string::npos ? std::string() : output.substr(at);
    };
    // Without this check, two runs that both lack the display of MARK would give two empty texts,
    // and the comparison below would pass.
    EXPECT_NE(shownAfterMark(first.output), "");
    EXPECT_EQ(shownAfterMark(second.output), shownAfterMark(first.output));
    // Equal runs could still be equally wrong, so the last three displays are also written out by
    // hand. The three dogs have 4 legs each, which gives the sum 12 and the average 4; Q leaves
    // out the rows with 4 feet, which leaves Tweety with 2 and Nemo with 0.
    const std::string shownAtEnd =
        shown("G", {kKind, {"n", "INTEGER"}, {"s", "INTEGER"}, {"m", "VARCHAR(27)"}},
              {{"dog", "3", "12", "4"}, {"bird", "1", "2", "2"}, {"fish", "1", "0", "0"}}) +
        shown("P", {kName, kKind, {"feet", "INTEGER"}}, kPetRows) +
        shown("Q", {kName, kKind, {"feet", "INTEGER"}}, {{"Tweety", "bird", "2"}, {"Nemo", "fish", "0"}});
    // G, P and Q are the last three names in the SHOW lines, in this order; a SHOW added after
    // them needs its display added to this text.
    EXPECT_TRUE(first.output.ends_with(shownAtEnd)) << first.output;
    // The EXPLAIN stored nothing.
    EXPECT_EQ(first.output.find("\nX\n"), std::string::npos);
}

}  // namespace
