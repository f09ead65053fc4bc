// End-to-end tests of the command line beyond the statement language: the
// location report on standard error and --no-locations, a script FILE, the
// statements of -c, --timer and --help. Each case runs the built program
// in a fresh directory and compares its standard output and standard error
// byte for byte, and its exit status.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ConsoleRun.h"
#include "ConsoleTexts.h"

namespace {

using namespace console;

struct CommandLineCase {
    std::string name;
    std::vector<std::string> arguments = {};
    std::map<std::string, std::string> filesBefore = {};
    std::string input = "";
    std::string output = "";
    std::string errors = "";
    int status = 0;
};

void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

const std::string kEnds = kRunEndsHere + "\n";
const std::string kFood = food();
const std::string kShowFood = echo("SHOW") + kFood;

// The start-up display and the prompt before each answer, and once more.
std::string prompted(const std::vector<std::string>& answers) {
    std::string text = kStartup + kPrompt;
    for (const std::string& answer : answers) text += answer + kPrompt;
    return text;
}

const std::vector<CommandLineCase> kLocationCases = {
    // Each message on its line; a line may get several.
    {.name = "StandardInputIsNamedDash",
     .arguments = {"-q"},
     .input = "SHOW Food ;\n\nINSERT INTO Food VALUES FROM Other ;\nSHOW Nope ;\n",
     .output = kFood + kMissingSemicolon + "Syntax error! 3\nSyntax error! 2\n" + kNotFound + kFood,
     .errors = "dbms: -:2: ERROR! missing semicolon\n"
               "dbms: -:3: Syntax error! 3\n"
               "dbms: -:3: Syntax error! 2\n"
               "dbms: -:4: " +
               kNotFound + "\n"},
    // Replayed lines are counted in their own file; after the replay the
    // count of standard input goes on.
    {.name = "ReplayedLinesNameTheirFile",
     .arguments = {"-q"},
     .filesBefore = {{"a.txt", "R <- x ;\nOPEN b ;\nSHOW a ;\n"}, {"b.txt", "\nSHOW b ;\n"}},
     .input = "OPEN a ;\nbogus ;\nSHOW Food ;\n",
     .output = kMissingSemicolon + kNotFound + kFood + kNotFound + kFood + kInvalid,
     .errors = "dbms: b.txt:1: ERROR! missing semicolon\n"
               "dbms: b.txt:2: " +
               kNotFound +
               "\n"
               "dbms: a.txt:3: " +
               kNotFound +
               "\n"
               "dbms: -:2: Not a valid command or query.\n"
               "dbms: -:2: " +
               kEnds,
     .status = 1},
    {.name = "ALineThatEndsTheRunInAReplayedFile",
     .arguments = {"-q"},
     .filesBefore = {{"a.txt", "CREATE TABLE T ( n INTEGER ) ;\nINSERT INTO T VALUES FROM ( \"x\" ) ;\n"}},
     .input = "OPEN a ;\nSHOW T ;\n",
     .output = "Incorrect type matching. Tried to insert string.\nThe values should be: INTEGER\n",
     .errors = "dbms: a.txt:2: Incorrect type matching. Tried to insert string.\ndbms: a.txt:2: " + kEnds,
     .status = 1},
    {.name = "KeepGoingTellsNoEnd",
     .arguments = {"-q", "-k"},
     .input = "bogus ;\nSHOW Food ;\n",
     .output = kInvalid + kFood,
     .errors = "dbms: -:1: Not a valid command or query.\n",
     .status = 1},
    {.name = "ControlBytesAreShownAsQuestionMarks",
     .arguments = {"-q"},
     .input = "OPEN \x1b[2J/x ;\nSAVE \x1b]0;x/y ;\n",
     .output = "Failure to save: could not write \x1b]0;x/y.txt.\n",
     .errors = "dbms: -:2: Failure to save: could not write ?]0;x/y.txt.\n",
     .status = 1},
    {.name = "NoLocationsKeepsStandardErrorClean",
     .arguments = {"-q", "--no-locations"},
     .input = "SHOW Nope ;\nbogus ;\n",
     .output = kNotFound + kFood + kInvalid,
     .status = 1},
};

const std::string kScript = "SHOW MoarFood ;\nSHOW Nope ;\n";

const std::vector<CommandLineCase> kInputCases = {
    // A script gives what the same lines on standard input give, prompts
    // included; the report names the file.
    {.name = "ScriptFileIsReadLikeStandardInput",
     .arguments = {"script.txt"},
     .filesBefore = {{"script.txt", kScript}},
     .input = "SHOW Food ;\n",
     .output = prompted({echo("SHOW") + moarFood(), echo("SHOW") + kNotFound + kFood}),
     .errors = "dbms: script.txt:2: " + kNotFound + "\n"},
    {.name = "DashIsStandardInput",
     .arguments = {"-q", "-"},
     .input = kScript,
     .output = moarFood() + kNotFound + kFood,
     .errors = "dbms: -:2: " + kNotFound + "\n"},
    {.name = "MissingScriptFile",
     .arguments = {"nosuch.txt"},
     .errors = "dbms: cannot read nosuch.txt: No such file or directory\n",
     .status = 2},
    {.name = "ScriptFileThatIsADirectory",
     .arguments = {"-q", "."},
     .errors = "dbms: read error: .: Is a directory\n",
     .status = 2},
    // The people's case: the table and nothing else.
    {.name = "QuietCommandPrintsTheTableAlone", .arguments = {"-q", "-c", "SHOW Food ;"}, .output = kFood},
    // Without -q the statements are the input: start-up display, prompts,
    // echoes. Standard input is not read.
    {.name = "CommandsRunInOrderAsTheInput",
     .arguments = {"-c", "CREATE TABLE T ( n INTEGER ) ;", "--command=INSERT INTO T VALUES FROM ( 7 ) ;", "-c",
                   "SHOW T ;"},
     .input = "SHOW Food ;\n",
     .output = prompted({echo("CREATE"), echo("INSERT"), echo("SHOW") + table("T", {column("n", "INTEGER", {"7"})})})},
    // A statement with line feeds is as many lines; a line that ends the
    // run leaves the statements after it unrun.
    {.name = "CommandLinesAreCountedAndTheRunCanEnd",
     .arguments = {"-q", "-c", "SHOW MoarFood ;\nSHOW Nope ;", "-c", "bogus ;", "-c", "SHOW Food ;"},
     .output = moarFood() + kNotFound + kFood + kInvalid,
     .errors = "dbms: -c:2: " + kNotFound + "\ndbms: -c:3: Not a valid command or query.\ndbms: -c:3: " + kEnds,
     .status = 1},
    {.name = "CommandAndFileDoNotGoTogether",
     .arguments = {"-c", "SHOW Food ;", "script.txt"},
     .errors = "dbms: -c and FILE do not go together\n",
     .status = 2},
    {.name = "OnlyOneFile",
     .arguments = {"a.txt", "b.txt"},
     .errors = "dbms: unexpected argument b.txt\n",
     .status = 2},
    {.name = "CommandNeedsAStatement",
     .arguments = {"-c"},
     .errors = "dbms: option -c needs a STATEMENT\n",
     .status = 2},
};

std::string caseName(const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; }

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

// A wrong command line is followed by the usage: only its first line is
// compared here.
std::string withoutUsage(const std::string& errors) {
    const size_t usage = errors.find("dbms is a console relational database");
    return usage == std::string::npos ? errors : errors.substr(0, usage);
}

TEST_P(CommandLine, PrintsAndEndsExactly) {
    const CommandLineCase& c = GetParam();
    ScratchDirectory dir;
    for (const auto& [name, content] : c.filesBefore) dir.write(name, content);
    const RunResult run = runWithInput(dir.path(), c.input, c.arguments);
    ASSERT_TRUE(run.ending.exited) << run.ending;
    EXPECT_EQ(run.ending.status, c.status);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(withoutUsage(run.errors), c.errors);
}

INSTANTIATE_TEST_SUITE_P(Locations, CommandLine, testing::ValuesIn(kLocationCases), caseName);
INSTANTIATE_TEST_SUITE_P(Input, CommandLine, testing::ValuesIn(kInputCases), caseName);

// The script file gives the same standard output as the same lines piped
// in, and the same save file.
TEST(Script, GivesWhatStandardInputGives) {
    const std::string lines = "CREATE TABLE T ( n INTEGER ) ;\nINSERT INTO T VALUES FROM ( 1 ) ;\nSHOW T ;\nSAVE s ;\n";
    ScratchDirectory piped;
    ScratchDirectory scripted;
    scripted.write("in.txt", lines);
    const RunResult fromInput = runWithInput(piped.path(), lines);
    const RunResult fromFile = runWithInput(scripted.path(), "", std::vector<std::string>{"in.txt"});
    EXPECT_EQ(fromFile.output, fromInput.output);
    EXPECT_EQ(fromFile.ending.status, 0) << fromFile.ending;
    EXPECT_EQ(scripted.entries().at("s.txt"), piped.entries().at("s.txt"));
}

// One time line for each line of the input, replays timed as one; standard
// output as without the option.
TEST(Timer, ReportsEachStatementsWallAndCpuTime) {
    ScratchDirectory dir;
    dir.write("a.txt", "SHOW Food ;\nSHOW MoarFood ;\n");
    const std::string input = "SHOW Food ;\nOPEN a ;\n\n";
    const RunResult timed = runWithInput(dir.path(), input, std::vector<std::string>{"--timer", "--no-locations"});
    const RunResult plain = runWithInput(dir.path(), input);
    EXPECT_EQ(timed.output, plain.output);
    const std::regex line(R"(Time: wall [0-9]+\.[0-9]{3} ms, CPU [0-9]+\.[0-9]{3} ms)");
    std::istringstream errors(timed.errors);
    size_t count = 0;
    for (std::string text; std::getline(errors, text); ++count) EXPECT_TRUE(std::regex_match(text, line)) << text;
    EXPECT_EQ(count, 3U) << timed.errors;
}

// The recovery file is for runs at a terminal: piped input that ends the
// run after unsaved work writes nothing to the state directory.
TEST(Recovery, NotAtATerminalNothingIsWritten) {
    ScratchDirectory dir;
    ScratchDirectory home;
    const std::string state = home.path().string();
    const RunResult run =
        runWithInput(dir.path(), "CREATE TABLE T ( n INTEGER ) ;\nbogus ;\n", Launch{.inChild = [&state] {
                         ::setenv("HOME", state.c_str(), 1);
                         ::setenv("XDG_STATE_HOME", state.c_str(), 1);
                         ::unsetenv("DBMS_HISTORY");
                     }});
    EXPECT_EQ(run.ending.status, 1) << run.ending;
    EXPECT_TRUE(home.entries().empty());
    EXPECT_TRUE(dir.entries().empty());
    EXPECT_EQ(run.errors.find("recover"), std::string::npos) << run.errors;
}

// The help is grouped, names the environment and the manual, and gives an
// example that runs as it stands.
TEST(Help, GroupsTheOptionsAndPointsToTheManual) {
    ScratchDirectory dir;
    const RunResult help = runWithInput(dir.path(), "", std::vector<std::string>{"--help"});
    EXPECT_EQ(help.ending.status, 0) << help.ending;
    EXPECT_EQ(help.errors, "");
    for (const char* part : {"Usage:\n  dbms [OPTION]... [FILE]\n", "General options:\n", "Output options:\n",
                             "Standard error:\n", "Environment:\n", "  DBMS_HISTORY ", "  XDG_STATE_HOME ", "  EDITRC ",
                             "Example:\n", "See dbms(1)", "--no-locations", "--timer", "--command=STATEMENT"}) {
        EXPECT_NE(help.output.find(part), std::string::npos) << part;
    }
    const std::string example = "  dbms -q -c 'CREATE TABLE Pets ( name VARCHAR(10) ) ;' -c 'SHOW Pets ;'\n";
    EXPECT_NE(help.output.find(example), std::string::npos);
    const RunResult run = runWithInput(
        dir.path(), "",
        std::vector<std::string>{"-q", "-c", "CREATE TABLE Pets ( name VARCHAR(10) ) ;", "-c", "SHOW Pets ;"});
    EXPECT_EQ(run.output, table("Pets", {column("name", "VARCHAR(10)")}));
    EXPECT_EQ(run.ending.status, 0) << run.ending;
}

}  // namespace
