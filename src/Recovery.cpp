// Recovery: choosing the recovery file's place, writing it through the
// engine's Env, and telling of it.
#include "Recovery.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "HistoryStore.h"
#include "SaveFile.h"

namespace dbms {

namespace {

constexpr const char* kFileName = "recover.txt";

// The path with links, "." and ".." resolved; the path itself when it
// cannot be resolved.
std::string absolutePath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string text(resolved);
    std::free(resolved);
    return text;
}

// The statement that reopens the recovery file at `path`: OPEN and the
// path without its ".txt", from the root.
std::string reopening(const std::string& path) { return "OPEN " + absolutePath(parentDirectory(path)) + "/recover ;"; }

}  // namespace

std::string recoveryFilePath() {
    if (const char* chosen = std::getenv("DBMS_HISTORY"); chosen != nullptr && chosen[0] != '\0') {
        // The null device keeps no history and has no directory of its own.
        if (findHistoryTarget(chosen).kind != HistoryTarget::Kind::nullDevice) {
            return parentDirectory(chosen) + "/" + kFileName;
        }
    }
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return std::string(state) + "/dbms/" + kFileName;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.local/state/dbms/" + kFileName;
    }
    return {};
}

void tellOfRecoveryFile(const std::string& path, std::ostream& err) {
    if (path.empty() || findHistoryTarget(path).kind != HistoryTarget::Kind::regular) return;
    err << "dbms: an earlier run left a recovery file; its tables can be rebuilt with: " << reopening(path) << '\n';
}

void writeRecoveryFile(const DBEngine& engine, const std::string& path, const RunEnding& ending, std::ostream& err) {
    if (path.empty() || (ending.status != 1 && !ending.bySignal)) return;
    const bool dropLast = ending.byALine && !ending.bySignal;
    const bool evaluated = engine.options().evaluate;
    const SaveSelection selection =
        dropLast ? (evaluated ? SaveSelection::kReplayableEvaluated : SaveSelection::kReplayable)
                 : (evaluated ? SaveSelection::kEveryReplayableEvaluated : SaveSelection::kEveryReplayable);
    if (replayableLinesFrom(engine.commandLog(), selection, engine.linesSavedLast()) == 0) return;
    const HistoryTarget target = findHistoryTarget(path);
    std::string problem;
    if (target.kind == HistoryTarget::Kind::unusable) problem = target.problem.reason;
    if (target.kind == HistoryTarget::Kind::nullDevice) return;
    if (problem.empty() && !makeParentDirectories(target.path)) problem = std::strerror(errno);
    if (problem.empty()) {
        const Status status = writeSaveFile(engine.env(), target.path, engine.commandLog(), selection,
                                            engine.options().syncToDisk, FileAccess::kOwnerOnly);
        if (status.ok()) {
            err << "dbms: the tables of this run can be rebuilt with: " << reopening(path) << '\n';
            return;
        }
        problem = status.message();
    }
    err << "dbms: cannot write the recovery file " << path << ": " << problem << '\n';
}

}  // namespace dbms
