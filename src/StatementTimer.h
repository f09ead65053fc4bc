// StatementTimer: the wall-clock and CPU time of one statement, reported
// on a stream of the host's choosing (--timer).
#pragma once

#include <ctime>
#include <ostream>
#include <string>

namespace dbms {

// Measures from its construction to text(). A plain value type.
class StatementTimer {
public:
    StatementTimer();

    // The time since construction as "Time: wall W ms, CPU C ms", each
    // with three decimals.
    std::string text() const;

private:
    timespec wallStart{};
    timespec cpuStart{};
};

// The time a statement took, as the line `--timer` reports: text() and a
// line break, written to `out` when it is given.
void reportTime(const StatementTimer& timer, std::ostream* out);

}  // namespace dbms
