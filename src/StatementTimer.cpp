// StatementTimer: reading the clocks and writing the time taken.
#include "StatementTimer.h"

#include <cstdio>

namespace dbms {

namespace {

// A failed clock_gettime is not reported: the time then keeps the zeros it was initialised with.
timespec now(clockid_t clock) {
    timespec time{};
    ::clock_gettime(clock, &time);
    return time;
}

// Needs the clock that start was read from. Seconds and nanoseconds are subtracted apart, so a
// negative nanosecond part needs no borrow: from 1.9 s to 2.1 s gives 1000 - 800 = 200 ms.
double millisecondsSince(const timespec& start, clockid_t clock) {
    const timespec end = now(clock);
    return static_cast<double>(end.tv_sec - start.tv_sec) * 1e3 +
           static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e6;
}

}  // namespace

// Setting the system time does not move CLOCK_MONOTONIC. The CPU clock adds up all threads of the
// process, so CPU can exceed wall.
StatementTimer::StatementTimer() : wallStart(now(CLOCK_MONOTONIC)), cpuStart(now(CLOCK_PROCESS_CPUTIME_ID)) {}

std::string StatementTimer::text() const {
    const double wall = millisecondsSince(wallStart, CLOCK_MONOTONIC);
    const double cpu = millisecondsSince(cpuStart, CLOCK_PROCESS_CPUTIME_ID);
    char shown[96];
    std::snprintf(shown, sizeof shown, "Time: wall %.3f ms, CPU %.3f ms", wall, cpu);
    return shown;
}

void reportTime(const StatementTimer& timer, std::ostream* out) {
    if (out != nullptr) *out << timer.text() << '\n' << std::flush;
}

}  // namespace dbms
