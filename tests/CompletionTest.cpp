// Completion: the words Tab offers for a typed line, from a table of cases
// over every statement — keywords, table names and column names of the
// catalogue, and save-file names from a made-up directory listing.
#include <dbms/Completion.h>
#include <dbms/Console.h>
#include <dbms/DBEngine.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ScratchDirectory.h"

namespace {

using dbms::DirectoryEntry;
using dbms::Words;

// Directory listings by the directory asked for ("" is the working one).
using Listing = std::map<std::string, std::vector<DirectoryEntry>>;

// The listing is taken by value and moved into the lambda, so the returned function owns its data
// and can be called after the argument is gone. Completion code that asks for a directory gets its
// entries from here, without touching the disk.
dbms::ListDirectory listingOf(Listing listing) {
    return [listing = std::move(listing)](const std::string& directory) {
        const auto found = listing.find(directory);
        // A directory that is not a key gives an empty list instead of an error. "OPEN nodir/"
        // takes this branch and so must offer nothing.
        return found == listing.end() ? std::vector<DirectoryEntry>{} : found->second;
    };
}

// Keys are spelled as the directory part of a typed word, with the closing slash: "OPEN sub/s"
// needs the key "sub/". The names cover the edges of the ".txt" rule. For "OPEN " the expected
// choices are alpha, archive.txt/, beta and sub/: notes.md and alpha.txt.bak do not end in ".txt",
// ".txt" has nothing before the ending, and archive.txt is a directory, so it keeps its full name
// and gains a slash.
const Listing kFiles = {
    {"",
     {{"alpha.txt"}, {"beta.txt"}, {"notes.md"}, {".txt"}, {"archive.txt", true}, {"sub", true}, {"alpha.txt.bak"}}},
    {"sub/", {{"s1.txt"}, {"s2.txt"}, {"t.txt"}, {"deeper", true}}},
};

// The cases fill this struct by position, so the order of the members matters. A case that sets
// evaluate but adds no tables has to write {} for tables first, as in {"TablesOffersNothing",
// "TABLES ", {}, {}, true}.
struct CompletionCase {
    // Becomes the last part of the GoogleTest name, so it must be unique among the cases and hold
    // nothing but letters, digits and underscores.
    std::string name;
    // A blank at the end is significant: "SHOW M" narrows the word being typed, while "SHOW Food "
    // starts a new, empty word after the name.
    std::string typed;
    // Compared as a whole list, so order and repeats count as well as content. The expected lists
    // are in byte order, which puts capitals before small letters: "DESCRIBE" or "Food" comes
    // before "distinct".
    Words choices;
    // Tables added to the catalogue after Food and MoarFood: name, columns.
    std::vector<std::pair<std::string, Words>> tables = {};
    // Whether the console runs with --evaluate.
    bool evaluate = false;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of CompletionCase. The quotes make a blank at the end of the typed line visible in a failure
// message.
void PrintTo(const CompletionCase& c, std::ostream* out) { *out << c.name << ": \"" << c.typed << '"'; }

// The statements offered without --evaluate. With it the list also holds DESCRIBE, HELP and
// TABLES, which EvaluateOffersTheLookingStatements spells out in full.
const Words kStatements = {"CLOSE", "CREATE", "DELETE", "EXIT", "INSERT", "OPEN", "SAVE", "SHOW", "UPDATE"};
// The tables that buildStartupTables puts into the engine. A change to the start-up catalogue has
// to be followed here, in the column lists below and in kFactor.
const Words kTables = {"Food", "MoarFood"};
// Sorted by name, as completion returns them. Cases that expect this list show that a known table
// narrows the columns to its own: Dessert, a column of MoarFood, is absent.
const Words kFoodColumns = {"Breakfast", "Dinner", "Lunch"};
// Where a query's table is due: the tables and the operators written as words.
const Words kFactor = {"Food", "MoarFood", "distinct", "group", "project", "rename", "select", "sort"};
// After an operand: the joins.
const Words kJoins = {"antijoin", "join", "semijoin"};
// Inside a query's select, project and rename: every column of the catalogue
// that is one word.
const Words kAllColumns = {"Breakfast", "Dessert", "Dinner", "Lunch"};

// The shared lists above are copied into these cases while the program's static objects are
// initialized, which within one source file happens from top to bottom. They must therefore stay
// above this table; moved below it, they would be copied before they are constructed.
const std::vector<CompletionCase> kCases = {
    // The command word.
    {"EmptyLineOffersEveryStatement", "", kStatements},
    {"PrefixNarrowsTheStatements", "S", {"SAVE", "SHOW"}},
    {"CommandWordIsCaseSensitive", "sh", {}},
    {"NoStatementBeginsSo", "X", {}},
    // SHOW and CLOSE: one table name.
    {"ShowOffersTables", "SHOW ", kTables},
    {"ShowNarrowsTables", "SHOW M", {"MoarFood"}},
    {"TabSeparatesWordsToo", "SHOW\tF", {"Food"}},
    {"TableNamedTwiceIsOfferedOnce", "SHOW F", {"Food", "Fruit"}, {{"Food", {"x"}}, {"Fruit", {"y"}}}},
    {"ShowOffersNothingAfterTheName", "SHOW Food ", {}},
    {"CloseOffersTables", "CLOSE ", kTables},
    // OPEN and SAVE: save files, without ".txt", in the typed directory.
    {"OpenOffersSaveFilesAndDirectories", "OPEN ", {"alpha", "archive.txt/", "beta", "sub/"}},
    {"OpenNarrowsSaveFiles", "OPEN a", {"alpha", "archive.txt/"}},
    {"SaveOffersSaveFiles", "SAVE b", {"beta"}},
    {"OpenKeepsTheDirectoryPart", "OPEN sub/s", {"sub/s1", "sub/s2"}},
    {"SaveListsTheTypedDirectory", "SAVE sub/", {"sub/deeper/", "sub/s1", "sub/s2", "sub/t"}},
    {"MissingDirectoryOffersNothing", "OPEN nodir/", {}},
    {"OpenOffersNothingAfterTheName", "OPEN alpha ", {}},
    // INSERT INTO name VALUES FROM ( values ); the form VALUES FROM RELATION
    // only answers "Not yet implemented." and is not offered.
    {"InsertOffersInto", "INSERT ", {"INTO"}},
    {"InsertIntoOffersTables", "INSERT INTO ", kTables},
    {"InsertOffersNoTablesWithoutInto", "INSERT Food ", {}},
    {"InsertOffersValues", "INSERT INTO Food ", {"VALUES"}},
    {"InsertOffersFrom", "INSERT INTO Food VALUES ", {"FROM"}},
    {"InsertOffersTheValueList", "INSERT INTO Food VALUES FROM ", {"("}},
    {"InsertOffersNoRelation", "INSERT INTO Food VALUES FROM RE", {}},
    {"InsertOffersNothingAmongValues", "INSERT INTO Food VALUES FROM ( ", {}},
    // CREATE TABLE name ( columns ) PRIMARY KEY ( names ).
    {"CreateOffersTable", "CREATE ", {"TABLE"}},
    {"CreateOffersNothingForTheName", "CREATE TABLE ", {}},
    {"CreateOffersNothingAmongColumns", "CREATE TABLE T ( a ", {}},
    {"CreateOffersPrimaryAfterTheColumns", "CREATE TABLE T ( a INTEGER ) ", {"PRIMARY"}},
    {"CreateCompletesPrimary", "CREATE TABLE T ( a INTEGER , b VARCHAR(5) ) PR", {"PRIMARY"}},
    {"CreateOffersPrimaryAfterNoColumns", "CREATE TABLE T ( ) ", {"PRIMARY"}},
    {"CreateOffersKeyAfterPrimary", "CREATE TABLE T ( a INTEGER ) PRIMARY ", {"KEY"}},
    {"CreateOffersNothingOnceTheKeyIsGiven", "CREATE TABLE T ( a INTEGER ) PRIMARY KEY ( a ) ", {}},
    // DELETE FROM name WHERE ( column op value AND|OR ... ).
    {"DeleteOffersFrom", "DELETE ", {"FROM"}},
    {"DeleteFromOffersTables", "DELETE FROM ", kTables},
    {"DeleteOffersWhere", "DELETE FROM Food ", {"WHERE"}},
    {"DeleteWhereOffersColumns", "DELETE FROM Food WHERE ( ", kFoodColumns},
    {"DeleteWhereNarrowsColumns", "DELETE FROM MoarFood WHERE ( D", {"Dessert"}},
    {"DeleteOffersNothingForAValue", "DELETE FROM Food WHERE ( Lunch = ", {}},
    {"DeleteOffersColumnsAfterAnd", "DELETE FROM Food WHERE ( Lunch = Pizza AND ", kFoodColumns},
    {"DeleteOffersColumnsAfterOr", "DELETE FROM Food WHERE ( Lunch = Pizza OR Di", {"Dinner"}},
    {"DeleteOfMissingTableOffersNoColumns", "DELETE FROM Nope WHERE ( ", {}},
    // UPDATE name SET ( column = value , ... ) WHERE ( ... ).
    {"UpdateOffersTables", "UPDATE ", kTables},
    {"UpdateOffersSet", "UPDATE Food ", {"SET"}},
    {"UpdateSetOffersWhere", "UPDATE Food SET ", {"WHERE"}},
    {"UpdateSetOffersColumns", "UPDATE Food SET ( ", kFoodColumns},
    {"UpdateSetOffersNoColumnNameWithABlank", "UPDATE MoarFood SET ( ", {"Dessert"}},
    {"UpdateSetOffersColumnsAfterComma", "UPDATE Food SET ( Lunch = Soup , Din", {"Dinner"}},
    {"UpdateOffersNothingForAValue", "UPDATE Food SET ( Lunch = ", {}},
    {"UpdateOffersWhereAfterTheAssignments", "UPDATE Food SET ( Lunch = Soup ) ", {"WHERE"}},
    {"UpdateWhereOffersColumns", "UPDATE Food SET ( Lunch = Soup ) WHERE ( ", kFoodColumns},
    {"UpdateWhereOffersColumnsAfterOr", "UPDATE Food SET ( Lunch = Soup ) WHERE ( Lunch = x OR B", {"Breakfast"}},
    {"UpdateWhereWithoutAssignments", "UPDATE Food SET WHERE ( ", kFoodColumns},
    {"UpdateOfMissingTableOffersNoColumns", "UPDATE Nope SET ( ", {}},
    // Statements without arguments to complete.
    {"ExitOffersNothing", "EXIT ", {}},
    {"QueryOffersNothing", "R <- ", {}},
    // Queries, with --evaluate: a table where one is due, columns inside
    // select, project and rename.
    {"QueryOffersTablesAndOperators", "R <- ", kFactor, {}, true},
    {"QueryNarrowsTheOperators", "R <- s", {"select", "sort"}, {}, true},
    {"QueryOffersATableAfterAnOperator", "R <- Food + ", kFactor, {}, true},
    {"QueryOffersATableAfterAnOpeningParenthesis", "R <- Food * ( ", kFactor, {}, true},
    {"QueryOffersTheJoinsAfterATable", "R <- Food ", kJoins, {}, true},
    {"QueryOffersTheJoinsAfterAClosedExpression", "R <- ( Food ) ", kJoins, {}, true},
    {"QueryNarrowsTheJoins", "R <- Food s", {"semijoin"}, {}, true},
    {"QueryOffersATableAfterAJoin", "R <- Food join ", kFactor, {}, true},
    {"QueryOffersATableAfterTheNewOperators", "R <- Food & ", kFactor, {}, true},
    {"QueryOffersATableAfterDivision", "R <- Food / ", kFactor, {}, true},
    {"QueryOffersATableAfterDistinct", "R <- distinct ", kFactor, {}, true},
    {"QueryOffersATableOrAColumnAfterJoinsParenthesis",
     "R <- Food join ( ",
     {"Breakfast", "Dessert", "Dinner", "Food", "Lunch", "MoarFood", "distinct", "group", "project", "rename", "select",
      "sort"},
     {},
     true},
    {"QueryThetaJoinOffersColumnsAfterAnd", "R <- Food join ( Lunch = Dinner and ", kAllColumns, {}, true},
    {"QueryOffersATableAfterTheThetaCondition", "R <- Food join ( Lunch = Dinner ) ", kFactor, {}, true},
    {"QuerySelectOffersColumnsAfterNot", "R <- select ( NOT ", kAllColumns, {}, true},
    {"QuerySelectOffersColumnsAfterLowerCaseAnd", "R <- select ( Lunch = x and ", kAllColumns, {}, true},
    {"QueryUpperCaseOperatorsWork", "R <- SELECT ( ", kAllColumns, {}, true},
    {"QuerySortOffersColumns", "R <- sort ( ", kAllColumns, {}, true},
    {"QuerySortOffersDescAfterAColumn", "R <- sort ( Lunch ", {"desc"}, {}, true},
    {"QuerySortOffersColumnsAfterComma", "R <- sort ( Lunch desc , ", kAllColumns, {}, true},
    {"QueryOffersATableAfterTheSortList", "R <- sort ( Lunch desc ) ", kFactor, {}, true},
    {"QueryGroupOffersColumns", "R <- group ( ", kAllColumns, {}, true},
    {"QueryGroupOffersNothingBetweenItsLists", "R <- group ( Lunch ) ", {}, {}, true},
    {"QueryGroupOffersTheAggregates", "R <- group ( Lunch ) ( ", {"avg", "count", "max", "min", "sum"}, {}, true},
    {"QueryGroupOffersColumnsToAggregate", "R <- group ( ) ( sum ", kAllColumns, {}, true},
    {"QueryGroupOffersNothingForTheName", "R <- group ( ) ( count -> ", {}, {}, true},
    {"QueryGroupOffersTheAggregatesAfterComma", "R <- group ( ) ( count -> n , m", {"max", "min"}, {}, true},
    {"QueryOffersATableAfterTheAggregates", "R <- group ( ) ( count -> n ) ", kFactor, {}, true},
    {"QuerySelectOffersColumns", "R <- select ( ", kAllColumns, {}, true},
    {"QuerySelectOffersColumnsAfterOr", "R <- select ( Lunch = x OR ", kAllColumns, {}, true},
    {"QuerySelectOffersColumnsAfterAnOperator", "R <- select ( ( Lunch != D", {"Dessert", "Dinner"}, {}, true},
    {"QuerySelectOffersNothingAfterAnOperand", "R <- select ( Lunch = x ", {}, {}, true},
    {"QueryOffersATableAfterTheCondition", "R <- select ( Lunch = x ) ", kFactor, {}, true},
    {"QueryProjectOffersColumnsAfterComma", "R <- project ( Lunch , ", kAllColumns, {}, true},
    {"QueryProjectOffersNothingAfterAName", "R <- project ( Lunch ", {}, {}, true},
    {"QueryOffersATableAfterTheNames", "R <- rename ( a , b ) ", kFactor, {}, true},
    {"QueryOffersATableAfterNestedOperators", "R <- project ( Lunch ) select ( Lunch = x ) ", kFactor, {}, true},
    // A quoted value with blanks is one word: its "(" opens nothing.
    {"QueryOffersATableAfterAQuotedValueWithBlanks", "R <- select ( Lunch = \"a ( b\" ) ", kFactor, {}, true},
    {"UpdateOffersColumnsAfterAQuotedValueWithBlanks",
     "UPDATE Food SET ( Lunch = \"a , b\" , ",
     kFoodColumns,
     {},
     true},
    // The statements that only look, with --evaluate: TABLES, DESCRIBE
    // with a table name, HELP with a word.
    {"EvaluateOffersTheLookingStatements",
     "",
     {"CLOSE", "CREATE", "DELETE", "DESCRIBE", "EXIT", "HELP", "INSERT", "OPEN", "SAVE", "SHOW", "TABLES", "UPDATE"},
     {},
     true},
    {"DescribeNarrowsWithDelete", "DE", {"DELETE", "DESCRIBE"}, {}, true},
    {"DescribeOffersTables", "DESCRIBE ", kTables, {}, true},
    {"DescribeNarrowsTables", "DESCRIBE M", {"MoarFood"}, {}, true},
    {"DescribeOffersNothingAfterTheName", "DESCRIBE Food ", {}, {}, true},
    {"TablesOffersNothing", "TABLES ", {}, {}, true},
    {"HelpOffersItsWords", "HELP s", {"select", "semijoin", "sort", "sum"}, {}, true},
    {"HelpOffersStatementWords", "HELP S", {"SAVE", "SET", "SHOW"}, {}, true},
    {"HelpOffersOperatorWords", "HELP j", {"join"}, {}, true},
    {"HelpOffersNothingAfterTheWord", "HELP join ", {}, {}, true},
    // Without --evaluate they are no statements.
    {"WithoutEvaluateDescribeIsNoStatement", "DE", {"DELETE"}},
    {"WithoutEvaluateDescribeOffersNothing", "DESCRIBE ", {}},
    {"WithoutEvaluateHelpOffersNothing", "HELP ", {}},
};

// The fixture holds no state. Each case builds its own engine in the test body, so tables added
// for one case cannot show up in the choices of another.
class Completion : public testing::TestWithParam<CompletionCase> {};

// A case runs in three steps: an engine is set up with the case's option and the start-up tables,
// the case's own tables are added, and the typed line is completed against that catalogue and the
// made-up files.
TEST_P(Completion, OffersExactlyTheseChoices) {
    const CompletionCase& c = GetParam();
    dbms::DBEngine engine;
    dbms::Options options;
    // The same typed line can have two right answers depending on this flag: "R <- " offers
    // nothing without it and kFactor with it.
    options.evaluate = c.evaluate;
    engine.setOptions(options);
    dbms::buildStartupTables(engine);
    // TableNamedTwiceIsOfferedOnce passes Food, a name the start-up tables already use, and Fruit.
    // Typing "SHOW F" must then give Food once, followed by Fruit.
    for (const auto& [name, columns] : c.tables) {
        std::vector<dbms::Attribute> attributes;
        // Cases list column names alone, so each column gets the same type; the expected choices
        // depend on names, not on types.
        for (const std::string& column : columns) attributes.emplace_back(column, "INTEGER", false);
        engine.createTable(name, attributes);
    }
    // Exact equality also catches a choice too many, which matters for the many cases that expect
    // an empty list.
    EXPECT_EQ(dbms::completionsFor(c.typed, engine, listingOf(kFiles)), c.choices);
}

// The lambda replaces GoogleTest's running numbers with the case names, so a single case can be
// picked by filter, for example
// EveryStatement/Completion.OffersExactlyTheseChoices/ShowOffersTables.
INSTANTIATE_TEST_SUITE_P(EveryStatement, Completion, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CompletionCase>& info) { return info.param.name; });

// The result is an offset into the line, and the text from there on is the word to complete. For
// "SHOW " it is 5, the length of the line, so the word is empty and nothing narrows the choices.
TEST(CompletionWords, WordStartsAfterTheLastBlankOrTab) {
    EXPECT_EQ(dbms::wordStart(""), 0U);
    EXPECT_EQ(dbms::wordStart("SHO"), 0U);
    EXPECT_EQ(dbms::wordStart("SHOW "), 5U);
    EXPECT_EQ(dbms::wordStart("SHOW\tFo"), 5U);
    // A slash does not start a new word. The word here is "sub/s", which is why the choices for it
    // repeat the directory part, as in "sub/s1".
    EXPECT_EQ(dbms::wordStart("OPEN sub/s"), 5U);
}

// Covers the ordinary case and the borders: one choice is its own prefix, a choice that begins
// another is the whole prefix, and choices with different first letters share the empty string.
TEST(CompletionWords, CommonPrefixIsWhatEveryChoiceBeginsWith) {
    EXPECT_EQ(dbms::commonPrefix({"SAVE", "SHOW"}), "S");
    EXPECT_EQ(dbms::commonPrefix({"sub/s1", "sub/s2"}), "sub/s");
    EXPECT_EQ(dbms::commonPrefix({"Food", "Food2"}), "Food");
    EXPECT_EQ(dbms::commonPrefix({"Food"}), "Food");
    // The comparison starts at the first letter, so the "Food" inside "MoarFood" does not count.
    EXPECT_EQ(dbms::commonPrefix({"Food", "MoarFood"}), "");
}

// The other tests use made-up listings; this one runs listDirectory against the file system, with
// one file and one subdirectory to tell apart.
TEST(CompletionWords, RealListingNamesFilesAndDirectories) {
    const console::ScratchDirectory dir;
    dir.write("s.txt", "");
    std::filesystem::create_directory(dir.path() / "sub");
    // The slash is added because listDirectory is given the directory part as typed, and so that
    // "nodir/" can be appended below to form a path inside it.
    const std::string directory = dir.path().string() + "/";

    std::vector<DirectoryEntry> entries = dbms::listDirectory(directory);
    // The file system promises no order of entries, so they are sorted before being checked by
    // position.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& x, const DirectoryEntry& y) { return x.name < y.name; });
    // An assertion that stops the test, since the lines below index entries 0 and 1. The count
    // also shows that "." and ".." are not listed.
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].name, "s.txt");
    EXPECT_FALSE(entries[0].directory);
    EXPECT_EQ(entries[1].name, "sub");
    EXPECT_TRUE(entries[1].directory);

    // A directory that does not exist gives an empty list, the same answer as the made-up listings
    // give, and no exception.
    EXPECT_TRUE(dbms::listDirectory(directory + "nodir/").empty());
}

}  // namespace

// Directories and names that cannot be typed as one word.
namespace dbms {
namespace {

// The working directory ("") and one directory below it.
const std::map<std::string, std::vector<DirectoryEntry>> kNamesListing = {
    {"",
     {{"zoo.txt", false},
      {"zebra.txt", false},
      {"notes.md", false},
      {".txt", false},
      {"sub", true},
      {"my dir", true},
      {"old.txt", true}}},
    {"sub/", {{"inner.txt", false}, {"deeper", true}}},
};

// A plain function serves as the directory lister here because the listing is a constant at
// namespace scope and nothing has to be captured. Unknown directories such as "nowhere/" give an
// empty list.
std::vector<DirectoryEntry> listNames(const std::string& directory) {
    const auto found = kNamesListing.find(directory);
    return found == kNamesListing.end() ? std::vector<DirectoryEntry>{} : found->second;
}

// No name is needed, because these cases run in one loop inside a single test and are told apart
// by their typed text.
struct NamesCase {
    const char* typed;
    Words choices;
};

// kNamesListing holds zoo.txt before zebra.txt, yet "SAVE z" expects zebra first, so these rows
// also check that choices are sorted and not left in listing order. The file names there are
// stored with ".txt" and expected without it.
const NamesCase kNamesCases[] = {
    {"S", {"SAVE", "SHOW"}},
    {"SHOW ", {"Food", "MoarFood"}},
    {"SHOW M", {"MoarFood"}},
    {"SHOW Food ", {}},
    {"INSERT INTO ", {"Food", "MoarFood"}},
    {"CREATE TABLE T ( a INTEGER ) ", {"PRIMARY"}},
    // Save files without ".txt", and directories to go on into; a name with
    // a blank cannot be typed as one word, and a directory is no save file.
    {"OPEN ", {"old.txt/", "sub/", "zebra", "zoo"}},
    {"OPEN su", {"sub/"}},
    {"OPEN sub/", {"sub/deeper/", "sub/inner"}},
    {"SAVE z", {"zebra", "zoo"}},
    {"OPEN my", {}},
    {"OPEN nowhere/", {}},
    // Columns: the start-up table's "Midnight Snack" is never offered.
    {"UPDATE MoarFood SET ( ", {"Dessert"}},
    {"UPDATE MoarFood SET ( M", {}},
    {"DELETE FROM MoarFood WHERE ( ", {"Dessert"}},
    {"UPDATE Food SET ( Lunch = Soup , ", {"Breakfast", "Dinner", "Lunch"}},
    {"UPDATE Food SET ( Lunch = Soup ) WHERE ( Breakfast = x AND D", {"Dinner"}},
};

TEST(CompletionNames, DirectoriesAreOfferedAndNamesWithBlanksAreNot) {
    // Declared before the engine, so it is destroyed after the engine that was handed it.
    std::ostringstream discarded;
    DBEngine engine(discarded);
    buildStartupTables(engine);
    // The rows share one engine, so they must not depend on tables of their own; a case that needs
    // extra tables belongs in kCases.
    for (const NamesCase& c : kNamesCases) {
        // A mismatch does not stop the loop, so one run reports each failing row. The quoted line
        // in the message identifies the row and shows a blank at its end.
        EXPECT_EQ(completionsFor(c.typed, engine, listNames), c.choices) << '"' << c.typed << '"';
    }
}

}  // namespace
}  // namespace dbms
