// End-to-end tests of the console: each case runs the built dbms program in
// a fresh directory with a given standard input, and compares its standard
// output byte for byte, its exit status and the files it leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ConsoleRun.h"
#include "ConsoleTexts.h"

namespace {

using namespace console;  // the console's texts: prompt, echoes, displays

// ------------------------------------------------------------ expected text

const std::string kFoodTypes = "The values should be: VARCHAR(20)\nVARCHAR(20)\nVARCHAR(20)\n";

// The whole answer to SHOW Food as long as no row was inserted, since food() is called without
// rows. Cases that insert first spell out food({...}) with the rows they added. Constants of one
// source file are initialized from top to bottom, so this must stay above the case tables that
// copy it.
const std::string kShowFood = echo("SHOW") + food();

// --------------------------------------------------------------- the cases

// One typed line and everything the program prints in answer to it.
struct Step {
    // Without its line feed, which inputOf() adds. It must not hold a line feed of its own:
    // expectLocations() takes step i to be line i + 1 of standard input.
    std::string line;
    // Starts with the keyword's echo where the statement has one and never includes the prompt,
    // because outputOf() decides whether a prompt follows.
    std::string answer;
};

// The cases fill this with designated initializers, which must follow the order of the members
// here, so moving a member breaks the tables below. A member left out keeps its default: no files,
// no steps, exit status 0 and a prompt after the last answer.
struct ConsoleCase {
    // Becomes part of the GoogleTest name through caseName(), so it may hold only characters
    // allowed there and must be unique within its table.
    std::string name;
    // File name with extension, mapped to its exact content. The files are also expected unchanged
    // afterwards unless filesAfter names them again, and expectLocations() counts their lines to
    // check places reported in replayed files.
    std::map<std::string, std::string> filesBefore = {};
    // Created as directories before the run, under names such as "d.txt" that SAVE and OPEN would
    // use for a file. They are expected to be still there afterwards.
    std::vector<std::string> directoriesBefore = {};
    // One entry for each line of input, in order. It may be empty, and then the program sees the
    // end of input at once.
    std::vector<Step> steps = {};
    // The last step ends the process, so no prompt follows its answer.
    bool lastStepEnds = false;
    // A failed save or a refused or failed OPEN gives 1 even though the run goes on, so this can
    // be 1 without lastStepEnds. SaveIntoMissingDirectoryFails is such a case: a later SAVE still
    // works, and the status is 1 at the end of input.
    int status = 0;
    // Input after the step that ends the process: it must never be read.
    std::string unreadInput = "";
    // False takes the line feed off the last step, to check that a line cut short by the end of
    // input still runs. Don't combine it with unreadInput, which would then be glued to that last
    // line.
    bool finalLineFeed = true;
    // Files expected afterwards beside those placed before, or replacing
    // them. The directory must hold exactly these and nothing else.
    std::map<std::string, std::string> filesAfter = {};
};

// Test names and failure messages show the case by its name.
void PrintTo(const ConsoleCase& c, std::ostream* out) { *out << c.name; }

// Builds standard input from the steps. For the steps "R <- x ;" and "SHOW Food ;" with
// finalLineFeed false the result is "R <- x ;\nSHOW Food ;".
std::string inputOf(const ConsoleCase& c) {
    std::string input;
    for (const Step& step : c.steps) input += step.line + "\n";
    // The test for empty input matters because pop_back() on an empty string is undefined, and a
    // case may have no steps.
    if (!c.finalLineFeed && !input.empty()) input.pop_back();
    // Added after the line feed is taken off, so pop_back() removes the line feed of the last step
    // and not the last byte of this text.
    return input + c.unreadInput;
}

// Builds the exact standard output. Two steps that don't end the process give startup, prompt,
// first answer, prompt, second answer, prompt: the last prompt is the one at which the program
// meets the end of input.
std::string outputOf(const ConsoleCase& c) {
    // The first prompt is printed before anything is read, so it is expected even without input.
    std::string output = kStartup + kPrompt;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        output += c.steps[i].answer;
        // Leaves out the prompt only after the last step, and only when that step ends the
        // process. Any earlier answer is followed by one.
        if (!(c.lastStepEnds && i + 1 == c.steps.size())) output += kPrompt;
    }
    return output;
}

// Builds the full listing the directory must have after the run, in the form dir.entries()
// returns, so that one comparison finds missing, changed and stray files.
std::map<std::string, std::string> entriesAfter(const ConsoleCase& c) {
    std::map<std::string, std::string> entries = c.filesBefore;
    // Directories have no content to compare, so they are entered with the marker kNotAFile in its
    // place.
    for (const std::string& dir : c.directoriesBefore) entries[dir] = ScratchDirectory::kNotAFile;
    // Comes last so that an expected result overwrites the content placed before. In
    // SaveReplacesAnExistingFile, s.txt starts with old lines and must end empty.
    for (const auto& [name, content] : c.filesAfter) entries[name] = content;
    return entries;
}

// Echoes that open the answer of a recognized statement, even when an error message follows. Like
// kShowFood they must be initialized before the tables that copy them.
const std::string kCreate = echo("CREATE");
const std::string kInsert = echo("INSERT");
const std::string kUpdate = echo("UPDATE");
const std::string kDelete = echo("DELETE");
const std::string kShow = echo("SHOW");
const std::string kClose = echo("CLOSE");
const std::string kSave = echo("SAVE");
const std::string kOpen = echo("OPEN");
const std::string kExit = echo("EXIT");

// The name is the one given to OPEN, without the extension. When a link leads back to a file in
// progress, the message therefore names the link and not the file.
std::string alreadyReplayed(const std::string& name) {
    return "Failure to open: " + name + ".txt is already being replayed.\n";
}

// How lines are split and recognized. The last token must be a lone ";": "SHOW Food;" has the
// tokens "SHOW" and "Food;" and only asks for a semicolon, while "SHOW Food ; ;" passes because
// its second ";" is last. A missing semicolon lets the run go on, whereas a complete line with an
// unknown first word and no query arrow ends it with status 1. Keywords are tested before the
// arrow, so "SHOW <- x ;" is a SHOW of a name that isn't found.
const std::vector<ConsoleCase> kLoopCases = {
    {.name = "NoInputShowsStartupAndPrompt"},
    {.name = "ShowFood", .steps = {{"SHOW Food ;", kShowFood}}},
    {.name = "ShowMoarFood", .steps = {{"SHOW MoarFood ;", kShow + moarFood()}}},
    {.name = "LastLineWithoutLineFeed",
     .steps = {{"R <- x ;", kQuery}, {"SHOW Food ;", kShowFood}},
     .finalLineFeed = false},
    {.name = "EmptyLinesAskForSemicolon", .steps = {{"", kMissingSemicolon}, {"", kMissingSemicolon}}},
    {.name = "WhiteSpaceOnlyLine", .steps = {{" \t\v\f\r", kMissingSemicolon}}},
    {.name = "CarriageReturnAtLineEnd", .steps = {{"SHOW Food ;\r", kShowFood}, {"R <- x ;\r", kQuery}}},
    {.name = "TabsAndRunsOfBlanks", .steps = {{"\t SHOW\t\tFood  \t;\t\r", kShowFood}}},
    {.name = "SemicolonMustStandAloneAndLast",
     .steps = {{"SHOW Food;", kMissingSemicolon},
               {"SHOW Food ; now", kMissingSemicolon},
               {"EXIT", kMissingSemicolon},
               {"SHOW Food ; ;", kShowFood}}},
    {.name = "QueriesAreAcceptedOnly",
     .steps = {{"R <- anything at all ;", kQuery}, {"R <- ;", kQuery}, {"SHOW R ;", kShow + kNotFound + food()}}},
    {.name = "KeywordWinsOverQueryArrow", .steps = {{"SHOW <- x ;", kShow + kNotFound + food()}}},
    {.name = "LowerCaseKeywordIsFatal",
     .steps = {{"show Food ;", kInvalid}},
     .lastStepEnds = true,
     .status = 1,
     .unreadInput = "SHOW Food ;\n"},
    {.name = "LoneSemicolonIsFatal", .steps = {{";", kInvalid}}, .lastStepEnds = true, .status = 1},
    {.name = "UnknownWordIsFatalWithoutLineFeed",
     .steps = {{"R <- x ;", kQuery}, {"Insert INTO Food ;", kInvalid}},
     .lastStepEnds = true,
     .status = 1,
     .finalLineFeed = false},
    {.name = "ExitEndsAtOnce",
     .steps = {{"EXIT ;", kExit}},
     .lastStepEnds = true,
     .unreadInput = "SHOW Food ;\nbogus ;\n"},
    {.name = "ExitIgnoresWordsAfterIt", .steps = {{"EXIT now please ;", kExit}}, .lastStepEnds = true},
};

// A surplus token gives a syntax message but doesn't stop the statement: "SHOW Food a b ;" still
// shows Food and "CLOSE Food a b ;" still closes it. SHOW of an unknown name reports that and then
// shows the first table, which is Food at the start, MoarFood once Food is closed, and nothing
// once both are gone. CLOSE of an unknown name says nothing.
const std::vector<ConsoleCase> kShowCloseCases = {
    {.name = "ShowAcceptsOneExtraToken",
     .steps = {{"SHOW Food extra ;", kShowFood}, {"SHOW Food a b ;", kShow + kSyntax + food()}}},
    {.name = "ShowOfMissingNameFallsBackToFirstTable",
     .steps = {{"SHOW ;", kShow + kNotFound + food()}, {"SHOW TEMP ;", kShow + kNotFound + food()}}},
    {.name = "CloseThenShow", .steps = {{"CLOSE Food ;", kClose}, {"SHOW Food ;", kShow + kNotFound + moarFood()}}},
    {.name = "CloseWithTooManyTokensStillCloses",
     .steps = {{"CLOSE Food a b ;", kClose + kSyntax}, {"SHOW Food ;", kShow + kNotFound + moarFood()}}},
    {.name = "CloseOfMissingNameIsSilent",
     .steps = {{"CLOSE nosuch ;", kClose}, {"CLOSE ;", kClose}, {"SHOW Food ;", kShowFood}}},
    {.name = "EmptyCatalogue",
     .steps = {{"CLOSE Food ;", kClose},
               {"CLOSE MoarFood extra ;", kClose},
               {"SHOW Food ;", kShow + kNotFound},
               {"INSERT INTO Food VALUES FROM ( \"a\" ) ;", kInsert + kNotFound},
               {"CLOSE Food ;", kClose}}},
};

// Echo and message together, since these cases expect the same answer to many different faulty
// column lists.
const std::string kSyntax3 = kCreate + "Syntax error! 3\n";

// Sizes are read as signed 32-bit numbers: 2147483647 and -2147483648 pass, one step beyond either
// is syntax error 3. Text after the number is dropped, so "VARCHAR(20)x" shows as VARCHAR(20).
// Failed statements are followed by a SHOW T that must not find T, which proves that no half-built
// table stays behind. In CreateSameNameTwice the INSERT reports a size mismatch although the table
// shown has taken the value 1, and a single CLOSE leaves no T at all.
const std::vector<ConsoleCase> kCreateCases = {
    {.name = "CreateEmptyTable", .steps = {{"CREATE TABLE T ( ) ;", kCreate}, {"SHOW T ;", kShow + table("T")}}},
    {.name = "CreateWithAndWithoutCommas",
     .steps = {{"CREATE TABLE T ( a INTEGER b VARCHAR(5) ) ;", kCreate},
               {"CREATE TABLE U ( a INTEGER , b VARCHAR(5) ) ;", kCreate},
               {"SHOW T ;", kShow + table("T", {column("a", "INTEGER"), column("b", "VARCHAR(5)")})},
               {"SHOW U ;", kShow + table("U", {column("a", "INTEGER"), column("b", "VARCHAR(5)")})}}},
    {.name = "CreateTypeTokens",
     .steps = {{"CREATE TABLE T ( a VARCHAR(20)x b VARCHAR(-3) c VARCHAR(20 d 7 e CHAR(8) f INTEGER(4) g VARCHAR(+5) "
                "h VARCHAR(2147483647) i VARCHAR(-2147483648) ) ;",
                kCreate},
               {"SHOW T ;",
                kShow + table("T",
                              {column("a", "VARCHAR(20)"), column("b", "VARCHAR(-3)"), column("c", "VARCHAR(20)"),
                               column("d", "7"), column("e", "CHAR"), column("f", "INTEGER"), column("g", "VARCHAR(5)"),
                               column("h", "VARCHAR(2147483647)"), column("i", "VARCHAR(-2147483648)")})}}},
    {.name = "CreateIgnoresWhatFollowsTheColumns",
     .steps = {{"CREATE TABLE T ( a INTEGER ) PRIMARY ( a ) ;", kCreate},
               {"CREATE TABLE U ( a INTEGER ) extra words ;", kCreate},
               {"CREATE TABLE V ( a INTEGER , b VARCHAR(5) ) PRIMARY KEY ( zz ) ;", kCreate},
               {"CREATE TABLE W ( a INTEGER ) PRIMARY KEY ( a ;", kCreate},
               {"SHOW W ;", kShow + table("W", {column("a", "INTEGER")})}}},
    {.name = "CreateSameNameTwice",
     .steps = {{"CREATE TABLE T ( a INTEGER ) ;", kCreate},
               {"CREATE TABLE T ( b INTEGER c INTEGER ) ;", kCreate},
               {"INSERT INTO T VALUES FROM ( 1 ) ;", kInsert + "Failure to insert: the sizes do not match."},
               {"SHOW T ;", kShow + table("T", {column("a", "INTEGER", {"1"})})},
               {"CLOSE T ;", kClose},
               {"SHOW T ;", kShow + kNotFound + food()}}},
    {.name = "CreateSyntaxError1",
     .steps = {{"CREATE table T ( a INTEGER ) ;", kCreate + "Syntax error! 1\n"},
               {"CREATE T ( a INTEGER ) ;", kCreate + "Syntax error! 1\n"},
               {"CREATE ;", kCreate + "Syntax error! 1\n"},
               {"SHOW T ;", kShow + kNotFound + food()}}},
    {.name = "CreateSyntaxError2",
     .steps = {{"CREATE TABLE T a INTEGER ;", kCreate + "Syntax error! 2\n"},
               {"CREATE TABLE ;", kCreate + "Syntax error! 2\n"},
               {"CREATE TABLE T ;", kCreate + "Syntax error! 2\n"},
               {"SHOW T ;", kShow + kNotFound + food()}}},
    {.name = "CreateSyntaxError3UnreadableSize",
     .steps = {{"CREATE TABLE T ( a VARCHAR ) ;", kSyntax3},
               {"CREATE TABLE T ( a VARCHAR() ) ;", kSyntax3},
               {"CREATE TABLE T ( a VARCHAR(abc) ) ;", kSyntax3},
               {"CREATE TABLE T ( a VARCHAR(+) ) ;", kSyntax3},
               {"CREATE TABLE T ( a VARCHAR(-x) ) ;", kSyntax3},
               {"CREATE TABLE T ( a TEXT ) ;", kSyntax3},
               {"CREATE TABLE T ( a VARCHAR (20) ) ;", kSyntax3},
               {"CREATE TABLE T ( a ) ;", kSyntax3},
               {"CREATE TABLE T ( a INTEGER b ;", kSyntax3},
               {"CREATE TABLE T ( a INTEGER b VARCHAR(abc) ) ;", kSyntax3},
               {"SHOW T ;", kShow + kNotFound + food()}}},
    {.name = "CreateSyntaxError3SizeOutOfRange",
     .steps = {{"CREATE TABLE T ( a VARCHAR(2147483648) ) ;", kSyntax3},
               {"CREATE TABLE T ( a VARCHAR(-2147483649) ) ;", kSyntax3},
               {"CREATE TABLE T ( a VARCHAR(99999999999999999999999) ) ;", kSyntax3},
               {"CREATE TABLE T ( a 4294967296 ) ;", kSyntax3},
               {"SHOW T ;", kShow + kNotFound + food()}}},
    {.name = "CreateSyntaxError3ColumnListRunsOut",
     .steps = {{"CREATE TABLE T ( ;", kSyntax3},
               {"CREATE TABLE T ( a INTEGER ;", kSyntax3},
               {"CREATE TABLE T ( a INTEGER , ;", kSyntax3},
               {"CREATE TABLE T ( a INTEGER , b VARCHAR(5) ;", kSyntax3},
               {"CREATE TABLE T ( , ) ;", kSyntax3},
               {"SHOW T ;", kShow + kNotFound + food()}}},
};

// Names the kind of value that was given, not the kind the column wants: a token without an
// opening quote met a text column.
const std::string kIntegerMismatch = "Incorrect type matching. Tried to insert integer.\n";
// The reverse case: a token with an opening quote met an INTEGER column.
const std::string kStringMismatch = "Incorrect type matching. Tried to insert string.\n";

// `count` is the number of columns in the table. There is no line feed at the end because the list
// of types follows on the same line, as the expected answers below show.
std::string tooMany(int count) {
    return "Too many values trying to be inserted. Only insert " + std::to_string(count) + " values.";
}

// Values are taken one token per column, with commas optional, and only an opening quote tells
// text from integer: abc and even ")" pass for an INTEGER. Text runs from the first quote to the
// last one, so "Pi"zza" keeps its inner quote and "Pizza"s loses the s. With three INTEGER
// columns, "( 1 ) ;" fills them with 1, ")" and ";", finds no closing parenthesis and reports too
// many values. A value error ends the run with status 1; a missing table or a syntax error
// doesn't.
const std::vector<ConsoleCase> kInsertCases = {
    {.name = "InsertIntoFood",
     .steps = {{"INSERT INTO Food VALUES FROM ( \"Pancakes\" , \"Pizza\" , \"Steak\" ) ;", kInsert},
               {"INSERT INTO Food VALUES FROM ( \"a\" \"b\" \"c\" ) ;", kInsert},
               {"SHOW Food ;", kShow + food({{"Pancakes", "Pizza", "Steak"}, {"a", "b", "c"}})}}},
    {.name = "InsertIntegerAndTextColumns",
     .steps = {{"CREATE TABLE N ( n INTEGER t VARCHAR(8) ) ;", kCreate},
               {"INSERT INTO N VALUES FROM ( 17 , \"x\" ) ;", kInsert},
               {"INSERT INTO N VALUES FROM ( abc \"x\" ) ;", kInsert},
               {"INSERT INTO N VALUES FROM ( ) , \"y\" ) ;", kInsert},
               {"SHOW N ;", kShow + table("N", {column("n", "INTEGER", {"17", "abc", ")"}),
                                                column("t", "VARCHAR(8)", {"x", "x", "y"})})}}},
    {.name = "InsertTakesQuotesOff",
     .steps = {{"CREATE TABLE Q ( v CHAR(9) ) ;", kCreate},
               {"INSERT INTO Q VALUES FROM ( \"\" ) ;", kInsert},
               {"INSERT INTO Q VALUES FROM ( \" ) ;", kInsert},
               {"INSERT INTO Q VALUES FROM ( \"Pizza ) ;", kInsert},
               {"INSERT INTO Q VALUES FROM ( \"Pizza\"s ) ;", kInsert},
               {"INSERT INTO Q VALUES FROM ( \"Pi\"zza\" ) ;", kInsert},
               {"SHOW Q ;", kShow + table("Q", {column("v", "CHAR", {"", "", "Pizza", "Pizza", "Pi\"zza"})})}}},
    {.name = "InsertMissingTable",
     .steps = {{"INSERT INTO Nope VALUES FROM ( \"x\" ) ;", kInsert + kNotFound},
               {"INSERT INTO ;", kInsert + kNotFound},
               {"SHOW Food ;", kShowFood}}},
    {.name = "InsertSyntaxErrors",
     .steps = {{"INSERT INTO Food VALUES ( \"a\" , \"b\" , \"c\" ) ;", kInsert + "Syntax error! 2\n"},
               {"INSERT INTO Food ;", kInsert + "Syntax error! 2\n"},
               {"INSERT INTO Food VALUES FROM Other ;", kInsert + "Syntax error! 3\nSyntax error! 2\n"},
               {"INSERT INTO Food VALUES FROM ;", kInsert + "Syntax error! 3\nSyntax error! 2\n"},
               {"INSERT INTO Food VALUES FROM RELATION Other ;", kInsert + "Not yet implemented.\n"},
               {"INSERT Food VALUES FROM ( \"a\" , \"b\" , \"c\" ) ;", kInsert + "Syntax error! 1\n"},
               {"SHOW Food ;", kShowFood}}},
    {.name = "InsertTextSplitByBlankIsFatal",
     .steps = {{"INSERT INTO Food VALUES FROM ( \"Turkey Sandwich\" , \"Pizza\" , \"Steak\" ) ;",
                kInsert + kIntegerMismatch + kFoodTypes}},
     .lastStepEnds = true,
     .status = 1,
     .unreadInput = "SHOW Food ;\n"},
    {.name = "InsertTooManyValuesIsFatal",
     .steps = {{"INSERT INTO Food VALUES FROM ( \"a\" , \"b\" , \"c\" , \"d\" ) ;", kInsert + tooMany(3) + kFoodTypes}},
     .lastStepEnds = true,
     .status = 1},
    {.name = "InsertTooFewValuesIsFatal",
     .steps = {{"INSERT INTO Food VALUES FROM ( \"a\" , \"b\" ) ;", kInsert + kIntegerMismatch + kFoodTypes}},
     .lastStepEnds = true,
     .status = 1},
    {.name = "InsertStringIntoIntegerIsFatal",
     .steps = {{"CREATE TABLE N ( n INTEGER t VARCHAR(8) ) ;", kCreate},
               {"INSERT INTO N VALUES FROM ( \"1\" , \"x\" ) ;",
                kInsert + kStringMismatch + "The values should be: INTEGER\nVARCHAR(8)\n"}},
     .lastStepEnds = true,
     .status = 1},
    {.name = "InsertLastColumnTakesTheSemicolon",
     .steps = {{"CREATE TABLE N ( a INTEGER b INTEGER c INTEGER ) ;", kCreate},
               {"INSERT INTO N VALUES FROM ( 1 ) ;",
                kInsert + tooMany(3) + "The values should be: INTEGER\nINTEGER\nINTEGER\n"}},
     .lastStepEnds = true,
     .status = 1},
    {.name = "InsertRunsOutOfTokens",
     .steps = {{"CREATE TABLE N ( a INTEGER b INTEGER c INTEGER d VARCHAR(2) ) ;", kCreate},
               {"INSERT INTO N VALUES FROM ( 1 ) ;",
                kInsert + tooMany(4) + "The values should be: INTEGER\nINTEGER\nINTEGER\nVARCHAR(2)\n"}},
     .lastStepEnds = true,
     .status = 1},
    {.name = "InsertIntoTableWithoutColumns",
     .steps = {{"CREATE TABLE E ( ) ;", kCreate},
               {"INSERT INTO E VALUES FROM ( ) ;", kInsert},
               {"SHOW E ;", kShow + table("E")},
               {"INSERT INTO E VALUES FROM ( 1 ) ;", kInsert + tooMany(0) + "The values should be: "}},
     .lastStepEnds = true,
     .status = 1},
};

// UPDATE and DELETE are parsed but change no table, and an unknown table name isn't reported; the
// SHOW Food that closes each case proves the rows are untouched. One statement can give several
// messages: "( Lunch ;" gives error 2 twice and then error 3 when the list runs out. Whatever
// follows WHERE is accepted in silence.
const std::vector<ConsoleCase> kUpdateDeleteCases = {
    {.name = "UpdateAndDeleteChangeNothing",
     .steps = {{"UPDATE Food SET ( Lunch = Soup , Dinner = Fish ) ;", kUpdate},
               {"UPDATE Food SET ( Lunch = Soup ) WHERE ( Lunch = Pizza ) ;", kUpdate},
               {"UPDATE Food SET ( Lunch = Soup ) WHERE ( Lunch = Pizza AND Dinner = Ribs OR a = b ) ;", kUpdate},
               {"UPDATE Food SET Lunch = Soup ;", kUpdate},
               {"UPDATE Food SET WHERE ( Lunch = Pizza ) ;", kUpdate},
               {"UPDATE Food SET ( ) ;", kUpdate},
               {"UPDATE nosuch SET ( a = 1 , ) ;", kUpdate},
               {"DELETE FROM Food ;", kDelete},
               {"DELETE FROM Food WHERE ( Lunch = Pizza ) ;", kDelete},
               {"DELETE FROM Food WHERE ( Lunch = Pizza OR Dinner = Steak ) ;", kDelete},
               {"DELETE FROM ;", kDelete},
               {"SHOW Food ;", kShowFood}}},
    {.name = "UpdateSyntaxErrors",
     .steps = {{"UPDATE Food ( Lunch = Soup ) ;", kUpdate + "Syntax error! 1\n"},
               {"UPDATE ;", kUpdate + "Syntax error! 1\n"},
               {"UPDATE Food SET ( Lunch Soup ) ;", kUpdate + "Syntax error! 2\nSyntax error! 2\n"},
               {"SHOW Food ;", kShowFood}}},
    {.name = "UpdateAssignmentListRunsOut",
     .steps = {{"UPDATE Food SET ( Lunch = Soup ;", kUpdate + "Syntax error! 2\nSyntax error! 3\n"},
               {"UPDATE Food SET ( Lunch = ;", kUpdate + "Syntax error! 3\n"},
               {"UPDATE Food SET ( ;", kUpdate + "Syntax error! 2\nSyntax error! 3\n"},
               {"UPDATE Food SET ( Lunch = Soup , ;", kUpdate + "Syntax error! 2\nSyntax error! 3\n"},
               {"UPDATE Food SET ( Lunch ;", kUpdate + "Syntax error! 2\nSyntax error! 2\nSyntax error! 3\n"},
               {"SHOW Food ;", kShowFood}}},
    {.name = "WhereClauseOfAnyFormIsSilent",
     .steps = {{"UPDATE Food SET ( Lunch = Soup ) WHERE ( Lunch = ;", kUpdate},
               {"UPDATE Food SET ( Lunch = Soup ) WHERE ( ;", kUpdate},
               {"UPDATE Food SET ( Lunch = Soup ) WHERE ;", kUpdate},
               {"UPDATE Food SET ( Lunch = Soup ) WHERE ( AND OR ) ;", kUpdate},
               {"DELETE FROM Food WHERE ( Lunch ;", kDelete},
               {"DELETE FROM Food WHERE ( ;", kDelete},
               {"DELETE FROM Food WHERE ;", kDelete},
               {"DELETE FROM Food WHERE ( Lunch = Pizza AND ;", kDelete},
               {"SHOW Food ;", kShowFood}}},
    {.name = "DeleteSyntaxErrors",
     .steps = {{"DELETE Food ;", kDelete + kSyntax}, {"DELETE ;", kDelete + kSyntax}, {"SHOW Food ;", kShowFood}}},
};

// `name` is what was typed after SAVE, including any directory part, without the extension. The
// message follows the echo, and the run ends with status 1.
std::string failedSave(const std::string& name) { return "Failure to save: could not write " + name + ".txt.\n"; }

// T with its one row. The save case expects it twice, the second time after two lines without a
// proper semicolon, to show that these left the table alone.
const std::string kTableT = table("T", {column("a", "INTEGER", {"1"})});
// 1,572,871 bytes: 5 before the run of x, 1,572,864 in it and 2 after. That is far more than a
// Linux pipe holds by default, so the line reaches the program in many pieces and must be put
// together without loss.
const std::string kLongLine = "R <- " + std::string(1536 * 1024, 'x') + " ;";

// SAVE writes the lines so far that can rebuild the tables. Lines are left out by their first
// characters, not by their meaning: "SHOWN <- x ;" is dropped as if it were a SHOW, while " SHOW T
// ;" stays because of its leading blank. Empty lines and failed CREATE lines stay too. A second
// SAVE writes everything from the start again, not just the new lines. Strings with a NUL are
// given an explicit length, because a plain literal would end there.
const std::vector<ConsoleCase> kSaveCases = {
    {.name = "SaveAsFirstStatementWritesEmptyFile", .steps = {{"SAVE s ;", kSave}}, .filesAfter = {{"s.txt", ""}}},
    {.name = "SaveWritesTheLinesThatRebuild",
     .steps = {{"CREATE TABLE T ( a INTEGER ) ;", kCreate},
               {"INSERT INTO T VALUES FROM ( 1 ) ;", kInsert},
               {"SHOW T ;", kShow + kTableT},
               {"", kMissingSemicolon},
               {"SHOW T;", kMissingSemicolon},
               {" SHOW T ;", kShow + kTableT},
               {"SHOWN <- x ;", kQuery},
               {"R <- x ;", kQuery},
               {"CLOSE nosuch ;", kClose},
               {"OPEN nosuch ;", kOpen},
               {"CREATE table X ;", kCreate + "Syntax error! 1\n"},
               {"ab", kMissingSemicolon},
               {"SAVE s ;", kSave},
               {"INSERT INTO T VALUES FROM ( 2 ) ;", kInsert},
               {"SAVE s2 ;", kSave}},
     .filesAfter = {{"s.txt",
                     "CREATE TABLE T ( a INTEGER ) ;\nINSERT INTO T VALUES FROM ( 1 ) ;\n\n SHOW T ;\nR <- x ;\n"
                     "CREATE table X ;\nab\n"},
                    {"s2.txt",
                     "CREATE TABLE T ( a INTEGER ) ;\nINSERT INTO T VALUES FROM ( 1 ) ;\n\n SHOW T ;\nR <- x ;\n"
                     "CREATE table X ;\nab\nINSERT INTO T VALUES FROM ( 2 ) ;\n"}}},
    {.name = "SaveReplacesAnExistingFile",
     .filesBefore = {{"s.txt", "old content\nmore old content\n"}},
     .steps = {{"SAVE s ;", kSave}},
     .filesAfter = {{"s.txt", ""}}},
    {.name = "SaveWithTooManyTokensStillSaves",
     .steps = {{"R <- x ;", kQuery}, {"SAVE s extra ;", kSave + kSyntax}},
     .filesAfter = {{"s.txt", "R <- x ;\n"}}},
    {.name = "SaveNamedSemicolon", .steps = {{"SAVE ;", kSave}}, .filesAfter = {{";.txt", ""}}},
    {.name = "SaveKeepsCarriageReturnsAndTabs",
     .steps = {{"CREATE TABLE T ( a INTEGER ) ;\r", kCreate},
               {"\tSHOW\tT\t;", kShow + table("T", {column("a", "INTEGER")})},
               {"SAVE s ;\r", kSave}},
     .filesAfter = {{"s.txt", "CREATE TABLE T ( a INTEGER ) ;\r\n\tSHOW\tT\t;\n"}}},
    {.name = "SaveKeepsEveryByte",
     .steps = {{std::string("R <- a\0b\x01\xff\xc3\xa9 ;", 14), kQuery}, {"SAVE s ;", kSave}},
     .filesAfter = {{"s.txt", std::string("R <- a\0b\x01\xff\xc3\xa9 ;\n", 15)}}},
    {.name = "SaveLongLine",
     .steps = {{kLongLine, kQuery}, {"SAVE s ;", kSave}},
     .filesAfter = {{"s.txt", kLongLine + "\n"}}},
    {.name = "SaveIntoMissingDirectoryFails",
     .steps = {{"R <- x ;", kQuery}, {"SAVE nodir/s ;", kSave + failedSave("nodir/s")}, {"SAVE ok ;", kSave}},
     .status = 1,
     .filesAfter = {{"ok.txt", "R <- x ;\n"}}},
    {.name = "SaveOntoDirectoryFails",
     .directoriesBefore = {"d.txt"},
     .steps = {{"R <- x ;", kQuery}, {"SAVE d ;", kSave + failedSave("d")}, {"SHOW Food ;", kShowFood}},
     .status = 1},
};

// Names, cells and save-file names of any bytes: NUL, high bytes, UTF-8.
const std::string kOddTable("T\0\xc3\xa9", 4);
// The length is needed: made from the literal alone, the string would stop before the NUL and have
// two bytes.
const std::string kOddColumn("c\xff\0", 3);
// Begins with a NUL, so without the length it would be empty and the case would test nothing.
const std::string kOddValue("\0\x80\xfe", 3);
// Joining std::string objects keeps the NUL bytes inside them, so the same text serves as input
// line and as expected line in the saved file.
const std::string kOddCreate = "CREATE TABLE " + kOddTable + " ( " + kOddColumn + " VARCHAR(5) ) ;";
// The quotes belong to the statement and come off on insertion, which is why SHOW is expected to
// print kOddValue without them.
const std::string kOddInsert = "INSERT INTO " + kOddTable + " VALUES FROM ( \"" + kOddValue + "\" ) ;";
// As a C path, this name with ".txt" added would end at the NUL and mean a file called "a". The
// case expects SAVE to fail instead, and the directory comparison would show a stray "a".
const std::string kNameWithNul("a\0b", 3);

// Only a line feed ends a line. A carriage return separates tokens like a blank but stays in the
// log, so "R <- x ;\r" is saved with "\r\n" at its end. A name with a NUL byte makes SAVE report a
// failure, while OPEN only echoes, just as for a file that doesn't exist.
const std::vector<ConsoleCase> kOddInputCases = {
    {.name = "NulAndHighBytesInNamesAndValuesAreKeptAsWritten",
     .steps = {{kOddCreate, kCreate},
               {kOddInsert, kInsert},
               {"SHOW " + kOddTable + " ;", kShow + table(kOddTable, {column(kOddColumn, "VARCHAR(5)", {kOddValue})})},
               {"SAVE \xe9t\xe9 ;", kSave}},
     .filesAfter = {{"\xe9t\xe9.txt", kOddCreate + "\n" + kOddInsert + "\n"}}},
    {.name = "NameWithNulByteCannotBeSavedOrOpened",
     .filesBefore = {{"a.txt", "R <- x ;\n"}},
     .steps = {{"SAVE " + kNameWithNul + " ;", kSave + failedSave(kNameWithNul)},
               {"OPEN " + kNameWithNul + " ;", kOpen}},
     .status = 1},
    {.name = "CarriageReturnBeforeLineFeedIsWhiteSpaceAndStaysInTheLog",
     .steps = {{"R <- x ;\r", kQuery}, {"SHOW Food ;\r", kShowFood}, {"SAVE crlf ;\r", kSave}},
     .filesAfter = {{"crlf.txt", "R <- x ;\r\n"}}},
    // One line holding both statements: SHOW gets five tokens. (Its bare
    // "Syntax error!" once made the buffered output copy from a null
    // pointer, which the sanitizer build reports.)
    {.name = "LoneCarriageReturnDoesNotEndALine",
     .steps = {{"SHOW Food ;\rSHOW MoarFood ;", kShow + kSyntax + food()}}},
    {.name = "LoneCarriageReturnAtTheEndOfInput", .steps = {{"R <- x ;\r", kQuery}}, .finalLineFeed = false},
};

// Longer than a file name may be on any file system.
const std::string kTooLongName(300, 'n');

// Replayed lines answer without prompts between them; one prompt follows when the outermost OPEN
// is done. They enter the log in the order they ran while the OPEN lines don't, so OpenNested
// saves A, B and C in that order. EXIT or a fatal line in a file ends the whole program, however
// deep. Only a file still being replayed is refused: running b.txt twice in a row is fine. After a
// refusal the remaining lines still run, but the exit status becomes 1.
const std::vector<ConsoleCase> kOpenCases = {
    {.name = "OpenMissingFileOnlyEchoes",
     .steps = {{"OPEN nosuch ;", kOpen}, {"OPEN ;", kOpen}, {"SAVE s ;", kSave}},
     .filesAfter = {{"s.txt", ""}}},
    {.name = "OpenDirectoryOnlyEchoes", .directoriesBefore = {"d.txt"}, .steps = {{"OPEN d ;", kOpen}}},
    // A reported failure to open fails the run, which goes on: EXIT ends it
    // with status 1.
    {.name = "OpenOfTooLongANameIsReportedAndFailsTheRun",
     .steps = {{"OPEN " + kTooLongName + " ;",
                kOpen + "Failure to open: " + kTooLongName + ".txt: File name too long\n"},
               {"SHOW Food ;", kShowFood},
               {"EXIT ;", kExit}},
     .lastStepEnds = true,
     .status = 1},
    {.name = "OpenReplaysStatements",
     .filesBefore = {{"s.txt",
                      "CREATE TABLE T ( a INTEGER b VARCHAR(4) ) ;\nINSERT INTO T VALUES FROM ( 7 , \"x\" ) ;\n"
                      "SHOW T ;\n"}},
     .steps = {{"OPEN s ;", kOpen + kCreate + kInsert + kShow +
                                table("T", {column("a", "INTEGER", {"7"}), column("b", "VARCHAR(4)", {"x"})})},
               {"SAVE t ;", kSave}},
     .filesAfter = {{"t.txt",
                     "CREATE TABLE T ( a INTEGER b VARCHAR(4) ) ;\nINSERT INTO T VALUES FROM ( 7 , \"x\" ) ;\n"}}},
    {.name = "OpenWithTooManyTokensStillReplays",
     .filesBefore = {{"s.txt", "R <- x ;\n"}},
     .steps = {{"OPEN s extra ;", kOpen + kSyntax + kQuery}}},
    {.name = "OpenReplaysBlankAndUnfinishedLines",
     .filesBefore = {{"s.txt", "SHOW Food;\n\nR <- x ;\nSHOW MoarFood ;"}},
     .steps = {{"OPEN s ;", kOpen + kMissingSemicolon + kMissingSemicolon + kQuery + kShow + moarFood()}}},
    {.name = "OpenKeepsCarriageReturns",
     .filesBefore = {{"s.txt", "SHOW MoarFood ;\r\nCREATE TABLE T ( ) ;\r\n"}},
     .steps = {{"OPEN s ;", kOpen + kShow + moarFood() + kCreate},
               {"SHOW T ;", kShow + table("T")},
               {"SAVE again ;", kSave}},
     .filesAfter = {{"again.txt", "CREATE TABLE T ( ) ;\r\n"}}},
    {.name = "OpenFileWithExit",
     .filesBefore = {{"s.txt", "SHOW MoarFood ;\nEXIT ;\nSHOW Food ;\n"}},
     .steps = {{"OPEN s ;", kOpen + kShow + moarFood() + kExit}},
     .lastStepEnds = true,
     .unreadInput = "SHOW Food ;\n"},
    {.name = "OpenFileWithInvalidLine",
     .filesBefore = {{"s.txt", "SHOW MoarFood ;\nbogus ;\nSHOW Food ;\n"}},
     .steps = {{"OPEN s ;", kOpen + kShow + moarFood() + kInvalid}},
     .lastStepEnds = true,
     .status = 1},
    {.name = "OpenFileWithFatalInsert",
     .filesBefore = {{"s.txt", "INSERT INTO Food VALUES FROM ( 1 , 2 , 3 ) ;\nSHOW Food ;\n"}},
     .steps = {{"OPEN s ;", kOpen + kInsert + kIntegerMismatch + kFoodTypes}},
     .lastStepEnds = true,
     .status = 1},
    {.name = "OpenNested",
     .filesBefore = {{"a.txt", "CREATE TABLE A ( ) ;\nOPEN b ;\nCREATE TABLE C ( ) ;\n"},
                     {"b.txt", "CREATE TABLE B ( ) ;\nSHOW B ;\n"}},
     .steps = {{"OPEN a ;", kOpen + kCreate + kOpen + kCreate + kShow + table("B") + kCreate}, {"SAVE s ;", kSave}},
     .filesAfter = {{"s.txt", "CREATE TABLE A ( ) ;\nCREATE TABLE B ( ) ;\nCREATE TABLE C ( ) ;\n"}}},
    {.name = "OpenNestedWithExitInside",
     .filesBefore = {{"a.txt", "OPEN b ;\nSHOW Food ;\n"}, {"b.txt", "R <- x ;\nEXIT ;\nSHOW MoarFood ;\n"}},
     .steps = {{"OPEN a ;", kOpen + kOpen + kQuery + kExit}},
     .lastStepEnds = true},
    {.name = "OpenSameFileTwiceInARow",
     .filesBefore = {{"a.txt", "OPEN b ;\nOPEN b ;\n"}, {"b.txt", "R <- x ;\n"}},
     .steps = {{"OPEN a ;", kOpen + kOpen + kQuery + kOpen + kQuery},
               {"OPEN a ;", kOpen + kOpen + kQuery + kOpen + kQuery}}},
    {.name = "OpenOfItselfIsRefused",
     .filesBefore = {{"a.txt", "R <- x ;\nOPEN a ;\nR <- y ;\n"}},
     .steps = {{"OPEN a ;", kOpen + kQuery + kOpen + alreadyReplayed("a") + kQuery},
               {"OPEN a ;", kOpen + kQuery + kOpen + alreadyReplayed("a") + kQuery},
               {"SAVE s ;", kSave}},
     .status = 1,
     .filesAfter = {{"s.txt", "R <- x ;\nR <- y ;\nR <- x ;\nR <- y ;\n"}}},
    {.name = "OpenFileWithoutFinalLineFeedRunsItsLastLine",
     .filesBefore = {{"s.txt", "R <- x ;\nSHOW Food ;"}},
     .steps = {{"OPEN s ;", kOpen + kQuery + kShowFood}}},
    {.name = "OpenEmptyFileRunsNothing",
     .filesBefore = {{"empty.txt", ""}},
     .steps = {{"OPEN empty ;", kOpen}, {"SAVE empty ;", kSave}}},
    {.name = "OpenFileOfNulAndHighBytesIsFatal",
     .filesBefore = {{"junk.txt", std::string("\0\xff\x80 ;\n", 6)}},
     .steps = {{"OPEN junk ;", kOpen + kInvalid}},
     .lastStepEnds = true,
     .status = 1},
    {.name = "OpenCycleThroughAnotherFileIsRefused",
     .filesBefore = {{"a.txt", "OPEN b ;\nR <- a ;\n"}, {"b.txt", "OPEN a ;\nR <- b ;\n"}},
     .steps = {{"OPEN a ;", kOpen + kOpen + kOpen + alreadyReplayed("a") + kQuery + kQuery},
               {"OPEN b ;", kOpen + kOpen + kOpen + alreadyReplayed("b") + kQuery + kQuery}},
     .status = 1},
};

// Without this, GoogleTest would number the cases, and a failure or a filter couldn't name them.
std::string caseName(const testing::TestParamInfo<ConsoleCase>& info) { return info.param.name; }

// Input that is not a terminal gets each message of a line again on
// standard error, with its place: "dbms: FILE:LINE: MESSAGE". Checks that
// every such line names a line of standard input ("-") whose answer holds
// the message, or a line of a file placed before, and that a run ended by
// a line that is no statement or by a value error says so once, at its
// last line.
void expectLocations(const ConsoleCase& c, const std::string& errors) {
    // Counts the reports that the run ended early. The check at the end of the function needs the
    // exact number.
    size_t endings = 0;
    for (const LocationLine& line : locationLines(errors)) {
        ASSERT_NE(line.line, 0U) << line.message;
        // Handled before the lookup below because this text appears only on standard error and no
        // step's answer holds it.
        if (line.message == kRunEndsHere) {
            ++endings;
            if (line.file == "-") {
                // The step that ends the run is the last one. When the fatal line stands in a
                // replayed file, the report may name that file instead, and its line isn't checked
                // here.
                EXPECT_EQ(line.line, c.steps.size()) << errors;
            }
            continue;
        }
        if (line.file == "-") {
            ASSERT_LE(line.line, c.steps.size()) << errors;
            // The answer is converted in the same way as the report before searching. A NUL in a
            // name is printed raw on standard output but appears as "?" in the location line, so
            // a\0b has to be looked for as a?b.
            EXPECT_NE(asReported(c.steps[line.line - 1].answer).find(line.message), std::string::npos) << errors;
            continue;
        }
        // File names in reports carry their extension, like the keys of filesBefore. Stopping here
        // also keeps at() below from throwing.
        ASSERT_TRUE(c.filesBefore.contains(line.file)) << errors;
        std::istringstream replayed(c.filesBefore.at(line.file));
        size_t count = 0;
        // getline() also counts a last line without a line feed, as replay does: "R <- x ;\nSHOW
        // Food ;" has two lines. An empty file has none, so a place reported in it would fail.
        for (std::string ignored; std::getline(replayed, ignored);) ++count;
        // Only the range is checked. The message isn't compared with the replayed line, since the
        // case doesn't record answers for each line of a file.
        EXPECT_LE(line.line, count) << errors;
    }
    // One branch makes a new string, so the conditional yields a temporary copy, and binding it to
    // a const reference keeps that copy alive until the function ends.
    const std::string& last = c.steps.empty() ? std::string() : c.steps.back().answer;
    // Status 1 on the last step isn't proof enough: EXIT after a failed OPEN also ends with 1,
    // without such a report. The end of the answer therefore tells whether an invalid line or a
    // value error was the cause.
    const bool endedByALine = c.lastStepEnds && c.status == 1 &&
                              (last.ends_with(kInvalid) || last.find("The values should be: ") != std::string::npos);
    EXPECT_EQ(endings, endedByALine ? 1U : 0U) << errors;
}

// Holds no state. It exists so that every case table below can run through the same test body.
class Session : public testing::TestWithParam<ConsoleCase> {};

// Runs one case from start to end: prepares the directory, gives the program all its input at
// once, then compares exit status, output, location report and remaining files.
TEST_P(Session, PrintsAndLeavesExactly) {
    const ConsoleCase& c = GetParam();
    ScratchDirectory dir;
    // Files and directories must be in place before the program starts, because its first line may
    // already be an OPEN.
    for (const auto& [name, content] : c.filesBefore) dir.write(name, content);
    for (const std::string& name : c.directoriesBefore) std::filesystem::create_directory(dir.path() / name);

    const console::RunResult run = console::runWithInput(dir.path(), inputOf(c));

    // Comes first because the status is still -1 when the program was killed by a signal or by the
    // deadline. The message then tells which of these happened.
    ASSERT_TRUE(run.ending.exited) << run.ending;
    EXPECT_EQ(run.ending.status, c.status);
    EXPECT_EQ(run.output, outputOf(c));
    expectLocations(c, run.errors);
    // Compares the whole listing, so an unwanted extra file fails the case as much as a wrong
    // saved one.
    EXPECT_EQ(dir.entries(), entriesAfter(c));
}

INSTANTIATE_TEST_SUITE_P(Loop, Session, testing::ValuesIn(kLoopCases), caseName);
INSTANTIATE_TEST_SUITE_P(ShowClose, Session, testing::ValuesIn(kShowCloseCases), caseName);
INSTANTIATE_TEST_SUITE_P(Create, Session, testing::ValuesIn(kCreateCases), caseName);
INSTANTIATE_TEST_SUITE_P(Insert, Session, testing::ValuesIn(kInsertCases), caseName);
INSTANTIATE_TEST_SUITE_P(UpdateDelete, Session, testing::ValuesIn(kUpdateDeleteCases), caseName);
INSTANTIATE_TEST_SUITE_P(Save, Session, testing::ValuesIn(kSaveCases), caseName);
INSTANTIATE_TEST_SUITE_P(Open, Session, testing::ValuesIn(kOpenCases), caseName);
INSTANTIATE_TEST_SUITE_P(OddInput, Session, testing::ValuesIn(kOddInputCases), caseName);

// ------------------------------------------------ cases built by the code

TEST(Replay, SameFileUnderAnotherNameIsRefused) {
    ScratchDirectory dir;
    // The second line shows that the replay of a.txt continues after the OPEN before it was
    // refused.
    dir.write("a.txt", "OPEN link ;\nR <- a ;\n");
    // The target is relative and is resolved from the link's own directory, so it means the a.txt
    // just written. Two names now lead to one file, which a comparison of names alone would not
    // notice.
    std::filesystem::create_symlink("a.txt", dir.path() / "link.txt");

    const console::RunResult run = console::runWithInput(dir.path(), "OPEN a ;\n");

    // The first echo is for the typed OPEN a, the second for OPEN link inside the file. The answer
    // to "R <- a ;" comes once: had the link been followed, there would be more echoes and
    // answers.
    EXPECT_EQ(run.output, kStartup + kPrompt + kOpen + kOpen + alreadyReplayed("link") + kQuery + kPrompt);
    EXPECT_EQ(run.ending.status, 1) << run.ending;
}

TEST(Replay, DeepNestingWithoutCycleWorks) {
    // The files are f0 to f199. All the outer ones are still in progress when the last one runs,
    // so a low limit on nesting or a false report of a cycle would show up here.
    constexpr int kDepth = 200;
    ScratchDirectory dir;
    std::string expected = kStartup + kPrompt + kOpen;
    for (int i = 0; i < kDepth; ++i) {
        const bool last = i + 1 == kDepth;
        // Each file but the last opens its successor and then has a query left to run. That second
        // line proves that replay returns to the right place in every file.
        dir.write("f" + std::to_string(i) + ".txt",
                  last ? "R <- deepest ;\n" : "OPEN f" + std::to_string(i + 1) + " ;\nR <- x ;\n");
        // The way down: f0 to f198 each add the echo of their OPEN, and f199 adds the answer to
        // its query.
        expected += last ? kQuery : kOpen;
    }
    // The way back up: the 199 outer files each run their remaining query.
    for (int i = 0; i + 1 < kDepth; ++i) expected += kQuery;
    expected += kPrompt;

    const console::RunResult run = console::runWithInput(dir.path(), "OPEN f0 ;\n");

    EXPECT_EQ(run.output, expected);
    // Accepted statements leave nothing on standard error, so any text here would mean that a
    // replay was refused or failed somewhere in the chain.
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.ending.status, 0) << run.ending;
}

TEST(Output, LargeOutputArrivesWhole) {
    // Enough repeated answers to make the program write its output in many portions; a lost,
    // doubled or reordered portion breaks the comparison.
    constexpr int kLines = 3000;
    ScratchDirectory dir;
    std::string input;
    std::string expected = kStartup + kPrompt;
    for (int i = 0; i < kLines; ++i) {
        input += "SHOW Food ;\n";
        expected += kShowFood + kPrompt;
    }
    // Ends the run by a statement and not by the end of input, so output still held in a buffer
    // has to be written on the EXIT path too.
    input += "EXIT ;\n";
    expected += kExit;

    const console::RunResult run = console::runWithInput(dir.path(), input);

    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.ending.status, 0) << run.ending;
}

// Sends one line at a time and waits for the prompt before the next one:
// a prompt left in a buffer while the program waits for input times out.
TEST(Output, EachPromptArrivesBeforeTheNextRead) {
    ScratchDirectory dir;
    // One deadline for the whole dialogue, not a new one for each step.
    const auto deadline = console::Clock::now() + console::kTimeOut;
    // Driven directly because runWithInput() queues all input before it reads, which would hide a
    // prompt that comes too late.
    console::ConsoleProcess program(DBMS_PROGRAM, dir.path());
    std::string expected = kStartup + kPrompt;
    // Captures by reference, so the same function compares with the longer text after each step.
    // It asks for equality: a surplus byte can never match again, and pump() then gives up at the
    // deadline.
    const auto outputIsExpected = [&expected](const std::string& output) { return output == expected; };

    // Nothing has been sent yet, so startup text and prompt must arrive on their own.
    ASSERT_TRUE(program.pump(deadline, outputIsExpected)) << program.standardOutput();
    const std::vector<Step> steps = {{"SHOW Food ;", kShowFood},
                                     {"", kMissingSemicolon},
                                     {"CREATE TABLE T ( a INTEGER ) ;", kCreate},
                                     {"INSERT INTO Nope VALUES FROM ( 1 ) ;", kInsert + kNotFound},
                                     {"SAVE s ;", kSave}};
    for (const Step& step : steps) {
        // This only queues the line; the pump() below writes it.
        program.send(step.line + "\n");
        // Must come before pump(), which tests the condition before it reads. With the old text it
        // would hold at once, and the step would pass without an answer.
        expected += step.answer + kPrompt;
        ASSERT_TRUE(program.pump(deadline, outputIsExpected)) << "after " << step.line;
    }
    program.send("EXIT ;\n");
    expected += kExit;
    // Without a condition, pump() runs until both outputs are closed. Input was never ended, so it
    // is EXIT that has to end the program.
    program.pump(deadline);
    const console::Ending ending = program.wait(deadline);

    EXPECT_EQ(program.standardOutput(), expected);
    // Lines are counted over all input, good ones included: the empty line is the second and the
    // INSERT into Nope the fourth. Neither is fatal, so no report of the run's end follows.
    EXPECT_EQ(program.standardError(),
              "dbms: -:2: ERROR! missing semicolon\n"
              "dbms: -:4: FAILURE TO FIND: could not locate a Relation with this name.\n");
    EXPECT_EQ(ending.status, 0) << ending;
}

// A standard input that cannot be read (a directory) is no end of input:
// the run ends with status 2 and says why.
TEST(Output, StandardInputThatIsADirectoryIsAReadError) {
    ScratchDirectory dir;
    const auto deadline = console::Clock::now() + console::kTimeOut;
    // The directory serves as working directory and as standard input. Opening a directory for
    // reading succeeds on Linux and only the read fails, so the error reaches the program itself
    // and not the code that starts it.
    console::ConsoleProcess program(DBMS_PROGRAM, dir.path(), dir.path().c_str());
    program.pump(deadline);
    const console::Ending ending = program.wait(deadline);

    // The prompt comes before the first read, so it is printed even though that read fails.
    EXPECT_EQ(program.standardOutput(), kStartup + kPrompt);
    EXPECT_EQ(program.standardError(), "dbms: read error: standard input: Is a directory\n");
    // Status 2 sets a read error apart from the 1 given for failed statements. Taken for a normal
    // end of input, it would have given 0.
    EXPECT_EQ(ending.status, 2) << ending;
}

// A fatal error while the program waits at a pipe still delivers all output.
TEST(Output, FatalErrorFlushesWhileInputStaysOpen) {
    ScratchDirectory dir;
    const auto deadline = console::Clock::now() + console::kTimeOut;
    console::ConsoleProcess program(DBMS_PROGRAM, dir.path());
    // endInput() is deliberately not called, so the pipe stays open and the program sees no end of
    // input. It has to stop because of the second line alone.
    program.send("SHOW Food ;\nbogus ;\n");
    // Returns early only if the program closes its outputs. One that went on waiting for input
    // would run into the deadline, be killed in wait() and fail the status check.
    program.pump(deadline);
    const console::Ending ending = program.wait(deadline);

    // The answer to the first line and the final message must both be there, so ending on an error
    // may not drop output that is still buffered.
    EXPECT_EQ(program.standardOutput(), kStartup + kPrompt + kShowFood + kPrompt + kInvalid);
    EXPECT_EQ(ending.status, 1) << ending;
}

}  // namespace
