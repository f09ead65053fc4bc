// ThreadPool: the workers, how a call hands them its tasks and waits for
// them, and the count of the processors the process may use.
#include "ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define DBMS_ONE_THREAD 1
#endif

#ifndef DBMS_ONE_THREAD
#include <sched.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>
#endif

namespace dbms {

#ifdef DBMS_ONE_THREAD

// No threads to start: the pool has the calling thread alone.
struct ThreadPool::Workers {};

ThreadPool::ThreadPool(size_t /*threads*/) : count(1) {}

ThreadPool::~ThreadPool() = default;

void ThreadPool::runShared(size_t tasks, const StopRequest* stop, TaskCall call, void* task) {
    for (size_t i = 0; i < tasks; ++i) call(task, i, stop);
}

size_t availableThreads() { return 1; }

#else

// The worker threads and the call they are working on. Each call is a new
// generation: every worker wakes for it, takes tasks by their index until
// none is left and checks in, and the call returns once all have checked
// in, so that no worker still looks at a call that has returned.
struct ThreadPool::Workers {
    std::mutex mutex;
    std::condition_variable wake;  // a new generation, or the end
    std::condition_variable done;  // the last worker checked in
    uint64_t generation = 0;
    bool ending = false;
    // The call of the current generation.
    TaskCall call = nullptr;
    void* task = nullptr;
    const StopRequest* stop = nullptr;
    size_t tasks = 0;
    std::atomic<size_t> next{0};
    size_t outstanding = 0;      // the workers yet to check in
    std::exception_ptr failure;  // the first exception of a task
    std::vector<std::thread> threads;

    // Takes and runs tasks until none is left; an exception is kept.
    void work(const StopRequest* taskStop) {
        try {
            for (size_t i = next.fetch_add(1); i < tasks; i = next.fetch_add(1)) call(task, i, taskStop);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::current_exception();
        }
    }

    void loop() {
        uint64_t seen = 0;
        for (;;) {
            const StopRequest* followed = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return ending || generation != seen; });
                if (ending) return;
                seen = generation;
                followed = stop;
            }
            if (followed != nullptr) {
                const StopRequest own(followed);
                work(&own);
            } else {
                work(nullptr);
            }
            const std::lock_guard<std::mutex> lock(mutex);
            if (--outstanding == 0) done.notify_one();
        }
    }

    // Starts up to `wanted` workers; fewer when the system refuses more.
    void start(size_t wanted) {
        for (size_t t = 0; t < wanted; ++t) {
            try {
                threads.emplace_back([this] { loop(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    ~Workers() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ending = true;
        }
        wake.notify_all();
        for (std::thread& thread : threads) thread.join();
    }
};

ThreadPool::ThreadPool(size_t threads) : count(std::clamp<size_t>(threads, 1, kMostThreads)) {}

ThreadPool::~ThreadPool() = default;

void ThreadPool::runShared(size_t tasks, const StopRequest* stop, TaskCall call, void* task) {
    if (!workers) {
        workers = std::make_unique<Workers>();
        workers->start(count - 1);
    }
    Workers& pool = *workers;
    {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        pool.call = call;
        pool.task = task;
        pool.stop = stop;
        pool.tasks = tasks;
        pool.next.store(0);
        pool.outstanding = pool.threads.size();
        pool.failure = nullptr;
        ++pool.generation;
    }
    pool.wake.notify_all();
    pool.work(stop);
    std::exception_ptr failure;
    {
        std::unique_lock<std::mutex> lock(pool.mutex);
        pool.done.wait(lock, [&] { return pool.outstanding == 0; });
        failure = std::exchange(pool.failure, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
}

size_t availableThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int processors = CPU_COUNT(&set);
        if (processors > 0) return static_cast<size_t>(processors);
    }
    return std::max<size_t>(std::thread::hardware_concurrency(), 1);
}

#endif

size_t ThreadPool::chunkCount(size_t rows) const {
    if (count == 1 || rows < kParallelRows) return 1;
    return std::min(count, rows / (kParallelRows / 4));
}

}  // namespace dbms
