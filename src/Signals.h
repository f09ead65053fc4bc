// Signals: a cleanup that runs when the process is ended by a signal it can
// catch, so that a half-written save file or a terminal in raw mode is not
// left behind by a kill.
#pragma once

#include <csignal>

namespace dbms {

// While an instance lives, the signals that end a process by default (hang-
// up, interrupt, quit, termination, broken pipe, alarms, user signals, CPU
// and file-size limits) first run `cleanup` and then take the action they
// had before, which by default still ends the process. A signal that was
// ignored stays ignored. Not copyable; at most one instance lives at a time.
// Precondition: `cleanup` is async-signal-safe and may run more than once.
class CleanupOnSignal {
public:
    explicit CleanupOnSignal(void (*cleanup)());
    ~CleanupOnSignal();
    CleanupOnSignal(const CleanupOnSignal&) = delete;
    CleanupOnSignal& operator=(const CleanupOnSignal&) = delete;
};

}  // namespace dbms
