// PtyTest: drives the dbms program at a real pseudo-terminal, as a person
// at the console would: typing lines, recalling one with the up arrow, in
// the same run and in the next through the history file, completing words
// with Tab and abandoning a line with Ctrl-C. Every wait has a deadline, so
// a program that hangs fails the test. Each program gets a scratch home
// directory of its own, so that no test reads or writes the real history.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ConsoleRun.h"
#include "ConsoleTexts.h"

namespace {

using console::kNotFound;
using console::kPrompt;
using console::ScratchDirectory;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kTimeOut = 20s;
constexpr const char* kUpArrow = "\x1b[A";

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Environment variables set for the program, after the ones that choose
// the history file and the editor settings are removed.
using Environment = std::vector<std::pair<std::string, std::string>>;

// The program running at the other end of a pseudo-terminal, which starts
// in line mode with echo, with up to two command-line options.
class TerminalProgram {
public:
    TerminalProgram(const std::filesystem::path& workingDirectory, const Environment& environment,
                    const char* option = nullptr, const char* secondOption = nullptr) {
        winsize size{};
        size.ws_row = 40;
        size.ws_col = 120;
        pid = ::forkpty(&terminal, nullptr, nullptr, &size);
        if (pid == 0) {
            if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
            ::setenv("TERM", "xterm", 1);
            for (const char* name : {"DBMS_HISTORY", "XDG_STATE_HOME", "EDITRC"}) ::unsetenv(name);
            for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
            // Without an option, the option's place ends the list.
            ::execl(DBMS_PROGRAM, DBMS_PROGRAM, option, secondOption, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~TerminalProgram() {
        if (running()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (terminal >= 0) ::close(terminal);
    }
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    bool started() const { return pid > 0; }

    // Types the keys once the line editor has the terminal. The prompt shows
    // an instant before it switches the terminal out of line mode, and the
    // terminal would take control keys such as Ctrl-D typed in that instant
    // for itself.
    void type(const std::string& keys) {
        waitForLineEditor();
        press(keys);
    }

    // Types the keys at once, as while a statement runs: Ctrl-C then
    // reaches the terminal in line mode, which turns it into SIGINT.
    void press(const std::string& keys) {
        for (size_t done = 0; done < keys.size();) {
            const ssize_t written = ::write(terminal, keys.data() + done, keys.size() - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return;
            done += static_cast<size_t>(written);
        }
    }

    // Waits until the text appears in the output after everything already
    // waited for; false when the deadline passes first.
    bool waitFor(const std::string& text) {
        const auto deadline = Clock::now() + kTimeOut;
        for (;;) {
            const size_t at = output.find(text, seen);
            if (at != std::string::npos) {
                seen = at + text.size();
                return true;
            }
            if (!readMore(deadline)) return false;
        }
    }

    // Runs a line and waits for its echo and for the prompt after it; the
    // statement's output in between is kept as `lastRun`.
    bool run(const std::string& keys, const std::string& command) {
        type(keys + "\r");
        // The terminal turns each line feed of the output into "\r\n".
        if (!waitFor("Command: " + command + "\r\n")) return false;
        const size_t start = seen;
        if (!waitFor(kPrompt)) return false;
        lastRun = output.substr(start, seen - kPrompt.size() - start);
        return true;
    }

    // Ends input with Ctrl-D on an empty line; the exit status, or -1.
    int finish() {
        type("\x04");
        return exitStatus();
    }

    // Sends the signal once the line editor waits for input; the exit
    // status, or -1.
    int endWith(int signal) {
        waitForLineEditor();
        ::kill(pid, signal);
        return exitStatus();
    }

    const std::string& everything() const { return output; }
    std::string lastRun;

    // Waits for the program to end; its exit status, or -1.
    int exitStatus() {
        const auto deadline = Clock::now() + kTimeOut;
        while (running()) {
            if (!readMore(deadline) && Clock::now() >= deadline) return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void signal(int number) const { ::kill(pid, number); }

    // Types the keys once the line editor has given the terminal back in
    // line mode, as it does while it runs the line read: Ctrl-C is then
    // turned into SIGINT by the terminal.
    void pressDuringStatement(const std::string& keys) {
        waitForLineMode();
        press(keys);
    }

    // Sends the signal once the line read is being run; the exit status, or -1.
    int endDuringStatement(int number) {
        waitForLineMode();
        signal(number);
        return exitStatus();
    }

    // Waits for the program to end; the signal that ended it, or 0.
    int endingSignal() {
        const auto deadline = Clock::now() + kTimeOut;
        while (running() && Clock::now() < deadline) readMore(std::min(deadline, Clock::now() + 10ms));
        return exited && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

    // The terminal's settings as the program left them.
    tcflag_t localModes() const {
        termios mode{};
        ::tcgetattr(terminal, &mode);
        return mode.c_lflag;
    }

private:
    void waitForLineEditor() {
        const auto deadline = Clock::now() + kTimeOut;
        termios mode{};
        while (::tcgetattr(terminal, &mode) == 0 && (mode.c_lflag & ICANON) != 0 && Clock::now() < deadline) {
            readMore(std::min(deadline, Clock::now() + 10ms));
        }
    }

    void waitForLineMode() {
        const auto deadline = Clock::now() + kTimeOut;
        termios mode{};
        while (::tcgetattr(terminal, &mode) == 0 && (mode.c_lflag & ICANON) == 0 && Clock::now() < deadline) {
            readMore(std::min(deadline, Clock::now() + 10ms));
        }
    }

    bool running() {
        if (exited) return false;
        if (::waitpid(pid, &status, WNOHANG) == pid) exited = true;
        return !exited;
    }

    bool readMore(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) return false;
        pollfd request{terminal, POLLIN, 0};
        const int ready = ::poll(&request, 1, static_cast<int>(std::min<long>(left.count(), 100)));
        if (ready <= 0) return ready == 0 || errno == EINTR;
        char chunk[4096];
        const ssize_t count = ::read(terminal, chunk, sizeof chunk);
        if (count > 0) {
            output.append(chunk, static_cast<size_t>(count));
            return true;
        }
        if (count < 0 && errno == EINTR) return true;
        // The program has closed the terminal: nothing more will come.
        ::usleep(10000);
        return Clock::now() < deadline && running();
    }

    pid_t pid = -1;
    int terminal = -1;
    int status = 0;
    bool exited = false;
    std::string output;
    size_t seen = 0;
};

class PtyTest : public ::testing::Test {
protected:
    explicit PtyTest(const char* option = nullptr, const char* secondOption = nullptr)
        : program(directory.path(), {{"HOME", home.path().string()}}, option, secondOption) {}

    void SetUp() override {
#ifndef DBMS_LINE_EDITING
        GTEST_SKIP() << "dbms was built without libedit";
#endif
        ASSERT_TRUE(program.started()) << "no pseudo-terminal";
        ASSERT_TRUE(program.waitFor(kPrompt)) << program.everything();
    }

    ScratchDirectory directory;
    ScratchDirectory home;
    TerminalProgram program;
};

// The program started with --evaluate.
class PtyEvaluateTest : public PtyTest {
protected:
    PtyEvaluateTest() : PtyTest("--evaluate") {}
};

// The program started with --quiet.
class PtyQuietTest : public PtyTest {
protected:
    PtyQuietTest() : PtyTest("--quiet") {}
};

constexpr const char* kInsert = R"(INSERT INTO Food VALUES FROM ( "Toast" , "Soup" , "Stew" ) ;)";

// ------------------------------------------------------- box at a terminal

// The program with --mode=box and the given --max-rows, if any, and a
// table T of the numbers 0 to 44, replayed from a file.
class BoxAtTheTerminal : public PtyTest {
protected:
    explicit BoxAtTheTerminal(const char* maxRows = nullptr) : PtyTest("--mode=box", maxRows) {}

    void SetUp() override {
        PtyTest::SetUp();
        if (IsSkipped()) return;
        std::ofstream file(directory.path() / "rows.txt");
        file << "CREATE TABLE T ( n INTEGER ) ;\n";
        for (int n = 0; n < 45; ++n) file << "INSERT INTO T VALUES FROM ( " << n << " ) ;\n";
        file.close();
        ASSERT_TRUE(program.run("OPEN rows ;", "OPEN")) << program.everything();
        ASSERT_TRUE(program.run("SHOW T ;", "SHOW")) << program.everything();
    }

    // The lines of the box that show a row.
    size_t rowLines() const { return occurrences(program.lastRun, "\r\n| ") - 2; }
};

TEST_F(BoxAtTheTerminal, ShowsFortyRowsAndSaysHowManyAreLeftOut) {
    EXPECT_EQ(rowLines(), 40U) << program.lastRun;
    EXPECT_NE(program.lastRun.find("| 39 "), std::string::npos) << program.lastRun;
    EXPECT_EQ(program.lastRun.find("| 40 "), std::string::npos) << program.lastRun;
    EXPECT_NE(program.lastRun.find("\r\n(45 rows, 5 of them not shown: --max-rows 0 shows all)\r\n"), std::string::npos)
        << program.lastRun;
    EXPECT_EQ(program.finish(), 0);
}

class BoxAtTheTerminalWithMaxRows : public BoxAtTheTerminal, public ::testing::WithParamInterface<const char*> {
protected:
    BoxAtTheTerminalWithMaxRows() : BoxAtTheTerminal(GetParam()) {}
};

TEST_P(BoxAtTheTerminalWithMaxRows, ShowsThatManyRows) {
    const bool all = std::string(GetParam()) == "--max-rows=0";
    EXPECT_EQ(rowLines(), all ? 45U : 2U) << program.lastRun;
    EXPECT_NE(program.lastRun.find(all ? "\r\n(45 rows)\r\n"
                                       : "\r\n(45 rows, 43 of them not shown: --max-rows 0 shows all)\r\n"),
              std::string::npos)
        << program.lastRun;
    EXPECT_EQ(program.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pty, BoxAtTheTerminalWithMaxRows, ::testing::Values("--max-rows=0", "--max-rows=2"),
                         [](const auto& info) { return std::string(info.param).substr(11) + "Rows"; });

TEST_F(PtyTest, UpArrowRecallsTheLineAndRunsItAgain) {
    ASSERT_TRUE(program.run(kInsert, "INSERT")) << program.everything();
    ASSERT_TRUE(program.run(kUpArrow, "INSERT")) << program.everything();
    ASSERT_TRUE(program.run("SHOW Food ;", "SHOW")) << program.everything();
    EXPECT_EQ(occurrences(program.lastRun, "Toast"), 2u) << program.lastRun;
    ASSERT_TRUE(program.run("SAVE session ;", "SAVE")) << program.everything();
    EXPECT_EQ(program.finish(), 0) << program.everything();

    // The recalled line reached statement entry byte for byte, and the
    // history file is not in the working directory.
    EXPECT_EQ(readFile(directory.path() / "session.txt"), std::string(kInsert) + "\n" + kInsert + "\n");
    EXPECT_EQ(directory.entries().size(), 1U);
    EXPECT_TRUE(directory.entries().contains("session.txt"));
}

TEST_F(PtyTest, TabCompletesKeywordsTableColumnAndSaveFileNames) {
    std::ofstream(directory.path() / "replayme.txt") << "CREATE TABLE Zed ( z INTEGER ) ;\n";
    ASSERT_TRUE(program.run("OPEN repl\t;", "OPEN")) << program.everything();
    EXPECT_NE(program.lastRun.find("Command: CREATE"), std::string::npos) << program.lastRun;
    ASSERT_TRUE(program.run("SH\tZ\t;", "SHOW")) << program.everything();
    EXPECT_NE(program.lastRun.find("Zed"), std::string::npos) << program.lastRun;
    ASSERT_TRUE(program.run("INS\tIN\tMoar\tVAL\tFR\t( \"Tea\" , \"Cake\" ) ;", "INSERT")) << program.everything();
    ASSERT_TRUE(program.run("UPDATE Fo\tSET ( Lu\t= Soup , Din\t= Fish ) WHERE ( Brea\t= Toast ) ;", "UPDATE"))
        << program.everything();
    ASSERT_TRUE(program.run("DEL\tFR\tMoar\tWH\t( Dess\t= x ) ;", "DELETE")) << program.everything();

    // An ambiguous prefix lists the choices and keeps what they share.
    program.type("S\t");
    ASSERT_TRUE(program.waitFor("SAVE  SHOW")) << program.everything();
    ASSERT_TRUE(program.run("AVE done ;", "SAVE")) << program.everything();
    EXPECT_EQ(program.finish(), 0) << program.everything();

    EXPECT_EQ(readFile(directory.path() / "done.txt"),
              "CREATE TABLE Zed ( z INTEGER ) ;\n"
              "INSERT INTO MoarFood VALUES FROM ( \"Tea\" , \"Cake\" ) ;\n"
              "UPDATE Food SET ( Lunch = Soup , Dinner = Fish ) WHERE ( Breakfast = Toast ) ;\n"
              "DELETE FROM MoarFood WHERE ( Dessert = x ) ;\n");
    EXPECT_EQ(occurrences(program.everything(), kNotFound), 0u) << program.everything();
}

TEST_F(PtyTest, CtrlCAbandonsTheLineAndKeepsTheCatalogue) {
    ASSERT_TRUE(program.run("CREATE TABLE Kept ( k INTEGER ) ;", "CREATE")) << program.everything();
    program.type("SHOW Fo");
    ASSERT_TRUE(program.waitFor("SHOW Fo")) << program.everything();
    program.type("\x03");
    ASSERT_TRUE(program.waitFor(kPrompt)) << program.everything();
    ASSERT_TRUE(program.run("SHOW Kept ;", "SHOW")) << program.everything();
    ASSERT_TRUE(program.run("SAVE log ;", "SAVE")) << program.everything();
    EXPECT_EQ(program.finish(), 0) << program.everything();

    EXPECT_EQ(occurrences(program.everything(), "Command: SHOW"), 1u) << "the abandoned line never ran";
    EXPECT_EQ(occurrences(program.everything(), kNotFound), 0u) << program.everything();
    EXPECT_EQ(readFile(directory.path() / "log.txt"), "CREATE TABLE Kept ( k INTEGER ) ;\n");
}

// At a terminal --quiet keeps the line editor's prompt, where the user
// types, and leaves out the start-up display and the echoes.
TEST_F(PtyQuietTest, KeepsThePromptAndDropsTheDisplayAndEchoes) {
    EXPECT_EQ(program.everything().find("TEMP"), std::string::npos) << program.everything();
    program.type("SHOW Food ;\r");
    ASSERT_TRUE(program.waitFor("Biscuits\r\n")) << program.everything();
    ASSERT_TRUE(program.waitFor(kPrompt)) << program.everything();
    EXPECT_EQ(program.finish(), 0) << program.everything();
    EXPECT_EQ(program.everything().find("Passing the following arguments"), std::string::npos) << program.everything();
    EXPECT_EQ(occurrences(program.everything(), kPrompt), 2U) << program.everything();
}

TEST_F(PtyTest, OpenCompletesADirectoryThenTheSaveFileInIt) {
    std::filesystem::create_directory(directory.path() / "sub");
    std::ofstream(directory.path() / "sub" / "inner.txt") << "CREATE TABLE Deep ( d INTEGER ) ;\n";
    // No blank follows the directory, so the file name goes on at once
    // (the editor writes only what the completion added).
    program.type("OPEN su\t");
    ASSERT_TRUE(program.waitFor("b/")) << program.everything();
    ASSERT_TRUE(program.run("in\t;", "OPEN")) << program.everything();
    EXPECT_NE(program.lastRun.find("Command: CREATE"), std::string::npos) << program.lastRun;
    ASSERT_TRUE(program.run("SAVE done ;", "SAVE")) << program.everything();
    EXPECT_EQ(program.finish(), 0) << program.everything();
    EXPECT_EQ(readFile(directory.path() / "done.txt"), "CREATE TABLE Deep ( d INTEGER ) ;\n");
}

// ---------------------------------------------------------- history file

mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Runs in a working directory and a home directory of their own; each
// test starts its programs itself, one run after the other.
class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef DBMS_LINE_EDITING
        GTEST_SKIP() << "dbms was built without libedit";
#endif
    }

    // Starts the program with HOME set, and more variables, and waits for
    // its first prompt.
    std::unique_ptr<TerminalProgram> start(Environment more = {}) {
        more.emplace_back("HOME", home.path().string());
        auto program = std::make_unique<TerminalProgram>(directory.path(), more);
        EXPECT_TRUE(program->started()) << "no pseudo-terminal";
        EXPECT_TRUE(program->waitFor(kPrompt)) << program->everything();
        return program;
    }

    ScratchDirectory directory;
    ScratchDirectory home;
};

struct HistoryPlace {
    const char* name;
    Environment environment;  // with "~" for the home directory
    std::string file;         // below the home directory
};

class HistoryPlaceTest : public HistoryTest, public ::testing::WithParamInterface<HistoryPlace> {
protected:
    Environment environment() const {
        Environment set = GetParam().environment;
        for (auto& [name, value] : set) {
            if (value.starts_with("~")) value = home.path().string() + value.substr(1);
        }
        return set;
    }
};

void PrintTo(const HistoryPlace& place, std::ostream* out) { *out << place.name; }

const HistoryPlace kHistoryPlaces[] = {
    {"HomeStateDirectory", {}, ".local/state/dbms/history"},
    {"XdgStateHome", {{"XDG_STATE_HOME", "~/state"}}, "state/dbms/history"},
    {"DbmsHistory", {{"DBMS_HISTORY", "~/kept/lines"}, {"XDG_STATE_HOME", "~/state"}}, "kept/lines"},
};

TEST_P(HistoryPlaceTest, UpRecallsTheLinesOfTheRunBefore) {
    {
        const auto first = start(environment());
        ASSERT_TRUE(first->run("SHOW Food ;", "SHOW")) << first->everything();
        ASSERT_TRUE(first->run(kInsert, "INSERT")) << first->everything();
        ASSERT_TRUE(first->run(kInsert, "INSERT")) << first->everything();
        EXPECT_EQ(first->finish(), 0) << first->everything();
    }
    const std::filesystem::path file = home.path() / GetParam().file;
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(permissionsOf(file), 0600U);
    // The directories made for it are for their owner only.
    for (auto parent = file.parent_path(); parent != home.path(); parent = parent.parent_path()) {
        EXPECT_EQ(permissionsOf(parent), 0700U) << parent;
    }
    // A line the same as the one before is kept once: a header and two lines.
    EXPECT_EQ(occurrences(readFile(file), "\n"), 3U) << readFile(file);

    const auto second = start(environment());
    ASSERT_TRUE(second->run(kUpArrow, "INSERT")) << second->everything();
    // Up twice from a fresh line: past the INSERT of this run, and the
    // INSERT of the last run kept once, to the SHOW.
    ASSERT_TRUE(second->run(std::string(kUpArrow) + kUpArrow, "SHOW")) << second->everything();
    ASSERT_TRUE(second->run("SAVE again ;", "SAVE")) << second->everything();
    EXPECT_EQ(second->finish(), 0) << second->everything();
    EXPECT_EQ(readFile(directory.path() / "again.txt"), std::string(kInsert) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Pty, HistoryPlaceTest, ::testing::ValuesIn(kHistoryPlaces),
                         [](const ::testing::TestParamInfo<HistoryPlace>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(HistoryTest, EmptyDbmsHistoryKeepsNoHistory) {
    {
        const auto first = start({{"DBMS_HISTORY", ""}});
        ASSERT_TRUE(first->run(kInsert, "INSERT")) << first->everything();
        EXPECT_EQ(first->finish(), 0) << first->everything();
    }
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
    const auto second = start({{"DBMS_HISTORY", ""}});
    // Up finds nothing, so the line stays empty and nothing runs.
    second->type(std::string(kUpArrow) + "\r");
    ASSERT_TRUE(second->waitFor(kPrompt)) << second->everything();
    ASSERT_TRUE(second->run("SHOW Food ;", "SHOW")) << second->everything();
    EXPECT_EQ(occurrences(second->everything(), "Command: "), 1U) << second->everything();
    EXPECT_EQ(second->finish(), 0) << second->everything();
}

TEST_F(HistoryTest, EndSignalSavesTheHistory) {
    const std::filesystem::path file = home.path() / "lines";
    {
        const auto first = start({{"DBMS_HISTORY", file.string()}});
        ASSERT_TRUE(first->run(kInsert, "INSERT")) << first->everything();
        first->type("SHOW Fo");
        ASSERT_TRUE(first->waitFor("SHOW Fo")) << first->everything();
        EXPECT_EQ(first->endWith(SIGTERM), 128 + SIGTERM) << first->everything();
    }
    // The line being typed was neither run nor kept, and no temporary
    // file is left beside the history file: only the recovery file of the
    // INSERT the signal would have lost.
    EXPECT_EQ(occurrences(readFile(file), "\n"), 2U) << readFile(file);
    EXPECT_EQ(home.entries().size(), 2U);
    EXPECT_EQ(readFile(home.path() / "recover.txt"), std::string(kInsert) + "\n");
    const auto second = start({{"DBMS_HISTORY", file.string()}});
    ASSERT_TRUE(second->run(kUpArrow, "INSERT")) << second->everything();
    EXPECT_EQ(second->finish(), 0) << second->everything();
}

// A history file of earlier runs, as libedit writes it: a header line,
// then one line each, with blanks escaped.
std::string historyFileOf(const std::vector<std::string>& lines) {
    std::string text = "_HiStOrY_V2_\n";
    for (const std::string& line : lines) {
        for (const char c : line) text += c == ' ' ? std::string("\\040") : std::string(1, c);
        text += '\n';
    }
    return text;
}

const std::string kOldHistory = historyFileOf({"SHOW Old ;"});

// Gives the file at `path` (or, with `link`, the link itself) to user
// nobody, after writing a history file there unless it is a link; false
// when that cannot be done (not root, no such user).
bool makeOthers(const std::filesystem::path& path, bool link) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) return false;
    if (!link) {
        std::ofstream(path) << kOldHistory;
        std::filesystem::permissions(path, std::filesystem::perms(0644));
    }
    return ::lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
}

struct UnusableFile {
    const char* name;
    // Makes the file's surroundings in the home directory; gives its path.
    std::filesystem::path (*make)(const std::filesystem::path& home);
    const char* warning;
};

void PrintTo(const UnusableFile& file, std::ostream* out) { *out << file.name; }

const UnusableFile kUnusableFiles[] = {
    {"OnAPathThroughAFile",
     [](const std::filesystem::path& home) {
         std::ofstream(home / "plain") << "x";
         return home / "plain" / "history";
     },
     "dbms: cannot read the history file "},
    {"ADirectory", [](const std::filesystem::path& home) { return home; }, "dbms: cannot read the history file "},
    {"NotAHistoryFile",
     [](const std::filesystem::path& home) {
         std::ofstream(home / "notes") << "some notes\n";
         return home / "notes";
     },
     "dbms: cannot read the history file "},
    {"ALinkIntoAMissingDirectory",
     [](const std::filesystem::path& home) {
         std::filesystem::create_symlink(home / "missing" / "history", home / "history");
         return home / "history";
     },
     "dbms: cannot write the history file "},
    {"ADanglingLink",
     [](const std::filesystem::path& home) {
         std::filesystem::create_symlink(home / "nowhere", home / "history");
         return home / "history";
     },
     "dbms: cannot write the history file "},
    {"ALinkToAnotherUsersFile",
     [](const std::filesystem::path& home) {
         const std::filesystem::path file = home / "history";
         if (!makeOthers(home / "theirs", false)) return std::filesystem::path();
         std::filesystem::create_symlink(home / "theirs", file);
         return file;
     },
     "dbms: cannot use the history file "},
    {"AnotherUsersFile",
     [](const std::filesystem::path& home) {
         const std::filesystem::path file = home / "theirs";
         return makeOthers(file, false) ? file : std::filesystem::path();
     },
     "dbms: cannot use the history file "},
    {"AnotherUsersLinkToOwnFile",
     [](const std::filesystem::path& home) {
         std::ofstream(home / "mine") << kOldHistory;
         std::filesystem::permissions(home / "mine",
                                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
         const std::filesystem::path link = home / "history";
         std::filesystem::create_symlink(home / "mine", link);
         return makeOthers(link, true) ? link : std::filesystem::path();
     },
     "dbms: cannot use the history file "},
};

class UnusableHistoryTest : public HistoryTest, public ::testing::WithParamInterface<UnusableFile> {};

TEST_P(UnusableHistoryTest, GivesOneWarningAndANormalRun) {
    const std::filesystem::path file = GetParam().make(home.path());
    if (file.empty()) GTEST_SKIP() << "giving a file to user nobody needs root";
    const std::string before = std::filesystem::is_regular_file(file) ? readFile(file) : "";
    const mode_t modeBefore = permissionsOf(file);
    const auto homeBefore = home.entries();
    const auto program = start({{"DBMS_HISTORY", file.string()}});
    ASSERT_TRUE(program->run(kInsert, "INSERT")) << program->everything();
    ASSERT_TRUE(program->run(kUpArrow, "INSERT")) << program->everything();
    ASSERT_TRUE(program->run("SAVE kept ;", "SAVE")) << program->everything();
    EXPECT_EQ(program->finish(), 0) << program->everything();
    EXPECT_EQ(occurrences(program->everything(), "dbms: cannot"), 1U) << program->everything();
    EXPECT_EQ(occurrences(program->everything(), GetParam().warning), 1U) << program->everything();
    EXPECT_EQ(readFile(directory.path() / "kept.txt"), std::string(kInsert) + "\n" + kInsert + "\n");
    // A file that could not be read is left as it was, and nothing is
    // made beside it or where a link points.
    if (std::filesystem::is_regular_file(file)) {
        EXPECT_EQ(readFile(file), before);
    }
    EXPECT_EQ(permissionsOf(file), modeBefore);
    EXPECT_EQ(home.entries(), homeBefore);
}

INSTANTIATE_TEST_SUITE_P(Pty, UnusableHistoryTest, ::testing::ValuesIn(kUnusableFiles),
                         [](const ::testing::TestParamInfo<UnusableFile>& info) {
                             return std::string(info.param.name);
                         });

// Runs the lines in the program, then ends it with Ctrl-D; the exit status.
int runAndFinish(TerminalProgram& program, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (!program.run(line, line.substr(0, line.find(' ')))) return -1;
    }
    return program.finish();
}

TEST_F(HistoryTest, ALinkOfTheUserToTheirOwnFileIsFollowed) {
    std::filesystem::create_directory(home.path() / "kept");
    const std::filesystem::path file = home.path() / "kept" / "lines";
    std::ofstream(file) << kOldHistory;
    std::filesystem::create_symlink(file, home.path() / "link");
    const auto program = start({{"DBMS_HISTORY", (home.path() / "link").string()}});
    EXPECT_EQ(runAndFinish(*program, {"SHOW New ;"}), 0) << program->everything();
    EXPECT_EQ(occurrences(program->everything(), "dbms: cannot"), 0U) << program->everything();
    EXPECT_TRUE(std::filesystem::is_symlink(home.path() / "link"));
    EXPECT_EQ(readFile(file), historyFileOf({"SHOW Old ;", "SHOW New ;"}));
    EXPECT_EQ(permissionsOf(file), 0600U);
    EXPECT_EQ(std::filesystem::directory_iterator(home.path() / "kept")->path(), file) << "nothing beside it";
}

// Another run's lines, saved while this one ran, are kept before this
// run's own: the file is read again just before it is written.
TEST_F(HistoryTest, TheFileIsReadAgainBeforeItIsWritten) {
    const Environment environment = {{"DBMS_HISTORY", (home.path() / "lines").string()}};
    const auto first = start(environment);
    const auto second = start(environment);
    ASSERT_TRUE(first->run("SHOW First ;", "SHOW")) << first->everything();
    EXPECT_EQ(runAndFinish(*second, {"SHOW Second ;"}), 0) << second->everything();
    EXPECT_EQ(first->finish(), 0) << first->everything();
    EXPECT_EQ(readFile(home.path() / "lines"), historyFileOf({"SHOW Second ;", "SHOW First ;"}));
}

// Runs that end at the same moment each add all their lines.
TEST_F(HistoryTest, RunsEndingTogetherLoseNoLine) {
    constexpr int kRuns = 8;
    constexpr int kLinesEach = 5;
    const Environment environment = {{"DBMS_HISTORY", (home.path() / "lines").string()}};
    std::vector<std::unique_ptr<TerminalProgram>> programs;
    for (int run = 0; run < kRuns; ++run) {
        programs.push_back(start(environment));
        for (int line = 0; line < kLinesEach; ++line) {
            const std::string text = "SHOW R" + std::to_string(run) + "L" + std::to_string(line) + " ;";
            ASSERT_TRUE(programs.back()->run(text, "SHOW")) << programs.back()->everything();
        }
    }
    for (const auto& program : programs) program->type("\x04");
    for (const auto& program : programs) EXPECT_EQ(program->exitStatus(), 0) << program->everything();
    const std::string kept = readFile(home.path() / "lines");
    EXPECT_EQ(occurrences(kept, "\n"), 1U + kRuns * kLinesEach) << kept;
    for (int run = 0; run < kRuns; ++run) {
        for (int line = 0; line < kLinesEach; ++line) {
            const std::string stored = "SHOW\\040R" + std::to_string(run) + "L" + std::to_string(line) + "\\040;\n";
            EXPECT_EQ(occurrences(kept, stored), 1U) << stored << kept;
        }
    }
    EXPECT_EQ(home.entries().size(), 1U) << "nothing beside the history file";
}

// The file keeps the last 1,000 lines, and lines of blanks are not kept.
TEST_F(HistoryTest, KeepsTheLastThousandLinesAndNoBlankOnes) {
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) lines.push_back("SHOW T" + std::to_string(i) + " ;");
    const std::filesystem::path file = home.path() / "lines";
    std::ofstream(file) << historyFileOf(lines);
    const auto program = start({{"DBMS_HISTORY", file.string()}});
    program->type("\r");
    ASSERT_TRUE(program->waitFor(kPrompt)) << program->everything();
    program->type("   \r");
    ASSERT_TRUE(program->waitFor(kPrompt)) << program->everything();
    EXPECT_EQ(runAndFinish(*program, {"SHOW New ;"}), 0) << program->everything();
    lines.erase(lines.begin());
    lines.emplace_back("SHOW New ;");
    EXPECT_EQ(readFile(file), historyFileOf(lines));
}

// Leaves a tmpfs of 64 KiB mounted on the directory while it lives.
class SmallDisk {
public:
    explicit SmallDisk(const std::filesystem::path& directory) : directory(directory) {
        std::filesystem::create_directory(directory);
        mounted = ::mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=64k") == 0;
        if (!mounted) failure = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted) ::umount2(directory.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Fills what space is left with the file.
    void fill(const std::filesystem::path& file) const {
        std::ofstream filler(file, std::ios::binary);
        const std::string page(4096, 'f');
        while (filler.write(page.data(), static_cast<std::streamsize>(page.size())) && filler.flush()) {
        }
    }

    bool mounted = false;
    std::string failure;

private:
    std::filesystem::path directory;
};

TEST_F(HistoryTest, AFullDiskLeavesTheOldFileWhole) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    const SmallDisk disk(home.path() / "disk");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.failure;
    // Two pages less a few bytes, so that one more line needs a third.
    const std::filesystem::path file = home.path() / "disk" / "history";
    const std::string old = historyFileOf({std::string(2 * 4096 - 18, 'x')});
    std::ofstream(file) << old;
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    disk.fill(home.path() / "disk" / "filler");

    const auto program = start({{"DBMS_HISTORY", file.string()}});
    EXPECT_EQ(runAndFinish(*program, {"SHOW Food ;"}), 0) << program->everything();
    EXPECT_EQ(occurrences(program->everything(), "dbms: cannot"), 1U) << program->everything();
    EXPECT_EQ(occurrences(program->everything(),
                          "dbms: cannot write the history file " + file.string() + ": No space left on device"),
              1U)
        << program->everything();
    EXPECT_EQ(readFile(file), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path() / "disk"), {}), 2)
        << "no temporary file left";
}

// ------------------------------------------------------- recovery file

// The history and recovery files in a state directory of the scratch home.
class RecoveryTest : public HistoryTest {
protected:
    std::unique_ptr<TerminalProgram> startInState() { return start({{"XDG_STATE_HOME", state().string()}}); }
    std::filesystem::path state() const { return home.path() / "state"; }
    std::filesystem::path recovery() const { return state() / "dbms" / "recover.txt"; }
    std::string reopen() const {
        return "OPEN " + std::filesystem::canonical(state() / "dbms").string() + "/recover ;";
    }
};

// The typo that ends the run loses nothing: the lines since the last SAVE
// are in the recovery file, less the typo, and the next run says so and
// rebuilds the tables from it.
TEST_F(RecoveryTest, ALineThatEndsTheRunLeavesARecoveryFile) {
    {
        const auto first = startInState();
        ASSERT_TRUE(first->run("SAVE mywork ;", "SAVE")) << first->everything();
        ASSERT_TRUE(first->run(kInsert, "INSERT")) << first->everything();
        first->type("SHWO Food ;\r");
        EXPECT_EQ(first->exitStatus(), 1) << first->everything();
        EXPECT_NE(first->everything().find("dbms: the tables of this run can be rebuilt with: " + reopen()),
                  std::string::npos)
            << first->everything();
    }
    EXPECT_EQ(readFile(recovery()), std::string(kInsert) + "\n");
    EXPECT_EQ(permissionsOf(recovery()), 0600U);
    EXPECT_EQ(permissionsOf(state() / "dbms"), 0700U);

    const auto second = startInState();
    EXPECT_EQ(occurrences(second->everything(),
                          "dbms: an earlier run left a recovery file; its tables can be rebuilt "
                          "with: " +
                              reopen()),
              1U)
        << second->everything();
    ASSERT_TRUE(second->run(reopen(), "OPEN")) << second->everything();
    ASSERT_TRUE(second->run("SHOW Food ;", "SHOW")) << second->everything();
    EXPECT_NE(second->lastRun.find("Toast"), std::string::npos) << second->lastRun;
    EXPECT_EQ(second->finish(), 0) << second->everything();
}

// Nothing to lose, nothing written: no line since the last SAVE but the
// one that ended the run, or a run that ends well.
TEST_F(RecoveryTest, NothingIsWrittenWhenNothingWouldBeLost) {
    {
        const auto first = startInState();
        ASSERT_TRUE(first->run(kInsert, "INSERT")) << first->everything();
        ASSERT_TRUE(first->run("SAVE mywork ;", "SAVE")) << first->everything();
        ASSERT_TRUE(first->run("SHOW Food ;", "SHOW")) << first->everything();
        first->type("bogus ;\r");
        EXPECT_EQ(first->exitStatus(), 1) << first->everything();
        EXPECT_EQ(first->everything().find("recover"), std::string::npos) << first->everything();
    }
    const auto second = startInState();
    EXPECT_EQ(runAndFinish(*second, {kInsert}), 0) << second->everything();
    EXPECT_FALSE(std::filesystem::exists(recovery()));
}

// A signal that ends the run keeps its last line, which ran to its end.
TEST_F(RecoveryTest, ASignalKeepsEveryLine) {
    const auto program = startInState();
    ASSERT_TRUE(program->run("CREATE TABLE Pets ( name VARCHAR(10) ) ;", "CREATE")) << program->everything();
    ASSERT_TRUE(program->run("CLOSE Food ;", "CLOSE")) << program->everything();
    ASSERT_TRUE(program->run(kInsert, "INSERT")) << program->everything();
    EXPECT_EQ(program->endWith(SIGHUP), 128 + SIGHUP) << program->everything();
    EXPECT_NE(program->everything().find("dbms: the tables of this run can be rebuilt with: " + reopen()),
              std::string::npos)
        << program->everything();
    // As SAVE writes it: CLOSE lines are left out.
    EXPECT_EQ(readFile(recovery()), "CREATE TABLE Pets ( name VARCHAR(10) ) ;\n" + std::string(kInsert) + "\n");
}

TEST_F(PtyEvaluateTest, TabCompletesAQuerysOperatorsTablesAndColumns) {
    program.type("R <- sel\t( Lun\t= \"Pizza\" ) Fo\t;\r");
    ASSERT_TRUE(program.waitFor("Passing query to dbEngine.\r\n")) << program.everything();
    ASSERT_TRUE(program.waitFor("Biscuits\r\n")) << program.everything();
    ASSERT_TRUE(program.waitFor(kPrompt)) << program.everything();
    ASSERT_TRUE(program.run("SAVE q ;", "SAVE")) << program.everything();
    EXPECT_EQ(program.finish(), 0) << program.everything();
    EXPECT_EQ(readFile(directory.path() / "q.txt"), "R <- select ( Lunch = \"Pizza\" ) Food ;\n");
}

// A signal that ends the program while the line editor has the terminal in
// raw mode leaves it in line mode with echo, as the program found it. The
// hang-up and the termination end the run itself (status 128 plus the
// signal, after the history is saved); a quit ends the process at once.
class SignalAtTheTerminal : public PtyTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalAtTheTerminal, LeavesTheTerminalAsItWasFound) {
    program.type("SHOW Fo");
    ASSERT_TRUE(program.waitFor("SHOW Fo")) << program.everything();
    ASSERT_EQ(program.localModes() & (ICANON | ECHO), 0U) << "the line editor has the terminal";
    const int signal = GetParam();
    if (signal == SIGQUIT) {
        program.signal(signal);
        EXPECT_EQ(program.endingSignal(), signal);
    } else {
        EXPECT_EQ(program.endWith(signal), 128 + signal) << program.everything();
    }
    EXPECT_EQ(program.localModes() & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtTheTerminal, ::testing::Values(SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// --------------------------------------------------- stopping a statement

// OR-ed comparisons that never hold but the last, `last`: each costs a pass
// over the rows, so that a statement over many rows runs for minutes
// unless it is stopped.
std::string slowCondition(size_t parts, const std::string& last) {
    std::string condition;
    for (size_t i = 1; i < parts; ++i) condition += "n = -1 OR ";
    return condition + last;
}

// A query over a product of 200^4 = 1.6 billion rows.
const std::string kLongQuery = "R <- select ( " + slowCondition(30, "n = -2") + " ) ( A * A * A * A ) ;";
constexpr const char* kQueryEcho = "Passing query to dbEngine.";

// The program with --evaluate, the table A of 200 numbers from a replayed
// file, and B <- A * A, its 40,000 rows.
class StopAtTheTerminal : public PtyEvaluateTest {
protected:
    void SetUp() override {
        PtyEvaluateTest::SetUp();
        if (IsSkipped()) return;
        std::ofstream file(directory.path() / "rows.txt");
        file << "CREATE TABLE A ( n INTEGER ) ;\n";
        for (int n = 0; n < 200; ++n) file << "INSERT INTO A VALUES FROM ( " << n << " ) ;\n";
        file.close();
        ASSERT_TRUE(program.run("OPEN rows ;", "OPEN")) << program.everything();
        ASSERT_TRUE(query("B <- A * A ;")) << program.everything();
    }

    // Runs a query and waits for the prompt after it.
    bool query(const std::string& line) {
        program.type(line + "\r");
        return program.waitFor(kQueryEcho) && program.waitFor(kPrompt);
    }

    // Types the statement and presses Ctrl-C while it runs, once its output
    // `shown` (if any) has appeared; true when "Interrupted." and a fresh
    // prompt follow. (Output waits in the console's buffer while a short
    // text of it is all there is.)
    bool interrupt(const std::string& line, const std::string& shown = {}) {
        program.type(line + "\r");
        if (!shown.empty() && !program.waitFor(shown)) return false;
        program.pressDuringStatement("\x03");
        return program.waitFor("\r\nInterrupted.\r\n" + std::string(kPrompt));
    }

    // The catalogue's tables A and B as SHOW shows them.
    std::string shownTables() {
        std::string shown;
        for (const char* table : {"A", "B"}) {
            if (!program.run(std::string("SHOW ") + table + " ;", "SHOW")) return "no prompt";
            shown += program.lastRun;
        }
        return shown;
    }

    // What a SAVE writes now, and what it wrote after the set-up alone.
    std::string saved() {
        if (!program.run("SAVE log ;", "SAVE")) return "no prompt";
        return readFile(directory.path() / "log.txt");
    }
    std::string savedSetUp() const { return readFile(directory.path() / "rows.txt") + "B <- A * A ;\n"; }
};

TEST_F(StopAtTheTerminal, CtrlCStopsALongQueryWhichStoresNothing) {
    ASSERT_TRUE(interrupt(kLongQuery)) << program.everything();
    ASSERT_TRUE(program.run("SHOW R ;", "SHOW")) << program.everything();
    EXPECT_NE(program.lastRun.find(kNotFound), std::string::npos) << "no result stored: " << program.lastRun;
    // The next statement runs as usual, and the stopped line is not saved.
    ASSERT_TRUE(query("S <- select ( n = 7 ) A ;")) << program.everything();
    EXPECT_NE(program.everything().find("S\r\n-------------\r\nn\r\nINTEGER\r\n\r\n7\r\n"), std::string::npos);
    EXPECT_EQ(saved(), savedSetUp() + "S <- select ( n = 7 ) A ;\n");
    EXPECT_EQ(program.finish(), 0) << program.everything();
}

// UPDATE and DELETE over B's 40,000 rows with a condition of 300,000 parts,
// replayed from a file: Ctrl-C stops the replay and changes no row.
class StopAChange : public StopAtTheTerminal, public ::testing::WithParamInterface<std::string> {};

TEST_P(StopAChange, CtrlCLeavesEveryRow) {
    const std::string before = shownTables();
    std::ofstream(directory.path() / "change.txt") << GetParam() << slowCondition(300000, "n = 7") << " ) ;\n";
    ASSERT_TRUE(interrupt("OPEN change ;")) << program.everything();
    EXPECT_EQ(shownTables(), before);
    EXPECT_EQ(saved(), savedSetUp());
    EXPECT_EQ(program.finish(), 0) << program.everything();
}

INSTANTIATE_TEST_SUITE_P(Changes, StopAChange,
                         ::testing::Values("UPDATE B SET ( n = 999 ) WHERE ( ", "DELETE FROM B WHERE ( "),
                         [](const auto& info) { return info.param.substr(0, info.param.find(' ')); });

// Work of more than about two seconds shows what it is, how far it has got
// and for how long on a line of standard error, which is cleared when the
// work ends.
TEST_F(StopAtTheTerminal, LongWorkShowsAProgressLineThatClearsItself) {
    program.type(kLongQuery + "\r");
    ASSERT_TRUE(program.waitFor("\r\x1b[Kdbms: R <-: about ")) << program.everything().substr(0, 2000);
    ASSERT_TRUE(program.waitFor(" rows of work, 2 s")) << program.everything().substr(0, 2000);
    program.pressDuringStatement("\x03");
    ASSERT_TRUE(program.waitFor("Interrupted.\r\n" + std::string(kPrompt))) << program.everything();
    const std::string& all = program.everything();
    const size_t cleared = all.rfind("\r\x1b[K");
    ASSERT_NE(cleared, std::string::npos);
    EXPECT_EQ(all.find("dbms: R <-", cleared), std::string::npos) << "nothing drawn after the clearing";
    EXPECT_LT(cleared, all.rfind("Interrupted."));
    EXPECT_EQ(program.finish(), 0) << program.everything();
}

TEST_F(StopAtTheTerminal, CtrlCStopsTheDisplayOfAHugeResult) {
    // 1.6 billion rows to show: only a stop ends the display in time.
    ASSERT_TRUE(interrupt("R <- A * A * A * A ;", "R\r\n-------------\r\nn\r\nINTEGER\r\n\r\n0\r\n0\r\n"))
        << program.everything().substr(0, 2000);
    ASSERT_TRUE(program.run("SHOW R ;", "SHOW")) << program.everything().substr(0, 2000);
    EXPECT_NE(program.lastRun.find(kNotFound), std::string::npos) << "no result stored";
    EXPECT_EQ(saved(), savedSetUp());
    EXPECT_EQ(program.finish(), 0);
}

// SIGTERM or SIGHUP during a long statement stops it and ends the run with
// the status 128 plus the signal, the history saved.
class EndSignalDuringAStatement : public StopAtTheTerminal, public ::testing::WithParamInterface<int> {};

TEST_P(EndSignalDuringAStatement, EndsTheRunAndSavesTheHistory) {
    program.type(kLongQuery + "\r");
    const int signal = GetParam();
    EXPECT_EQ(program.endDuringStatement(signal), 128 + signal) << program.everything();
    EXPECT_EQ(program.everything().find("Interrupted."), std::string::npos);
    const std::string history = readFile(home.path() / ".local/state/dbms/history");
    EXPECT_NE(history.find("select"), std::string::npos) << history;
    EXPECT_EQ(program.localModes() & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalDuringAStatement, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
