// Session: its options and thread pool, and the end of a run and the status
// it ends with.
#include "Session.h"

#include <algorithm>

namespace dbms {

void Session::setOptions(const Options& options) {
    const size_t threads = std::max<size_t>(options.threads, 1);
    if (threads != std::max<size_t>(settings.threads, 1)) {
        pool = threads == 1 ? nullptr : std::make_unique<ThreadPool>(threads);
    }
    settings = options;
}

void Session::endRun(int status) {
    if (ended) return;
    ended = true;
    endStatus = status;
}

int Session::exitStatus() const {
    if (ended) return endStatus;
    return failed ? 1 : 0;
}

}  // namespace dbms
