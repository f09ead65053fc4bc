// Session: the end of a run and the status it ends with.
#include "Session.h"

namespace dbms {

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
