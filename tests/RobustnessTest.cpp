// Robustness of the console against what people and files really produce:
// huge lines, NUL and non-ASCII bytes, odd line ends, damaged and
// self-replaying save files, saves that cannot be written and standard
// input that is closed at once. Each case runs the real program in a
// fresh directory, with a deadline that turns a hang into a failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ConsoleRun.h"

namespace {

using console::RunResult;
using console::ScratchDirectory;

const std::string kPrompt = "Enter DBMS Commands: ";
const std::string kQuery = "Passing query to dbEngine.\n";
const std::string kNotFound = "FAILURE TO FIND: could not locate a Relation with this name.";

std::string echo(const std::string& command) {
    return "\nPassing the following arguments to dbEngine: \nCommand: " + command + "\n";
}

struct Column {
    std::string name;
    std::string type;
    std::vector<std::string> cells;
};

std::string display(const std::string& table, const std::vector<Column>& columns) {
    std::string text = "--------------------------\n" + table + "\n";
    for (const Column& column : columns) {
        text += "-------------\n" + column.name + "\n" + column.type + "\n\n";
        for (const std::string& cell : column.cells) text += cell + "\n";
        text += "-------------\n";
    }
    return text + "--------------------------\n";
}

const std::vector<Column> kFood = {
    {"Breakfast", "VARCHAR(20)", {"Pancakes", "Waffles", "Biscuits"}},
    {"Lunch", "VARCHAR(20)", {"Turkey Sandwich", "Caesar Salad", "Pizza"}},
    {"Dinner", "VARCHAR(20)", {"Steak", "Shrimp", "Ribs"}},
};

// The cross product of Food and MoarFood shown before the first prompt.
std::string startup() {
    const std::vector<std::string> breakfast = {"Pancakes", "Pancakes", "Waffles", "Waffles", "Biscuits", "Biscuits"};
    const std::vector<std::string> lunch = {"Turkey Sandwich", "Turkey Sandwich", "Caesar Salad",
                                            "Caesar Salad",    "Pizza",           "Pizza"};
    const std::vector<std::string> dinner = {"Steak", "Steak", "Shrimp", "Shrimp", "Ribs", "Ribs"};
    std::vector<std::string> dessert, snack;
    for (int i = 0; i < 3; ++i) {
        dessert.insert(dessert.end(), {"Ice Cream Sundae", "Chocolate Bar"});
        snack.insert(snack.end(), {"Hummus and Carrots", "Potato Chips"});
    }
    return display("TEMP", {{"Breakfast", "VARCHAR(20)", breakfast},
                            {"Lunch", "VARCHAR(20)", lunch},
                            {"Dinner", "VARCHAR(20)", dinner},
                            {"Dessert", "VARCHAR(20)", dessert},
                            {"Midnight Snack", "VARCHAR(20)", snack}});
}

// The whole standard output of a run that answers each statement in turn
// and then meets the end of its input.
std::string session(const std::vector<std::string>& answers) {
    std::string text = startup() + kPrompt;
    for (const std::string& answer : answers) text += answer + kPrompt;
    return text;
}

class Robustness : public ::testing::Test {
protected:
    RunResult run(const std::string& input) { return console::runWithInput(dir.path(), input); }
    void write(const std::string& name, const std::string& content) { dir.write(name, content); }
    std::map<std::string, std::string> files() const { return dir.entries(); }

    // Runs the input and checks the whole output, a clean exit with the
    // status and an empty standard error.
    void expectRun(const std::string& input, const std::string& output, int status = 0) {
        const RunResult result = run(input);
        EXPECT_TRUE(result.ending.exited) << result.ending;
        EXPECT_EQ(result.ending.status, status);
        EXPECT_EQ(result.output, output);
        EXPECT_EQ(result.errors, "");
    }

    ScratchDirectory dir;
};

// ------------------------------------------------------------- huge lines

TEST_F(Robustness, LineOfSeveralMegabytesIsOneStatementAndIsSavedWhole) {
    const std::string name(6 << 20, 'x');
    const std::string query = "R <- " + name + " ;";
    expectRun(query + "\nSAVE big ;\nOPEN big ;\n", session({kQuery, echo("SAVE"), echo("OPEN") + kQuery}));
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"big.txt", query + "\n"}}));
}

TEST_F(Robustness, ValueOfSeveralMegabytesIsStoredAndShown) {
    const std::string value(3 << 20, 'v');
    std::vector<Column> food = kFood;
    for (Column& column : food) column.cells.push_back(value);
    const std::string quoted = "\"" + value + "\"";
    expectRun("INSERT INTO Food VALUES FROM ( " + quoted + " , " + quoted + " , " + quoted + " ) ;\nSHOW Food ;\n",
              session({echo("INSERT"), echo("SHOW") + display("Food", food)}));
}

std::string repeated(const std::string& piece, size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

TEST_F(Robustness, LinesOfAMillionTokens) {
    const size_t million = 1000000;
    // A query, an UPDATE of 250000 assignments and a CREATE TABLE of
    // 500000 columns are each one statement, answered once.
    expectRun("R <- " + repeated("a ", million) + ";\n", session({kQuery}));
    expectRun("UPDATE Food SET ( " + repeated("a = b , ", million / 4) + ") ;\n", session({echo("UPDATE")}));
    expectRun("CREATE TABLE Wide ( " + repeated("c INTEGER ", million / 2) + ") ;\n", session({echo("CREATE")}));
    // A megabyte CREATE TABLE whose key list names its one column name over
    // and over: each listing after the first costs nothing, so it is answered
    // as fast as the others instead of after minutes of marking columns.
    expectRun("CREATE TABLE Keyed ( " + repeated("a INTEGER ", million / 20) + ") PRIMARY KEY ( " +
                  repeated("a ", million / 4) + ") ;\n",
              session({echo("CREATE")}));
    // A million values for Food's three columns: the too-many-values report.
    expectRun("INSERT INTO Food VALUES FROM ( " + repeated("\"v\" ", million) + ") ;\n",
              startup() + kPrompt + echo("INSERT") +
                  "Too many values trying to be inserted. Only insert 3 values.The values should be: "
                  "VARCHAR(20)\nVARCHAR(20)\nVARCHAR(20)\n",
              1);
}

// ------------------------------------------------------------ odd bytes

TEST_F(Robustness, NulAndHighBytesInNamesAndValuesAreKeptAsWritten) {
    const std::string table = std::string("T\0\xc3\xa9", 4);
    const std::string column = std::string("c\xff\0", 3);
    const std::string value = std::string("\0\x80\xfe", 3);
    const std::string create = "CREATE TABLE " + table + " ( " + column + " VARCHAR(5) ) ;";
    const std::string insert = "INSERT INTO " + table + " VALUES FROM ( \"" + value + "\" ) ;";
    expectRun(create + "\n" + insert + "\nSHOW " + table + " ;\nSAVE \xe9t\xe9 ;\n",
              session({echo("CREATE"), echo("INSERT"), echo("SHOW") + display(table, {{column, "VARCHAR(5)", {value}}}),
                       echo("SAVE")}));
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"\xe9t\xe9.txt", create + "\n" + insert + "\n"}}));
}

TEST_F(Robustness, NameWithNulByteCannotBeSavedOrOpened) {
    const std::string name = std::string("a\0b", 3);
    write("a.txt", "R <- x ;\n");
    expectRun("SAVE " + name + " ;\nOPEN " + name + " ;\n",
              session({echo("SAVE") + "Failure to save: could not write " + name + ".txt.\n", echo("OPEN")}));
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"a.txt", "R <- x ;\n"}}));
}

// ------------------------------------------------------------- line ends

TEST_F(Robustness, CarriageReturnBeforeLineFeedIsWhiteSpaceAndStaysInTheLog) {
    expectRun("R <- x ;\r\nSHOW Food ;\r\nSAVE crlf ;\r\n",
              session({kQuery, echo("SHOW") + display("Food", kFood), echo("SAVE")}));
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"crlf.txt", "R <- x ;\r\n"}}));
}

TEST_F(Robustness, LoneCarriageReturnDoesNotEndALine) {
    // One line holding both statements: SHOW gets five tokens. (Its bare
    // "Syntax error!" once made the buffered output copy from a null
    // pointer, which the sanitizer build reports.)
    expectRun("SHOW Food ;\rSHOW MoarFood ;\n", session({echo("SHOW") + "Syntax error!\n" + display("Food", kFood)}));
    expectRun("R <- x ;\r", session({kQuery}));
}

// ------------------------------------------------------ damaged save files

TEST_F(Robustness, SaveFileWithoutFinalLineFeedReplaysItsLastLine) {
    write("s.txt", "R <- x ;\nSHOW Food ;");
    expectRun("OPEN s ;\n", session({echo("OPEN") + kQuery + echo("SHOW") + display("Food", kFood)}));
}

TEST_F(Robustness, EmptySaveFileReplaysNothing) {
    write("empty.txt", "");
    expectRun("OPEN empty ;\nSAVE empty ;\n", session({echo("OPEN"), echo("SAVE")}));
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"empty.txt", ""}}));
}

TEST_F(Robustness, SaveFileOfNulAndHighBytesReplaysWithoutHarm) {
    write("junk.txt", std::string("\0\xff\x80 ;\n", 6));
    expectRun("OPEN junk ;\n", startup() + kPrompt + echo("OPEN") + "Not a valid command or query.\n", 1);
}

TEST_F(Robustness, SaveFileThatOpensItselfIsReplayedOnce) {
    write("loop.txt", "R <- x ;\nOPEN loop ;\nR <- y ;\n");
    expectRun("OPEN loop ;\n", session({echo("OPEN") + kQuery + echo("OPEN") +
                                        "Failure to open: loop.txt is already being replayed.\n" + kQuery}));
}

TEST_F(Robustness, ChainOfAThousandNestedOpensReplaysToTheEnd) {
    const int depth = 1000;
    std::string expected = echo("OPEN");
    for (int i = 0; i < depth; ++i) {
        write("f" + std::to_string(i) + ".txt", "OPEN f" + std::to_string(i + 1) + " ;\n");
        expected += echo("OPEN");
    }
    // The innermost file closes the chain back onto its first file.
    write("f" + std::to_string(depth) + ".txt", "R <- bottom ;\nOPEN f0 ;\n");
    expected += kQuery + echo("OPEN") + "Failure to open: f0.txt is already being replayed.\n";
    expectRun("OPEN f0 ;\nR <- after ;\n", session({expected, kQuery}));
}

// ------------------------------------------------------------ failed save

TEST_F(Robustness, SaveIntoADirectoryFailsAndLeavesEverythingAsItWas) {
    std::filesystem::create_directory(dir.path() / "d.txt");
    write("d.txt/inside", "kept\n");
    write("s.txt", "earlier\n");
    expectRun("R <- x ;\nSAVE d ;\nSAVE s ;\n",
              session({kQuery, echo("SAVE") + "Failure to save: could not write d.txt.\n", echo("SAVE")}));
    EXPECT_EQ(files(),
              (std::map<std::string, std::string>{{"d.txt", ScratchDirectory::kNotAFile}, {"s.txt", "R <- x ;\n"}}));
    // The directory keeps exactly what it held.
    std::vector<std::string> inside;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "d.txt")) {
        inside.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(inside, std::vector<std::string>{"inside"});
}

// ------------------------------------------------------- standard input

TEST_F(Robustness, InputThatEndsAtOnceShowsTheStartupAndEndsCleanly) { expectRun("", session({})); }

// Runs the program with standard input closed (no descriptor 0 at all)
// and its standard output in a file; -1 when it does not end in time.
int runWithoutStandardInput(const std::filesystem::path& outputFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* const argv[] = {const_cast<char*>(DBMS_PROGRAM), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, DBMS_PROGRAM, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    const auto deadline = console::Clock::now() + console::kTimeOut;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (console::Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        ::usleep(2000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Robustness, ClosedStandardInputShowsTheStartupAndEndsCleanly) {
    const std::filesystem::path output = dir.path().parent_path() / (dir.path().filename().string() + ".out");
    EXPECT_EQ(runWithoutStandardInput(output), 0);
    std::ifstream file(output, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    std::filesystem::remove(output);
    EXPECT_EQ(text.str(), session({}));
}

}  // namespace
