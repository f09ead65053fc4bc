// PtyTest: drives the dbms program at a real pseudo-terminal, as a person
// at the console would: typing lines, recalling one with the up arrow,
// completing words with Tab and abandoning a line with Ctrl-C. Every wait
// has a deadline, so a program that hangs fails the test.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ConsoleRun.h"

namespace {

using console::ScratchDirectory;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kTimeOut = 20s;
constexpr const char* kPrompt = "Enter DBMS Commands: ";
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

// The program running at the other end of a pseudo-terminal, which starts
// in line mode with echo.
class TerminalProgram {
public:
    explicit TerminalProgram(const std::filesystem::path& workingDirectory) {
        winsize size{};
        size.ws_row = 40;
        size.ws_col = 120;
        pid = ::forkpty(&terminal, nullptr, nullptr, &size);
        if (pid == 0) {
            if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
            ::setenv("TERM", "xterm", 1);
            ::execl(DBMS_PROGRAM, DBMS_PROGRAM, static_cast<char*>(nullptr));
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
        lastRun = output.substr(start, seen - std::string(kPrompt).size() - start);
        return true;
    }

    // Ends input with Ctrl-D on an empty line; the exit status, or -1.
    int finish() {
        type("\x04");
        const auto deadline = Clock::now() + kTimeOut;
        while (running()) {
            if (!readMore(deadline) && Clock::now() >= deadline) return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& everything() const { return output; }
    std::string lastRun;

    void signal(int number) const { ::kill(pid, number); }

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
    void SetUp() override {
#ifndef DBMS_LINE_EDITING
        GTEST_SKIP() << "dbms was built without libedit";
#endif
        ASSERT_TRUE(program.started()) << "no pseudo-terminal";
        ASSERT_TRUE(program.waitFor(kPrompt)) << program.everything();
    }

    ScratchDirectory directory;
    TerminalProgram program{directory.path()};
};

constexpr const char* kInsert = R"(INSERT INTO Food VALUES FROM ( "Toast" , "Soup" , "Stew" ) ;)";

TEST_F(PtyTest, UpArrowRecallsTheLineAndRunsItAgain) {
    ASSERT_TRUE(program.run(kInsert, "INSERT")) << program.everything();
    ASSERT_TRUE(program.run(kUpArrow, "INSERT")) << program.everything();
    ASSERT_TRUE(program.run("SHOW Food ;", "SHOW")) << program.everything();
    EXPECT_EQ(occurrences(program.lastRun, "Toast"), 2u) << program.lastRun;
    ASSERT_TRUE(program.run("SAVE session ;", "SAVE")) << program.everything();
    EXPECT_EQ(program.finish(), 0) << program.everything();

    // The recalled line reached statement entry byte for byte, and the
    // history left no file behind.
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
    EXPECT_EQ(occurrences(program.everything(), "FAILURE TO FIND"), 0u) << program.everything();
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
    EXPECT_EQ(occurrences(program.everything(), "FAILURE TO FIND"), 0u) << program.everything();
    EXPECT_EQ(readFile(directory.path() / "log.txt"), "CREATE TABLE Kept ( k INTEGER ) ;\n");
}

// A signal that ends the program while the line editor has the terminal in
// raw mode leaves it in line mode with echo, as the program found it.
class SignalAtTheTerminal : public PtyTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalAtTheTerminal, LeavesTheTerminalAsItWasFound) {
    program.type("SHOW Fo");
    ASSERT_TRUE(program.waitFor("SHOW Fo")) << program.everything();
    ASSERT_EQ(program.localModes() & (ICANON | ECHO), 0U) << "the line editor has the terminal";
    program.signal(GetParam());
    EXPECT_EQ(program.endingSignal(), GetParam());
    EXPECT_EQ(program.localModes() & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtTheTerminal, ::testing::Values(SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
