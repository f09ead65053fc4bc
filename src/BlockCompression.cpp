// BlockCompression: zstd frames of the log's sealed blocks, made where they
// are asked for or on the sealer's thread, and their entries read back;
// without zstd, blocks stay as they are.
#include "BlockCompression.h"

#include <memory>
#include <utility>

#ifdef DBMS_HAVE_ZSTD
#include <zstd.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#endif

namespace dbms {

#ifdef DBMS_HAVE_ZSTD

namespace {

// zstd's fastest level that still searches for matches: the log's lines
// repeat one another, so that a megabyte of entries comes out at some 40
// kilobytes, at well over a gigabyte a second.
constexpr int kLevel = 1;

struct ContextDeleter {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

}  // namespace

struct BlockCompressor::Kept {
    std::unique_ptr<ZSTD_CCtx, ContextDeleter> context;
    // Only the pages a frame is written to become resident, so the room is
    // taken uninitialised.
    std::unique_ptr<char[]> room;
    size_t roomSize = 0;
};

bool blockCompressionBuiltIn() { return true; }

size_t BlockCompressor::frameOf(std::string_view entries) {
    try {
        if (!kept) kept = std::make_unique<Kept>();
        if (!kept->context) kept->context.reset(ZSTD_createCCtx());
        if (!kept->context) return 0;
        const size_t bound = ZSTD_compressBound(entries.size());
        if (bound > kept->roomSize) {
            kept->room = std::make_unique_for_overwrite<char[]>(bound);
            kept->roomSize = bound;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const size_t made = ZSTD_compressCCtx(kept->context.get(), kept->room.get(), kept->roomSize, entries.data(),
                                          entries.size(), kLevel);
    return ZSTD_isError(made) != 0 || made >= entries.size() ? 0 : made;
}

void BlockCompressor::compress(LogBlock& block) {
    const size_t made = frameOf(block.text);
    if (made == 0) return;
    try {
        std::string frame(kept->room.get(), made);
        block.entryBytes = block.text.size();
        block.text.swap(frame);
        block.compressed = true;
    } catch (const std::bad_alloc&) {
        // The block stays as its entries.
    }
}

void BlockCompressor::seal(std::string_view entries, LogBlock& block) {
    const size_t made = frameOf(entries);
    if (made == 0) {
        block = LogBlock{std::string(entries)};
        return;
    }
    block = LogBlock{std::string(kept->room.get(), made), entries.size(), true};
}

std::string_view blockEntries(const LogBlock& block, std::string& scratch) {
    if (!block.compressed) return block.text;
    scratch.resize(block.entryBytes);
    const size_t made = ZSTD_decompress(scratch.data(), scratch.size(), block.text.data(), block.text.size());
    // A frame the log made itself fails to decompress only for want of memory.
    if (ZSTD_isError(made) != 0 || made != block.entryBytes) throw std::bad_alloc();
    return scratch;
}

// The thread of a BackgroundSealer, its zstd context and output room, and
// the block it is given. `entries`, `made` and the room pass between the
// threads under the lock: the owner writes the entries before it sets
// `given`, the thread writes the frame before it clears it.
struct BackgroundSealer::Worker {
    BlockCompressor compressor;
    std::mutex lock;
    std::condition_variable changed;
    std::string_view entries;
    bool given = false;
    bool stopping = false;
    // The frame's size, made in the compressor's room; 0 when the entries
    // stay as they are.
    size_t made = 0;
    std::thread thread;

    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    // Lets the thread finish the block it holds, then stops it.
    ~Worker() {
        if (!thread.joinable()) return;
        {
            const std::lock_guard<std::mutex> held(lock);
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }

    void run() {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            changed.wait(held, [this] { return given || stopping; });
            if (!given) return;
            const std::string_view work = entries;
            held.unlock();
            const size_t frame = compressor.frameOf(work);
            held.lock();
            made = frame;
            given = false;
            changed.notify_all();
        }
    }
    // The thread starts with every signal blocked, so that all of them
    // reach the threads that run statements. Throws std::system_error when
    // the system refuses a thread.
    void startThread() {
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        try {
            thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            throw;
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    void waitIdle() {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [this] { return !given; });
    }
};

void BackgroundSealer::start(std::string_view given) {
    entries = given;
    pending = true;
    try {
        if (!worker) worker = std::make_unique<Worker>();
        if (!worker->thread.joinable()) worker->startThread();
    } catch (const std::bad_alloc&) {
        if (worker) worker->made = 0;
        return;
    } catch (const std::system_error&) {
        worker->made = worker->compressor.frameOf(entries);
        return;
    }
    {
        const std::lock_guard<std::mutex> held(worker->lock);
        worker->entries = entries;
        worker->given = true;
    }
    worker->changed.notify_all();
}

void BackgroundSealer::wait() const noexcept {
    if (worker && worker->thread.joinable()) worker->waitIdle();
}

size_t BackgroundSealer::finishedSize() const {
    wait();
    return worker && worker->made != 0 ? worker->made : entries.size();
}

void BackgroundSealer::finish(LogBlock& block) {
    wait();
    if (worker && worker->made != 0) {
        block = LogBlock{std::string(worker->compressor.kept->room.get(), worker->made), entries.size(), true};
    } else {
        block = LogBlock{std::string(entries)};
    }
    pending = false;
}

#else

struct BlockCompressor::Kept {};

bool blockCompressionBuiltIn() { return false; }

void BlockCompressor::compress(LogBlock& /*block*/) {}

void BlockCompressor::seal(std::string_view entries, LogBlock& block) { block = LogBlock{std::string(entries)}; }

size_t BlockCompressor::frameOf(std::string_view /*entries*/) { return 0; }

struct BackgroundSealer::Worker {};

void BackgroundSealer::start(std::string_view given) {
    entries = given;
    pending = true;
}

void BackgroundSealer::wait() const noexcept {}

size_t BackgroundSealer::finishedSize() const { return entries.size(); }

void BackgroundSealer::finish(LogBlock& block) {
    block = LogBlock{std::string(entries)};
    pending = false;
}

std::string_view blockEntries(const LogBlock& block, std::string& /*scratch*/) { return block.text; }

#endif

// Moves and the end are the same with or without the compression thread:
// the worker (if any) goes with the sealer.
BackgroundSealer::BackgroundSealer() = default;

BackgroundSealer::BackgroundSealer(BackgroundSealer&& other) noexcept
    : worker(std::move(other.worker)), entries(other.entries), pending(std::exchange(other.pending, false)) {}

BackgroundSealer& BackgroundSealer::operator=(BackgroundSealer&& other) noexcept {
    if (this == &other) return *this;
    worker = std::move(other.worker);
    entries = other.entries;
    pending = std::exchange(other.pending, false);
    return *this;
}

BackgroundSealer::~BackgroundSealer() = default;

BlockCompressor::BlockCompressor() = default;

// A copy compresses with a context of its own.
BlockCompressor::BlockCompressor(const BlockCompressor& /*other*/) {}

BlockCompressor& BlockCompressor::operator=(const BlockCompressor& /*other*/) { return *this; }

BlockCompressor::BlockCompressor(BlockCompressor&& other) noexcept = default;

BlockCompressor& BlockCompressor::operator=(BlockCompressor&& other) noexcept = default;

BlockCompressor::~BlockCompressor() = default;

}  // namespace dbms
