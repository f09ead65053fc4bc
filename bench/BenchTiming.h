// BenchTiming: what the benchmark programs that time statements themselves
// share — sizes and counts read from the environment, a stream that drops
// its output, and the median of a run's times.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <streambuf>
#include <vector>

namespace dbms::bench {

using Clock = std::chrono::steady_clock;

// The row counts listed in the environment variable, each at least
// `least`; the default list when it lists none.
inline std::vector<int64_t> sizesFrom(const char* variable, int64_t least, const char* defaults = "1000000 10000000") {
    const char* text = std::getenv(variable);
    std::istringstream in(text != nullptr ? text : defaults);
    std::vector<int64_t> all;
    for (int64_t rows = 0; in >> rows;) {
        if (rows >= least) all.push_back(rows);
    }
    if (all.empty()) all.push_back(1'000'000);
    return all;
}

// The positive count in the environment variable, else `fallback`.
inline int countFrom(const char* variable, int fallback) {
    const char* text = std::getenv(variable);
    const int count = text != nullptr ? std::atoi(text) : fallback;
    return count > 0 ? count : fallback;
}

// A stream buffer that drops what it is given, as /dev/null would, without
// a system call.
class NullBuffer : public std::streambuf {
protected:
    std::streamsize xsputn(const char* /*text*/, std::streamsize count) override { return count; }
    int overflow(int c) override { return c; }
};

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Precondition: times is not empty.
inline double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

}  // namespace dbms::bench
