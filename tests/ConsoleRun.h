// ConsoleRun: starts the dbms program in a working directory of its own,
// feeds its standard input through a pipe and collects its standard output,
// standard error and exit status. Every wait has a deadline, so a program
// that hangs fails the test instead of blocking it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ScratchDirectory.h"

namespace console {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Sanitizer builds start slowly and CI machines are small: generous, since
// a passing run never waits for it.
inline constexpr auto kTimeOut = 20s;

// How the program ended: its exit status, or a description of what else.
struct Ending {
    bool exited = false;
    int status = -1;
    std::string what = "still running";
};

inline std::ostream& operator<<(std::ostream& out, const Ending& ending) { return out << ending.what; }

// How the program is started beyond the defaults: a command that runs it
// (such as strace or setpriv, given before the program's path), arguments
// after the path, and what the child does just before the program starts
// (limits, signal dispositions, descriptors).
struct Launch {
    std::vector<std::string> wrapper{};
    std::vector<std::string> arguments{};
    std::function<void()> inChild{};
};

class ConsoleProcess {
public:
    // With `inputPath`, standard input is that file instead of the pipe;
    // `arguments` follow the program's name on its command line.
    ConsoleProcess(const std::string& program, const std::filesystem::path& workingDirectory,
                   const char* inputPath = nullptr, const Launch& launch = {}) {
        // Writing to a program that has ended must fail, not kill the test.
        ::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
        pid = ::fork();
        if (pid == 0) {
            const int childInput = inputPath == nullptr ? in[0] : ::open(inputPath, O_RDONLY);
            runChild(program, workingDirectory, childInput, out[1], err[1], launch);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        input = in[1];
        output = out[0];
        errors = err[0];
        ::fcntl(input, F_SETFL, O_NONBLOCK);
    }

    ~ConsoleProcess() {
        closeInput();
        if (!reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (output >= 0) ::close(output);
        if (errors >= 0) ::close(errors);
    }

    ConsoleProcess(const ConsoleProcess&) = delete;
    ConsoleProcess& operator=(const ConsoleProcess&) = delete;

    // Queues bytes for standard input; they are written while output is read.
    void send(std::string_view bytes) { pending.append(bytes); }
    // Standard input is closed once everything queued has been written.
    void endInput() { closeWhenSent = true; }

    // Writes queued input and reads output until `done` holds for the
    // output so far, both outputs have ended, or the deadline passes.
    // True when `done` held (or, without `done`, when the outputs ended).
    bool pump(Clock::time_point deadline, const std::function<bool(const std::string&)>& done = nullptr) {
        for (;;) {
            if (done && done(stdoutText)) return true;
            if (output < 0 && errors < 0) return !done;
            if (pending.empty() && closeWhenSent) closeInput();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd fds[3] = {{output, POLLIN, 0}, {errors, POLLIN, 0}, {pending.empty() ? -1 : input, POLLOUT, 0}};
            if (::poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
            if (fds[0].revents != 0) readInto(output, stdoutText);
            if (fds[1].revents != 0) readInto(errors, stderrText);
            if (fds[2].revents != 0) writePending();
        }
    }

    // Waits for the program to end; kills it when the deadline passes.
    Ending wait(Clock::time_point deadline) {
        Ending ending;
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (Clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                reaped = true;
                ending.what = "timed out and was killed";
                return ending;
            }
            ::usleep(2000);
        }
        reaped = true;
        if (WIFEXITED(status)) {
            ending.exited = true;
            ending.status = WEXITSTATUS(status);
            ending.what = "exit status " + std::to_string(ending.status);
        } else {
            ending.what = "killed by signal " + std::to_string(WTERMSIG(status));
        }
        return ending;
    }

    const std::string& standardOutput() const { return stdoutText; }
    const std::string& standardError() const { return stderrText; }
    pid_t processId() const { return pid; }

private:
    [[noreturn]] static void runChild(const std::string& program, const std::filesystem::path& dir, int in, int out,
                                      int err, const Launch& launch) {
        ::signal(SIGPIPE, SIG_DFL);
        if (in < 0 || ::chdir(dir.c_str()) != 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
            ::dup2(err, STDERR_FILENO) < 0) {
            ::_exit(126);
        }
        if (launch.inChild) launch.inChild();
        std::vector<std::string> words = launch.wrapper;
        words.push_back(program);
        words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }

    static void readInto(int& fd, std::string& text) {
        char chunk[65536];
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count > 0) {
            text.append(chunk, static_cast<size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            ::close(fd);
            fd = -1;
        }
    }

    void writePending() {
        const ssize_t count = ::write(input, pending.data(), pending.size());
        if (count > 0) {
            pending.erase(0, static_cast<size_t>(count));
        } else if (count < 0 && errno != EINTR && errno != EAGAIN) {
            // The program stopped reading (it ended): the rest is dropped.
            pending.clear();
            closeWhenSent = true;
        }
    }

    void closeInput() {
        if (input >= 0) ::close(input);
        input = -1;
    }

    pid_t pid = -1;
    bool reaped = false;
    int input = -1;
    int output = -1;
    int errors = -1;
    std::string pending;
    bool closeWhenSent = false;
    std::string stdoutText;
    std::string stderrText;
};

// Result of one complete run with all of its standard input given at once.
struct RunResult {
    std::string output;
    std::string errors;
    Ending ending;
};

inline RunResult runWithInput(const std::filesystem::path& dir, const std::string& input, const Launch& launch = {}) {
    const auto deadline = Clock::now() + kTimeOut;
    ConsoleProcess program(DBMS_PROGRAM, dir, nullptr, launch);
    program.send(input);
    program.endInput();
    program.pump(deadline);
    RunResult result;
    result.ending = program.wait(deadline);
    result.output = program.standardOutput();
    result.errors = program.standardError();
    return result;
}

// The same, with `arguments` after the program's name.
inline RunResult runWithInput(const std::filesystem::path& dir, const std::string& input,
                              const std::vector<std::string>& arguments) {
    return runWithInput(dir, input, Launch{.arguments = arguments});
}

// One line of the location report on standard error: "dbms: FILE:LINE:
// MESSAGE".
struct LocationLine {
    std::string file;
    size_t line = 0;
    std::string message;
};

// The lines of standard error read as location lines; a line that is none
// gives an entry with line 0 and the whole line as its message.
inline std::vector<LocationLine> locationLines(const std::string& errors) {
    std::vector<LocationLine> lines;
    std::istringstream in(errors);
    const std::string prefix = "dbms: ";
    for (std::string text; std::getline(in, text);) {
        const size_t colon = text.find(':', prefix.size());
        const size_t end = colon == std::string::npos ? colon : text.find(": ", colon + 1);
        const std::string number = end == std::string::npos ? "" : text.substr(colon + 1, end - colon - 1);
        if (!text.starts_with(prefix) || number.empty() ||
            number.find_first_not_of("0123456789") != std::string::npos) {
            lines.push_back({"", 0, text});
            continue;
        }
        lines.push_back({text.substr(prefix.size(), colon - prefix.size()), std::stoul(number), text.substr(end + 2)});
    }
    return lines;
}

// The text as the location report shows it: control bytes as "?".
inline std::string asReported(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
    }
    return text;
}

inline const std::string kRunEndsHere = "the run ends here; tables not saved are lost (--keep-going goes on)";

// True when every line of standard error is a location line whose message
// the standard output holds (or that tells the end of the run).
inline bool onlyLocationsOf(const std::string& output, const std::string& errors) {
    const std::string shown = asReported(output);
    for (const LocationLine& line : locationLines(errors)) {
        if (line.line == 0) return false;
        if (line.message != kRunEndsHere && shown.find(line.message) == std::string::npos) return false;
    }
    return true;
}

}  // namespace console
