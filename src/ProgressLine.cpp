// ProgressLine: the watching thread and the text it shows.
#include "ProgressLine.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "LineIO.h"

namespace dbms {

namespace {

using namespace std::chrono_literals;

// Work shorter than this shows nothing.
constexpr auto kDelay = 2s;
// How often the line is drawn again.
constexpr auto kInterval = 500ms;

// Back to the start of the line, which is then cleared to its end.
constexpr const char* kClearLine = "\r\x1b[K";

}  // namespace

std::string ProgressLine::text(const std::string& what, uint64_t lines, uint64_t looks, long seconds) {
    const std::string done = lines > 0 ? std::to_string(lines) + " lines replayed"
                                       : "about " + std::to_string(looks * kRowsPerStopCheck) + " rows of work";
    return "dbms: " + what + ": " + done + ", " + std::to_string(seconds) + " s";
}

ProgressLine::ProgressLine(int fd, std::string what, const StopRequest& work)
    : fd(fd), what(std::move(what)), work(work), linesAtStart(work.linesReplayed()), looksAtStart(work.looks()) {
    if (::isatty(fd) != 1) return;
    // The thread starts with every signal blocked, so that they all reach
    // the thread that runs the statement and reads the terminal.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    watcher = std::thread([this] { watch(); });
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ProgressLine::~ProgressLine() {
    if (!watcher.joinable()) return;
    {
        const std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    ended.notify_one();
    watcher.join();
}

void ProgressLine::watch() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> guard(lock);
    if (ended.wait_for(guard, kDelay, [this] { return done; })) return;
    do {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        const std::string line = text(what, work.linesReplayed() - linesAtStart, work.looks() - looksAtStart,
                                      static_cast<long>(seconds.count()));
        writeFully(fd, kClearLine + line);
    } while (!ended.wait_for(guard, kInterval, [this] { return done; }));
    writeFully(fd, kClearLine);
}

}  // namespace dbms
