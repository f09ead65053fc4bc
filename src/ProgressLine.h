// ProgressLine: a line on standard error at a terminal that shows how a
// statement that has run for more than about two seconds gets on — what it
// is, how far it has got, how long it has run — and clears itself when the
// statement ends.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "StopRequest.h"

namespace dbms {

// Watches one statement from construction to destruction, on a thread of
// its own that takes no signals. Nothing is shown when `fd` is not a
// terminal, or when the statement ends within the delay. Not copyable.
// Precondition: `work` outlives the object.
class ProgressLine {
public:
    ProgressLine(int fd, std::string what, const StopRequest& work);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The line shown after `seconds` of work, before the terminal's
    // clearing codes: "dbms: WHAT: N lines replayed, S s" for a replay,
    // "dbms: WHAT: about N rows of work, S s" otherwise.
    static std::string text(const std::string& what, uint64_t lines, uint64_t looks, long seconds);

private:
    void watch();

    int fd;
    std::string what;
    const StopRequest& work;
    uint64_t linesAtStart;
    uint64_t looksAtStart;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread watcher;
};

}  // namespace dbms
