// StopRequest: a request that the statement being run stop, set by whoever
// owns the signals (the console at a terminal) and polled by the engine's
// long loops, which then return early with their work unfinished.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace dbms {

// One flag: raised to ask the running statement to stop, lowered before the
// next one. Raising it and reading it are lock-free, so a signal handler may
// raise it. Beside it, how far the statement has got, for a progress
// display on another thread: the looks at the flag (each after up to
// kRowsPerStopCheck rows of work) and the lines replayed. A request may
// follow another: it reads as raised when that one is, and keeps counts of
// its own. Not copyable: the engine and the handler share one instance.
class StopRequest {
public:
    StopRequest() = default;
    // A request for another thread to poll in place of `followed`, which
    // must outlive it: its looks are its own, so that only the followed
    // request's own thread counts that request's.
    explicit StopRequest(const StopRequest* followed) : followed(followed) {}
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // Async-signal-safe.
    void request() { flag.store(true, std::memory_order_relaxed); }
    void clear() { flag.store(false, std::memory_order_relaxed); }
    bool requested() const {
        return flag.load(std::memory_order_relaxed) || (followed != nullptr && followed->requested());
    }

    // Counts a look at the flag, or a line replayed. Precondition: only the
    // thread that runs statements counts, so a plain load and store (no
    // locked read-modify-write in the replay's loop) loses no count; other
    // threads only read.
    void noteLook() const { bump(lookCount); }
    void noteLineReplayed() const { bump(lineCount); }
    uint64_t looks() const { return lookCount.load(std::memory_order_relaxed); }
    uint64_t linesReplayed() const { return lineCount.load(std::memory_order_relaxed); }

private:
    static void bump(std::atomic<uint64_t>& count) {
        count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    static_assert(std::atomic<bool>::is_always_lock_free);
    std::atomic<bool> flag{false};
    const StopRequest* followed = nullptr;
    mutable std::atomic<uint64_t> lookCount{0};
    mutable std::atomic<uint64_t> lineCount{0};
};

// True when a request is given and raised; no request never stops. The
// look is counted.
inline bool stopRequested(const StopRequest* stop) {
    if (stop == nullptr) return false;
    stop->noteLook();
    return stop->requested();
}

// The rows of work a long loop does between two looks at the request: few
// enough that a stop is taken within a millisecond or so, many enough that
// the looks cost nothing measurable.
inline constexpr size_t kRowsPerStopCheck = size_t{1} << 16;

}  // namespace dbms
