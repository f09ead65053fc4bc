// Signals: running a cleanup before a catchable signal ends the process.
#include "Signals.h"

#include <cerrno>
#include <iterator>

namespace dbms {

namespace {

constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

// Written only while the signals above are not caught by runCleanup.
void (*volatile activeCleanup)() = nullptr;
struct sigaction previousActions[std::size(kEndingSignals)];

extern "C" void runCleanup(int signal) {
    const int savedErrno = errno;
    if (activeCleanup != nullptr) activeCleanup();
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
        if (kEndingSignals[i] != signal) continue;
        // The signal is blocked while this runs: raised again under its
        // earlier action, it is taken as soon as the handler returns.
        ::sigaction(signal, &previousActions[i], nullptr);
        ::raise(signal);
    }
    errno = savedErrno;
}

}  // namespace

CleanupOnSignal::CleanupOnSignal(void (*cleanup)()) {
    activeCleanup = cleanup;
    struct sigaction action {};
    action.sa_handler = runCleanup;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
        ::sigaction(kEndingSignals[i], nullptr, &previousActions[i]);
        if (previousActions[i].sa_handler == SIG_IGN) continue;
        ::sigaction(kEndingSignals[i], &action, nullptr);
    }
}

CleanupOnSignal::~CleanupOnSignal() {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &previousActions[i], nullptr);
    activeCleanup = nullptr;
}

}  // namespace dbms
