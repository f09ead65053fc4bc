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
#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <csignal>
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

// The worker threads and the call they are working on. A call wants as
// many workers as it has tasks beyond the caller's first, at most all of
// them: that many join it, take tasks by their index until none is left
// and leave. Once the caller has run out of tasks it closes the call to
// late workers and waits for those that joined to leave, so that no
// worker still looks at a call that has returned; a worker woken for a
// call it can no longer join goes back to waiting.
struct ThreadPool::Workers {
    // Some tens of microseconds of looking for the next call, or for the
    // last workers of a call to leave, before sleeping: calls follow one
    // another closely (the rounds of a display, the passes of a sort), and
    // waking a sleeping thread can take longer than a round's work.
    static constexpr int kSpins = 4000;
    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }

    std::mutex mutex;
    std::condition_variable wake;  // a new call, or the end
    std::condition_variable done;  // the last worker of a call left
    // The number of calls so far: changed under the lock once a call is
    // set up, and looked at without it by workers waiting awake.
    std::atomic<uint64_t> generation{0};
    bool ending = false;
    // The current call.
    TaskCall call = nullptr;
    void* task = nullptr;
    const StopRequest* stop = nullptr;
    size_t tasks = 0;
    std::atomic<size_t> next{0};
    size_t wanted = 0;              // the workers it may still take
    std::atomic<size_t> active{0};  // the workers that joined and have not left; changed under the lock
    std::exception_ptr failure;     // the first exception of a task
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
            for (int spin = 0; spin < kSpins && generation.load(std::memory_order_acquire) == seen; ++spin) pause();
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return ending || (generation != seen && wanted > 0); });
                if (ending) return;
                seen = generation.load(std::memory_order_relaxed);
                --wanted;
                ++active;
                followed = stop;
            }
            if (followed != nullptr) {
                const StopRequest own(followed);
                work(&own);
            } else {
                work(nullptr);
            }
            const std::lock_guard<std::mutex> lock(mutex);
            if (--active == 0) done.notify_one();
        }
    }

    // Starts up to `count` workers; fewer when the system refuses more.
    // They start with every signal blocked, so that all of them reach the
    // thread that runs the statement and reads the terminal.
    void start(size_t count) {
        threads.reserve(count);  // so that only a thread's start may fail below
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        for (size_t t = 0; t < count; ++t) {
            try {
                threads.emplace_back([this] { loop(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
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
    size_t wanted = 0;
    {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        pool.call = call;
        pool.task = task;
        pool.stop = stop;
        pool.tasks = tasks;
        pool.next.store(0);
        wanted = std::min(tasks - 1, pool.threads.size());
        pool.wanted = wanted;
        pool.failure = nullptr;
        pool.generation.fetch_add(1, std::memory_order_release);
    }
    for (size_t w = 0; w < wanted; ++w) pool.wake.notify_one();
    pool.work(stop);
    std::exception_ptr failure;
    {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        pool.wanted = 0;
    }
    for (int spin = 0; spin < Workers::kSpins && pool.active.load(std::memory_order_acquire) != 0; ++spin)
        Workers::pause();
    {
        std::unique_lock<std::mutex> lock(pool.mutex);
        pool.done.wait(lock, [&] { return pool.active == 0; });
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
    return std::min(count * kChunksPerThread, rows / (kParallelRows / 4));
}

}  // namespace dbms
