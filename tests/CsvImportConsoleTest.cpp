// End-to-end tests of dbms --csv-import FILE.csv TABLE: the save file it
// writes, or the refusal with its line and column, byte for byte; and the
// round trip, the save file opened and the table shown with --mode csv,
// which must give back the CSV itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConsoleRun.h"

namespace {

using console::ScratchDirectory;

struct ImportCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    // Written even when the arguments name another path, as in MissingFile and Directory.
    std::string csv;  // the content of in.csv
    std::vector<std::string> arguments;
    std::string output;
    std::string errors;
    int status;
};

// Must stay above kCases, which copies it while globals are initialized in order of definition.
const std::vector<std::string> kImport = {"--csv-import", "in.csv", "T"};

// Positions count from 1 and are those of the offending character or of the start of the field or
// row: in 1,x"y the quote is the fourth character, hence 2:4. A VARCHAR is as long as its column's
// longest cell, but at least 1: the cell a,"b gives 4, and a column whose only cell is empty gives
// 1. Quotes inside a cell are not doubled in the save file.
const ImportCase kCases[] = {
    {"IntegersAndTextWithQuotesAndCommas", "name,legs,note\r\nRex,4,\"a,\"\"b\"\r\nTweety,-2,\r\n", kImport,
     "CREATE TABLE T ( name VARCHAR(6) , legs INTEGER , note VARCHAR(4) ) ;\n"
     "INSERT INTO T VALUES FROM ( \"Rex\" , 4 , \"a,\"b\" ) ;\n"
     "INSERT INTO T VALUES FROM ( \"Tweety\" , -2 , \"\" ) ;\n",
     "", 0},
    // Numbers that would not print back as written, or past 64 bits, are text.
    {"OnlyWholeNumbersAsTheyPrintAreIntegers", "a,b,c,d,e\n007,+1,-0,9223372036854775808,9223372036854775807\n",
     kImport,
     "CREATE TABLE T ( a VARCHAR(3) , b VARCHAR(2) , c VARCHAR(2) , d VARCHAR(19) , e INTEGER ) ;\n"
     "INSERT INTO T VALUES FROM ( \"007\" , \"+1\" , \"-0\" , \"9223372036854775808\" , 9223372036854775807 ) ;\n",
     "", 0},
    {"LengthsCountCharactersAndTheLastLineNeedsNoBreak",
     "caf\xc3\xa9,\xe2\x82\xac\nt\xc3\xa9,\"\"",
     {"--csv-import=in.csv", "Caf\xc3\xa9s"},
     "CREATE TABLE Caf\xc3\xa9s ( caf\xc3\xa9 VARCHAR(2) , \xe2\x82\xac VARCHAR(1) ) ;\n"
     "INSERT INTO Caf\xc3\xa9s VALUES FROM ( \"t\xc3\xa9\" , \"\" ) ;\n",
     "",
     0},
    {"HeaderAloneMakesAnEmptyTable", "a,b\r\n", kImport, "CREATE TABLE T ( a INTEGER , b INTEGER ) ;\n", "", 0},
    {"CellWithABlank", "a,b\n1,\"x y\"\n", kImport, "",
     "dbms: in.csv:2:3: a cell holding white space cannot be written in a statement\n", 2},
    {"CellWithALineBreakInQuotes", "a\n\"x\ny\"\n", kImport, "",
     "dbms: in.csv:2:1: a cell holding white space cannot be written in a statement\n", 2},
    {"ColumnNameThatIsTheListsOwnWord", "a,)\n1,2\n", kImport, "",
     "dbms: in.csv:1:3: the column name ')' cannot be written in a statement: a name is one word, and not \",\" or "
     "\")\"\n",
     2},
    {"EmptyColumnName", "a,,c\n", kImport, "",
     "dbms: in.csv:1:3: the column name '' cannot be written in a statement: a name is one word, and not \",\" or "
     "\")\"\n",
     2},
    {"RowOfTheWrongLength", "a,b\n1,2\n\"3\n\",4,5\n", kImport, "",
     "dbms: in.csv:3:1: a row of 3 fields, where the header has 2\n", 2},
    {"QuoteInsideAField", "a,b\n1,x\"y\n", kImport, "",
     "dbms: in.csv:2:4: a quote inside a field that does not begin with one\n", 2},
    {"TextAfterAClosingQuote", "a\n\"x\"y\n", kImport, "",
     "dbms: in.csv:2:4: text after the closing quote of a field\n", 2},
    {"UnclosedQuote", "a,b\n1,\"x\n\n", kImport, "", "dbms: in.csv:2:3: a quoted field is not closed\n", 2},
    {"EmptyFile", "", kImport, "", "dbms: in.csv:1:1: no header line of column names\n", 2},
    {"TableNameWithABlank",
     "a\n",
     {"--csv-import", "in.csv", "My Table"},
     "",
     "dbms: the table name 'My Table' is not one word\n",
     2},
    {"MissingFile",
     "",
     {"--csv-import", "none.csv", "T"},
     "",
     "dbms: read error: none.csv: No such file or directory\n",
     2},
    {"Directory", "", {"--csv-import", ".", "T"}, "", "dbms: read error: .: Is a directory\n", 2},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ImportCase; otherwise failures would show the struct as raw bytes.
void PrintTo(const ImportCase& c, std::ostream* out) { *out << c.name; }

class CsvImportRun : public ::testing::TestWithParam<ImportCase> {};

TEST_P(CsvImportRun, WritesTheSaveFileOrTheRefusal) {
    const ImportCase& c = GetParam();
    const ScratchDirectory directory;
    directory.write("in.csv", c.csv);
    // Standard input is not read.
    const console::RunResult run = console::runWithInput(directory.path(), "SHOW Food ;\n", c.arguments);
    // Exact equality also proves that the SHOW statement on standard input printed nothing.
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.errors, c.errors);
    // A status means something only after a normal exit, so a run ended by a signal is reported
    // here with its ending.
    EXPECT_TRUE(run.ending.exited) << run.ending;
    EXPECT_EQ(run.ending.status, c.status);
}

// With - as the file name the CSV comes from standard input, so no in.csv is written.
TEST(CsvImport, DashReadsStandardInput) {
    const ScratchDirectory directory;
    const console::RunResult run = console::runWithInput(directory.path(), "a\n1\n", {"--csv-import", "-", "T"});
    EXPECT_EQ(run.output, "CREATE TABLE T ( a INTEGER ) ;\nINSERT INTO T VALUES FROM ( 1 ) ;\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.ending.status, 0);
}

// The generator ends each test's name with its case name, such as EmptyFile, instead of an index.
INSTANTIATE_TEST_SUITE_P(CsvImport, CsvImportRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.name); });

// CSV in the form --mode csv writes: CR LF line ends, quotes only where a
// field needs them, a lone empty field as "".
const char* const kRoundTrips[] = {
    "name,legs,note\r\nRex,4,\"a,\"\"b\"\r\nTweety,-2,\r\n\"\"\"quoted\"\"\",0,caf\xc3\xa9\r\n",
    "only\r\n\"\"\r\nx\r\n",
    "a,b\r\n",
    "n,(,\"x,y\"\r\n9223372036854775807,(,\"\"\"\"\r\n-9223372036854775808,;,)\r\n",
};

class CsvRoundTrip : public ::testing::TestWithParam<const char*> {};

// Chains two runs through one directory: the first run's output becomes the file that the second
// one opens.
TEST_P(CsvRoundTrip, OpenedAndShownAsCsvGivesTheCsvBack) {
    const ScratchDirectory directory;
    directory.write("in.csv", GetParam());
    const console::RunResult import = console::runWithInput(directory.path(), "", {"--csv-import", "in.csv", "T"});
    // Stops here on a refusal, because the second run would then fail only as a consequence.
    ASSERT_EQ(import.ending.status, 0) << import.errors;
    // OPEN t below names this file without its extension.
    directory.write("t.txt", import.output);
    const console::RunResult shown =
        console::runWithInput(directory.path(), "OPEN t ;\nSHOW T ;\n", {"-q", "--mode", "csv"});
    // The CSV must be the whole output, with no prompt or start-up display around it. A mismatch
    // prints the save file, which shows whether the import or the display went wrong.
    EXPECT_EQ(shown.output, GetParam()) << import.output;
    EXPECT_EQ(shown.errors, "");
    EXPECT_EQ(shown.ending.status, 0);
}

INSTANTIATE_TEST_SUITE_P(CsvImport, CsvRoundTrip, ::testing::ValuesIn(kRoundTrips));

}  // namespace
