// BlockCompressor: zstd frames of the log's sealed blocks, made on a worker
// thread, and their entries read back; without zstd, blocks stay as they are.
#include "BlockCompressor.h"

#ifdef DBMS_HAVE_ZSTD
#include <pthread.h>
#include <zstd.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <new>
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

// A worker waits while this many blocks wait for it, so that the entries
// handed over but not yet compressed stay a few megabytes however far the
// statements outrun it.
constexpr size_t kMostWaiting = 2;

struct ContextDeleter {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// The compression context and the output room kept from one block to the
// next. Not copyable.
class FrameMaker {
public:
    // Replaces the entries of `block` by their frame when that is smaller;
    // leaves the block as it was when memory runs out.
    void compress(LogBlock& block) noexcept {
        const size_t size = block.text.size();
        try {
            if (!context) context.reset(ZSTD_createCCtx());
            if (!context) return;
            const size_t bound = ZSTD_compressBound(size);
            // Only the pages a frame is written to become resident, so the
            // room is taken uninitialised.
            if (bound > roomSize) {
                room = std::make_unique_for_overwrite<char[]>(bound);
                roomSize = bound;
            }
            const size_t made = ZSTD_compressCCtx(context.get(), room.get(), roomSize, block.text.data(), size, kLevel);
            if (ZSTD_isError(made) != 0 || made >= size) return;
            std::string frame(room.get(), made);
            block.text.swap(frame);
            block.entryBytes = size;
            block.compressed = true;
        } catch (const std::bad_alloc&) {
            // The block stays as its entries.
        }
    }

private:
    std::unique_ptr<ZSTD_CCtx, ContextDeleter> context;
    std::unique_ptr<char[]> room;
    size_t roomSize = 0;
};

}  // namespace

struct BlockCompressor::Worker {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<LogBlock*> waiting;
    bool busy = false;
    bool stopping = false;
    FrameMaker frames;
    // Not joinable when no thread could be started: blocks are then
    // compressed as they are sealed.
    std::thread thread;

    void start() {
        // The thread starts with every signal blocked, so that they all
        // reach the thread that reads the statements.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        try {
            thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // Compressed in the caller's thread instead.
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    void run() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [this] { return stopping || !waiting.empty(); });
            if (stopping) return;
            LogBlock* block = waiting.front();
            waiting.pop_front();
            busy = true;
            guard.unlock();
            frames.compress(*block);
            guard.lock();
            busy = false;
            changed.notify_all();
        }
    }
};

bool blockCompressionBuiltIn() { return true; }

std::string_view blockEntries(const LogBlock& block, std::string& scratch) {
    if (!block.compressed) return block.text;
    scratch.resize(block.entryBytes);
    const size_t made = ZSTD_decompress(scratch.data(), scratch.size(), block.text.data(), block.text.size());
    // A frame the log made itself fails to decompress only for want of memory.
    if (ZSTD_isError(made) != 0 || made != block.entryBytes) throw std::bad_alloc();
    return scratch;
}

BlockCompressor::BlockCompressor() = default;

BlockCompressor::~BlockCompressor() {
    if (!worker || !worker->thread.joinable()) return;
    {
        const std::lock_guard<std::mutex> guard(worker->lock);
        worker->stopping = true;
    }
    worker->changed.notify_all();
    worker->thread.join();
}

void BlockCompressor::seal(LogBlock& block) {
    if (!worker) {
        worker = std::make_unique<Worker>();
        worker->start();
    }
    if (!worker->thread.joinable()) {
        worker->frames.compress(block);
        return;
    }
    {
        std::unique_lock<std::mutex> guard(worker->lock);
        worker->changed.wait(guard, [this] { return worker->waiting.size() < kMostWaiting; });
        worker->waiting.push_back(&block);
    }
    worker->changed.notify_all();
}

void BlockCompressor::settle() {
    if (!worker || !worker->thread.joinable()) return;
    std::unique_lock<std::mutex> guard(worker->lock);
    worker->changed.wait(guard, [this] { return worker->waiting.empty() && !worker->busy; });
}

#else

struct BlockCompressor::Worker {};

bool blockCompressionBuiltIn() { return false; }

std::string_view blockEntries(const LogBlock& block, std::string& /*scratch*/) { return block.text; }

BlockCompressor::BlockCompressor() = default;

BlockCompressor::~BlockCompressor() = default;

void BlockCompressor::seal(LogBlock& /*block*/) {}

void BlockCompressor::settle() {}

#endif

}  // namespace dbms
