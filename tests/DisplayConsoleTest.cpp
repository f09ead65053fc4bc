// End-to-end tests of --mode and --threads: each case runs the built program on its
// input and compares its standard output and standard error byte for byte
// and its exit status. Standard output is a pipe here, so --max-rows never
// cuts a box short (the terminal's limit is in PtyTest).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConsoleRun.h"

namespace {

using console::ScratchDirectory;

// The second name holds both a comma and a quote. Csv mode must therefore wrap the cell in quotes
// and double the inner one, giving "a,""b", while box and markdown print a,"b as it stands. Cases
// that use this script share its rows, so a changed row means changing each of their expected
// outputs.
constexpr const char* kPets =
    "CREATE TABLE Pets ( name VARCHAR(10) , legs INTEGER ) PRIMARY KEY ( name ) ;\n"
    "INSERT INTO Pets VALUES FROM ( \"Rex\" , 4 ) ;\n"
    "INSERT INTO Pets VALUES FROM ( \"a,\"b\" , 10 ) ;\n"
    "SHOW Pets ;\n";

// A cell holding an escape byte, a C1 control, a stray byte, a pipe and
// a character of two bytes.
constexpr const char* kOddCells =
    "CREATE TABLE Odd ( t VARCHAR(9) ) ;\n"
    "INSERT INTO Odd VALUES FROM ( \"\x1b[2J\xc2\x9b\xff|\xc3\xa9*\" ) ;\n"
    "CREATE TABLE Nothing ( ) ;\n"
    "CREATE TABLE Empty ( e INTEGER ) ;\n"
    "SHOW Odd ;\nSHOW Nothing ;\nSHOW Empty ;\n";

// What the program prints by itself when started in box mode without -q: three rows of meals, each
// paired with two of dessert and snack, give the 6 rows. It is a std::string so that a case can
// append the prompt with +, and it must stay above kCases, because objects of one source file are
// initialized in the order they are defined.
const std::string kProductBox =
    "TEMP\n"
    "+-------------+-----------------+-------------+------------------+--------------------+\n"
    "| Breakfast   | Lunch           | Dinner      | Dessert          | Midnight Snack     |\n"
    "| VARCHAR(20) | VARCHAR(20)     | VARCHAR(20) | VARCHAR(20)      | VARCHAR(20)        |\n"
    "+=============+=================+=============+==================+====================+\n"
    "| Pancakes    | Turkey Sandwich | Steak       | Ice Cream Sundae | Hummus and Carrots |\n"
    "| Pancakes    | Turkey Sandwich | Steak       | Chocolate Bar    | Potato Chips       |\n"
    "| Waffles     | Caesar Salad    | Shrimp      | Ice Cream Sundae | Hummus and Carrots |\n"
    "| Waffles     | Caesar Salad    | Shrimp      | Chocolate Bar    | Potato Chips       |\n"
    "| Biscuits    | Pizza           | Ribs        | Ice Cream Sundae | Hummus and Carrots |\n"
    "| Biscuits    | Pizza           | Ribs        | Chocolate Bar    | Potato Chips       |\n"
    "+-------------+-----------------+-------------+------------------+--------------------+\n"
    "(6 rows)\n";

// One run of the program and what it must give. The table below fills the fields by position, so a
// field moved or inserted here shifts the meaning of every entry.
struct DisplayCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> arguments;
    // Empty for a run whose input ends at once. With a valid command line the program still shows
    // its startup output and one prompt.
    std::string input;
    std::string output;
    // The whole of standard error, except when status is 2: then it is only the beginning, since
    // the usage text after it is not compared.
    std::string errors;
    int status;
};

// Widths in the expected boxes count terminal columns, not bytes. In City the widest cell is
// VARCHAR(9) with 10 columns; the two wide characters are 6 bytes but 4 columns, so 6 spaces of
// padding follow them, then the one before the pipe. In Odd each byte shown in hex takes 4
// columns: 4 + 3 + 12 + 3 = 22, and the border has 24 dashes.
const DisplayCase kCases[] = {
    // Wide characters take two columns of the terminal, so the lines of a
    // box stay straight around them.
    {"BoxPadsWideCharactersByTheColumnsTheyTake",
     {"-q", "--mode", "box"},
     "CREATE TABLE City ( name VARCHAR(9) ) ;\n"
     "INSERT INTO City VALUES FROM ( \"\xe5\x8c\x97\xe4\xba\xac\" ) ;\n"
     "INSERT INTO City VALUES FROM ( \"Oslo\" ) ;\nSHOW City ;\n",
     "City\n"
     "+------------+\n"
     "| name       |\n"
     "| VARCHAR(9) |\n"
     "+============+\n"
     "| \xe5\x8c\x97\xe4\xba\xac       |\n"
     "| Oslo       |\n"
     "+------------+\n"
     "(2 rows)\n",
     "",
     0},
    {"BoxShowsTheStartupProductBeforeThePrompt", {"--mode", "box"}, "", kProductBox + "Enter DBMS Commands: ", "", 0},
    {"ColumnsIsTheDisplayWithoutTheOption",
     {"--mode=columns", "-q"},
     "SHOW MoarFood ;\n",
     "--------------------------\nMoarFood\n-------------\nDessert\nVARCHAR(20)\n\nIce Cream Sundae\nChocolate Bar\n"
     "-------------\n-------------\nMidnight Snack\nVARCHAR(20)\n\nHummus and Carrots\nPotato Chips\n-------------\n"
     "--------------------------\n",
     "",
     0},
    {"BoxOfShow",
     {"-q", "--mode", "box"},
     kPets,
     "Pets\n"
     "+-------------+---------+\n"
     "| name        | legs    |\n"
     "| VARCHAR(10) | INTEGER |\n"
     "+=============+=========+\n"
     "| Rex         | 4       |\n"
     "| a,\"b        | 10      |\n"
     "+-------------+---------+\n"
     "(2 rows)\n",
     "",
     0},
    {"BoxShowsControlBytesAndStrayBytesInHex",
     {"-q", "--mode", "box"},
     kOddCells,
     "Odd\n"
     "+------------------------+\n"
     "| t                      |\n"
     "| VARCHAR(9)             |\n"
     "+========================+\n"
     "| \\x1B[2J\\xC2\\x9B\\xFF|\xc3\xa9* |\n"
     "+------------------------+\n"
     "(1 row)\n"
     "Nothing\n(no columns)\n"
     "Empty\n"
     "+---------+\n"
     "| e       |\n"
     "| INTEGER |\n"
     "+=========+\n"
     "(0 rows)\n",
     "",
     0},
    {"BoxOfAQueryResultAndMaxRowsAwayFromATerminal",
     {"-q", "-e", "--mode", "box", "--max-rows", "1"},
     std::string(kPets) + "Legs <- project ( legs ) Pets ;\n",
     "Pets\n"
     "+-------------+---------+\n"
     "| name        | legs    |\n"
     "| VARCHAR(10) | INTEGER |\n"
     "+=============+=========+\n"
     "| Rex         | 4       |\n"
     "| a,\"b        | 10      |\n"
     "+-------------+---------+\n"
     "(2 rows)\n"
     "Legs\n"
     "+---------+\n"
     "| legs    |\n"
     "| INTEGER |\n"
     "+=========+\n"
     "| 4       |\n"
     "| 10      |\n"
     "+---------+\n"
     "(2 rows)\n",
     "",
     0},
    {"CsvQuotesWhatNeedsQuotesAndEndsLinesWithCrLf",
     {"-q", "--mode", "csv"},
     kPets,
     "name,legs\r\nRex,4\r\n\"a,\"\"b\",10\r\n",
     "",
     0},
    {"CsvWritesBytesAsTheyAreAndAnEmptyTableAsItsHeader",
     {"-q", "--mode", "csv"},
     kOddCells,
     "t\r\n\x1b[2J\xc2\x9b\xff|\xc3\xa9*\r\ne\r\n",
     "",
     0},
    {"CsvOfTheStartupProduct",
     {"--mode=csv"},
     "EXIT ;\n",
     "Breakfast,Lunch,Dinner,Dessert,Midnight Snack\r\n"
     "Pancakes,Turkey Sandwich,Steak,Ice Cream Sundae,Hummus and Carrots\r\n"
     "Pancakes,Turkey Sandwich,Steak,Chocolate Bar,Potato Chips\r\n"
     "Waffles,Caesar Salad,Shrimp,Ice Cream Sundae,Hummus and Carrots\r\n"
     "Waffles,Caesar Salad,Shrimp,Chocolate Bar,Potato Chips\r\n"
     "Biscuits,Pizza,Ribs,Ice Cream Sundae,Hummus and Carrots\r\n"
     "Biscuits,Pizza,Ribs,Chocolate Bar,Potato Chips\r\n"
     "Enter DBMS Commands: \nPassing the following arguments to dbEngine: \nCommand: EXIT\n",
     "",
     0},
    {"MarkdownEscapesMarkup",
     {"-q", "--mode", "markdown"},
     kOddCells,
     "Odd\n\n"
     "| t                             |\n"
     "| ----------------------------- |\n"
     "| \\\\x1B\\[2J\\\\xC2\\\\x9B\\\\xFF\\|\xc3\xa9\\* |\n\n"
     "Nothing\n\n"
     "Empty\n\n"
     "| e   |\n"
     "| --- |\n\n",
     "",
     0},
    {"MarkdownOfShow",
     {"-q", "--mode", "markdown"},
     kPets,
     "Pets\n\n| name | legs |\n| ---- | ---- |\n| Rex  | 4    |\n| a,\"b | 10   |\n\n",
     "",
     0},
    {"UnknownModeIsAWrongCommandLine",
     {"--mode", "grid"},
     "",
     "",
     "dbms: unknown display mode grid (columns, box, csv or markdown)\n",
     2},
    {"MaxRowsNeedsACount", {"--max-rows", "-1"}, "", "", "dbms: option --max-rows needs a number, not -1\n", 2},
    {"ThreadsAreAtLeastOne", {"--threads", "0"}, "", "", "dbms: option --threads needs a number from 1, not 0\n", 2},
    {"ThreadsAreNotNegative", {"--threads", "-1"}, "", "", "dbms: option --threads needs a number from 1, not -1\n", 2},
    {"ThreadsAreANumber", {"--threads=x"}, "", "", "dbms: option --threads needs a number from 1, not x\n", 2},
    {"ThreadsAreNotEmpty", {"--threads", ""}, "", "", "dbms: option --threads needs a number from 1, not \n", 2},
    {"ThreadsNeedACount", {"--threads"}, "", "", "dbms: option --threads needs a number\n", 2},
};

// GoogleTest finds this by the parameter's type when it prints a case, so it must stay in the
// namespace of DisplayCase. Without it a failure would dump the struct's raw bytes.
void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.name; }

// Holds no state of its own: each case makes its directory and run inside the test body, so cases
// can run alone or in any order.
class DisplayRun : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayRun, ShowsTheTablesInTheMode) {
    const DisplayCase& c = GetParam();
    const ScratchDirectory directory;
    // Input comes before the arguments here, the reverse of their order in DisplayCase.
    const console::RunResult run = console::runWithInput(directory.path(), c.input, c.arguments);
    EXPECT_EQ(run.output, c.output);
    // A wrong command line is followed by the usage text.
    EXPECT_EQ(run.errors.substr(0, c.errors.size()), c.errors);
    // With no errors expected, the comparison of beginnings above compares "" with "" and passes
    // whatever was printed. This exact one is what catches an unexpected message in a run that
    // should succeed.
    if (c.status != 2) {
        EXPECT_EQ(run.errors, c.errors);
    }
    // Checked apart from the status, which means something only for a program that exited by
    // itself.
    EXPECT_TRUE(run.ending.exited) << run.ending;
    EXPECT_EQ(run.ending.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Display, DisplayRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DisplayCase>& info) {
                             // Gives names such as
                             // Display/DisplayRun.ShowsTheTablesInTheMode/BoxOfShow, which a test
                             // filter can pick, in place of the case's index.
                             return std::string(info.param.name);
                         });

// A script whose tables reach some hundred thousand rows (a product of two
// tables typed in), selected, projected, united, subtracted and shown.
std::string largeTablesScript() {
    std::string script = "CREATE TABLE R ( a INTEGER , b VARCHAR(20) ) ;\n";
    // The UPDATE below finds R's last row by a == 399, so a change to this count must change that
    // number too. With S's 300 rows the product P has 400 * 300 = 120000.
    for (int i = 0; i < 400; ++i) {
        // Only 37 different texts, x0 to x36, so that a condition on b keeps many rows: x3 stands
        // in the 11 rows where a is 3, 40, up to 373, and so in 3300 rows of P.
        script += "INSERT INTO R VALUES FROM ( " + std::to_string(i) + " , \"x" + std::to_string(i % 37) + "\" ) ;\n";
    }
    script += "CREATE TABLE S ( c INTEGER , d VARCHAR(20) ) ;\n";
    for (int i = 0; i < 300; ++i) {
        // The two-byte character makes these cells' bytes and columns differ, and the pipe is one
        // that markdown has to escape, so both rules are at work in the large tables.
        script += "INSERT INTO S VALUES FROM ( " + std::to_string(i * 7 % 301) + " , \"y\xc3\xa9|" +
                  std::to_string(i % 11) + "\" ) ;\n";
    }
    // One cell of R's text shows wider than its bytes, in the last rows of
    // P alone: the columns' widths must come from every chunk of rows.
    return script +
           "UPDATE R SET ( b = \"w\xc3\xa9\" ) WHERE ( a == 399 ) ;\n"
           "P <- R * S ;\n"
           "Q <- select ( a > 100 && c < 250 ) P ;\n"
           "Q2 <- project ( b , c , a ) P ;\n"
           "U <- Q + P ;\n"
           "D <- P - Q ;\n"
           "UPDATE P SET ( b = \"z\" ) WHERE ( c == 5 ) ;\n"
           "SHOW select ( b == \"x3\" || d == \"y2\" || b == \"z\" ) P ;\n";
}

// The output of four threads is that of one, in every display mode.
TEST(Threads, GiveTheOutputOfOneThread) {
    const ScratchDirectory directory;
    // Built once, so that all eight runs, two for each mode, read the same input.
    const std::string script = largeTablesScript();
    for (const char* mode : {"columns", "box", "csv", "markdown"}) {
        // The run on one thread is the reference; nothing but the thread count may differ between
        // the two argument lists.
        const console::RunResult one =
            console::runWithInput(directory.path(), script, {"-q", "-e", "--mode", mode, "--threads", "1"});
        const console::RunResult four =
            console::runWithInput(directory.path(), script, {"-q", "-e", "--mode", mode, "--threads", "4"});
        // More than 1 MiB, 1048576 bytes: two outputs that were empty or cut short alike would
        // otherwise pass as equal.
        EXPECT_GT(one.output.size(), size_t{1} << 20) << mode;
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both outputs, each over a
        // megabyte, when they differ.
        EXPECT_TRUE(four.output == one.output) << mode;
        EXPECT_EQ(four.errors, one.errors) << mode;
        // Together with the line above, this requires both runs to leave standard error empty.
        EXPECT_EQ(one.errors, "") << mode;
        EXPECT_EQ(four.ending.status, 0) << four.ending;
    }
}

}  // namespace
