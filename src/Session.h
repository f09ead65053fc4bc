// Session: the state of one console session apart from its tables — where
// its output goes, its options and thread pool, the run and how it ends,
// the stop request and the files being replayed.
#pragma once

#include <dbms/status.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "Locations.h"
#include "Options.h"
#include "ReplayStack.h"
#include "StopRequest.h"
#include "ThreadPool.h"

namespace dbms {

// An input that could not be read: "standard input" or the name of a save
// file being replayed, and the errno of the failed read. A plain value.
struct ReadFailure {
    std::string source;
    int error = 0;
};

// One console session's run: the output stream (not owned; it must outlive
// the session), the options and the pool of their thread count, whether
// and with which status the run has ended, the failures noted along the
// way, the host's stop request (not owned) and the replay stack. Not
// copyable (its replayed files are open); movable, the pool with it.
class Session {
public:
    explicit Session(std::ostream& output) : output(&output) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    Session(Session&&) = default;
    Session& operator=(Session&&) = default;

    // Where every echo, message and display of this session goes.
    std::ostream& out() const { return *output; }
    const Options& options() const { return settings; }
    // A new thread count replaces the pool.
    void setOptions(const Options& options);
    // The threads the session's large operations share their rows out
    // among, options().threads of them; none (every operation on the
    // calling thread) for one thread.
    ThreadPool* threadPool() const { return pool.get(); }

    // The run: the first call records the status, later ones are ignored.
    void endRun(int status);
    bool runEnded() const { return ended; }
    // The status recorded by endRun or, while the run goes on, 1 when a
    // failure has been noted and 0 otherwise.
    int exitStatus() const;
    // Records an error that the run survives but that makes its final
    // status 1.
    void noteFailure() { failed = true; }
    // Keeps the input whose failed read ends the run.
    void noteReadFailure(ReadFailure failure) { readFailed = std::move(failure); }
    // The input that could not be read, or nothing while every read worked.
    const std::optional<ReadFailure>& readFailure() const { return readFailed; }

    // The files being replayed at this moment, the innermost last.
    ReplayStack& filesBeingReplayed() { return replaying; }

    // The host's request that the statement being run stop; nullptr never
    // stops. The request must outlive its use by the session.
    void setStopRequest(const StopRequest* request) { stop = request; }
    const StopRequest* stopRequest() const { return stop; }
    bool stopRequested() const { return dbms::stopRequested(stop); }
    // A failure of the statement being run, reported at its location; the
    // first one is kept for statement entry to hand back.
    void noteStatementFailure(Status failure) {
        locations.message(failure.message());
        keepStatementFailure(std::move(failure));
    }
    // Keeps the failure as the statement's outcome unless it has one,
    // without reporting it: a failure handed on from a replayed line.
    void keepStatementFailure(Status failure) {
        if (outcome.ok()) outcome = std::move(failure);
    }
    // The failure noted since the last call, or ok; starts anew.
    Status takeStatementFailure() { return std::exchange(outcome, Status()); }

    // Where the line being run stands, and where its messages are reported.
    LocationReport& locationReport() { return locations; }

    // Whether the latest statement gave up its work for the stop request.
    void setStatementStopped(bool given) { stopped = given; }
    bool statementStopped() const { return stopped; }

private:
    std::ostream* output;
    Options settings;
    std::unique_ptr<ThreadPool> pool;
    bool ended = false;
    bool failed = false;
    int endStatus = 0;
    std::optional<ReadFailure> readFailed;
    ReplayStack replaying;
    const StopRequest* stop = nullptr;
    bool stopped = false;
    Status outcome;
    LocationReport locations;
};

}  // namespace dbms
