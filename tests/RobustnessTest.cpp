// Robustness of the console against what people and files really produce,
// where the input is built by code: huge lines and values, lines of a
// million tokens, a chain of a thousand nested replays, a save onto a
// directory and a standard input that is closed at once. Each case runs the
// real program in a fresh directory, with a deadline that turns a hang into
// a failure. (Odd bytes, odd line ends and damaged save files are rows of
// the console table in ConsoleTest.cpp.)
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
#include "ConsoleTexts.h"

namespace {

using console::RunResult;
using console::ScratchDirectory;
using namespace console;  // the console's texts: prompt, echoes, displays

// The whole standard output of a run that answers each statement in turn
// and then meets the end of its input.
std::string session(const std::vector<std::string>& answers) {
    std::string text = kStartup + kPrompt;
    for (const std::string& answer : answers) text += answer + kPrompt;
    return text;
}

class Robustness : public ::testing::Test {
protected:
    RunResult run(const std::string& input) { return console::runWithInput(dir.path(), input); }
    void write(const std::string& name, const std::string& content) { dir.write(name, content); }
    std::map<std::string, std::string> files() const { return dir.entries(); }

    // Runs the input and checks the whole output, a clean exit with the
    // status and a standard error that only tells where the messages of
    // the output came from.
    void expectRun(const std::string& input, const std::string& output, int status = 0) {
        const RunResult result = run(input);
        EXPECT_TRUE(result.ending.exited) << result.ending;
        EXPECT_EQ(result.ending.status, status);
        EXPECT_EQ(result.output, output);
        EXPECT_TRUE(onlyLocationsOf(result.output, result.errors)) << result.errors;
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
    const std::string quoted = "\"" + value + "\"";
    expectRun("INSERT INTO Food VALUES FROM ( " + quoted + " , " + quoted + " , " + quoted + " ) ;\nSHOW Food ;\n",
              session({echo("INSERT"), echo("SHOW") + food({{value, value, value}})}));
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
              kStartup + kPrompt + echo("INSERT") +
                  "Too many values trying to be inserted. Only insert 3 values.The values should be: "
                  "VARCHAR(20)\nVARCHAR(20)\nVARCHAR(20)\n",
              1);
}

// ------------------------------------------------------- nested replays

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
    expectRun("OPEN f0 ;\nR <- after ;\n", session({expected, kQuery}), 1);
}

// ------------------------------------------------------------ failed save

TEST_F(Robustness, SaveIntoADirectoryFailsAndLeavesEverythingAsItWas) {
    std::filesystem::create_directory(dir.path() / "d.txt");
    write("d.txt/inside", "kept\n");
    write("s.txt", "earlier\n");
    expectRun("R <- x ;\nSAVE d ;\nSAVE s ;\n",
              session({kQuery, echo("SAVE") + "Failure to save: could not write d.txt.\n", echo("SAVE")}), 1);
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

// Runs the program with standard input closed (no descriptor 0 at all)
// and its standard output and error in files; -1 when it does not end in
// time.
int runWithoutStandardInput(const std::filesystem::path& outputFile, const std::filesystem::path& errorFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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

std::string takeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    std::filesystem::remove(path);
    return text.str();
}

// A closed standard input cannot be read: no end of input, but a read error.
TEST_F(Robustness, ClosedStandardInputShowsTheStartupAndIsAReadError) {
    const std::filesystem::path output = dir.path().parent_path() / (dir.path().filename().string() + ".out");
    const std::filesystem::path errors = dir.path().parent_path() / (dir.path().filename().string() + ".err");
    EXPECT_EQ(runWithoutStandardInput(output, errors), 2);
    EXPECT_EQ(takeFile(output), session({}));
    EXPECT_EQ(takeFile(errors), "dbms: read error: standard input: Bad file descriptor\n");
}

}  // namespace
