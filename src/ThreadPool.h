// ThreadPool: the worker threads that a session's large operations share
// their rows out among — contiguous chunks of rows, each task run once, the
// calling thread taking its share — and the size below which an operation
// keeps to one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "StopRequest.h"

namespace dbms {

// One of the contiguous ranges rows are cut into: chunk `index` holds the
// rows first .. last - 1, and the chunks follow one another in row order.
struct Chunk {
    size_t index = 0;
    size_t first = 0;
    size_t last = 0;
};

// A fixed number of threads: the calling thread and threads() - 1 workers,
// started on the first call that has work for them and joined when the
// pool goes. One call runs at a time, from one thread (the session's).
// Without thread support (a WebAssembly build without threads) the pool
// always has one thread. Neither copied nor moved: the workers point at it.
//
// A task never runs on a worker with the caller's stop request itself: a
// worker polls its own request that follows the caller's (raised when it
// is), so that the caller's count of looks, which only the caller's thread
// keeps, stays whole.
class ThreadPool {
public:
    // Operations over fewer rows than this keep to one thread: below it,
    // handing the work out costs more than the threads win back
    // (bench/ThreadsBenchmark.cpp measures the operations around it).
    static constexpr size_t kParallelRows = size_t{1} << 16;

    // The most threads a pool starts; a larger count is cut to it, since a
    // thread beyond the processors gains nothing and costs a stack.
    static constexpr size_t kMostThreads = 256;

    // 0 threads count as 1.
    explicit ThreadPool(size_t threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    size_t threads() const { return count; }

    // The chunks `rows` rows are cut into: one below kParallelRows or with
    // one thread; else kChunksPerThread a thread, none of fewer than
    // kParallelRows / 4 rows.
    size_t chunkCount(size_t rows) const;

    // Threads share a machine with other work, and a thread held up would
    // hold up a call cut into a chunk a thread: with a few chunks a
    // thread, the others take over its share.
    static constexpr size_t kChunksPerThread = 4;

    // Calls task(i, stop) once for each i < tasks, spread over the threads,
    // and returns when every call has returned; `stop` is the caller's
    // request on the calling thread and one that follows it on a worker.
    // With one task or one thread every call runs in order on the calling
    // thread. An exception from a task is thrown again here once all have
    // returned. A task builds what it gives in locals and moves it into the
    // caller's vector at its end: neighbouring elements of a vector share a
    // cache line, which each write to one would pass between the cores.
    template <typename Task>
    void run(size_t tasks, const StopRequest* stop, Task&& task) {
        if (tasks == 0) return;
        if (tasks == 1 || count == 1) {
            for (size_t i = 0; i < tasks; ++i) task(i, stop);
            return;
        }
        runShared(tasks, stop, &callTask<Task>, &task);
    }

    // Cuts the rows 0 .. rows - 1 into chunkCount(rows) chunks, in order and
    // of nearly equal sizes, and calls each(chunk, stop) for each as run()
    // calls its tasks.
    template <typename Each>
    void forChunks(size_t rows, const StopRequest* stop, Each&& each) {
        const size_t chunks = chunkCount(rows);
        run(chunks, stop, [&](size_t i, const StopRequest* chunkStop) { each(chunkOf(rows, chunks, i), chunkStop); });
    }

    // Chunk i of `rows` rows cut into `chunks` chunks.
    // Precondition: i < chunks.
    static Chunk chunkOf(size_t rows, size_t chunks, size_t i) {
        return {i, rows * i / chunks, rows * (i + 1) / chunks};
    }

private:
    using TaskCall = void (*)(void* task, size_t index, const StopRequest* stop);
    struct Workers;

    template <typename Task>
    static void callTask(void* task, size_t index, const StopRequest* stop) {
        (*static_cast<std::remove_reference_t<Task>*>(task))(index, stop);
    }

    // Runs the tasks on the calling thread and the workers.
    void runShared(size_t tasks, const StopRequest* stop, TaskCall call, void* task);

    size_t count;
    std::unique_ptr<Workers> workers;  // started by the first runShared
};

// The pool's chunk count, or one without a pool.
inline size_t chunkCount(const ThreadPool* pool, size_t rows) { return pool == nullptr ? 1 : pool->chunkCount(rows); }

// pool->forChunks, or the one chunk of every row on the calling thread
// without a pool.
template <typename Each>
void forChunks(ThreadPool* pool, size_t rows, const StopRequest* stop, Each&& each) {
    if (pool == nullptr) {
        each(Chunk{0, 0, rows}, stop);
        return;
    }
    pool->forChunks(rows, stop, std::forward<Each>(each));
}

// pool->run, or every task in order on the calling thread without a pool.
template <typename Task>
void runTasks(ThreadPool* pool, size_t tasks, const StopRequest* stop, Task&& task) {
    if (pool == nullptr) {
        for (size_t i = 0; i < tasks; ++i) task(i, stop);
        return;
    }
    pool->run(tasks, stop, std::forward<Task>(task));
}

// The lists of the chunks joined in chunk order; the first list is taken
// as it is when it is the only one.
template <typename T>
std::vector<T> concatenated(std::vector<std::vector<T>> parts) {
    if (parts.size() == 1) return std::move(parts.front());
    size_t total = 0;
    for (const std::vector<T>& part : parts) total += part.size();
    std::vector<T> joined;
    joined.reserve(total);
    for (std::vector<T>& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
        std::vector<T>().swap(part);
    }
    return joined;
}

// The threads available to this process: the processors it may run on,
// at least one.
size_t availableThreads();

}  // namespace dbms
