// HistoryStore: the rules that keep the console's history file from being
// turned against its user. Its symbolic links are followed only when they
// and the file they end at are the user's own; a file of another user is
// never read or written; the new history is written beside the file and
// renamed over it, so a full disk leaves the old file whole; and the read,
// merge and write at the end of a run happen under a lock on the file, so
// runs that end together lose no line.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "Env.h"

namespace dbms {

// Why the history file is not used: what could not be done to it ("read",
// "write" or "use") and the reason, as the warning gives them.
struct HistoryProblem {
    const char* what = "";
    std::string reason;
};

// Where the history file's lines are kept once its links are followed.
struct HistoryTarget {
    enum class Kind {
        absent,      // no file yet: one is made, with its directories, when the history is saved
        regular,     // a regular file of the user's own
        nullDevice,  // /dev/null, which keeps no history
        unusable,    // see `problem`
    };
    Kind kind = Kind::unusable;
    std::string path;  // the file the links end at (absent, regular)
    HistoryProblem problem;
};

// Makes the directories leading to the file at `path` that are missing,
// each for its owner only (0700); false (with errno set) when one cannot be
// made.
bool makeParentDirectories(const std::string& path);

// Follows the symbolic links from `path` to the file they end at. Each link
// and that file must be the user's own (owned by the effective user); a
// link that ends at no file is unusable, so that nothing is ever made where
// a link points; only a regular file or the null device is usable.
HistoryTarget findHistoryTarget(const std::string& path);

// Opens the history file for reading without following a symbolic link;
// with `create`, makes it (for its owner only) and its missing directories
// (mode 0700) first. The descriptor, or -1 with `problem` set when the
// file cannot be opened or is not a regular file of the user's own.
// Precondition: `target` is the path of a HistoryTarget that is absent or
// regular.
int openHistoryFile(const std::string& target, bool create, HistoryProblem& problem);

// The history file opened with openHistoryFile(target, true, ...) and
// locked (flock) against other runs while the object lives. Once the lock
// is taken, the descriptor is checked to still be the file at `target`:
// another run may have renamed a new one over it while this one waited.
// Not copyable.
class LockedHistoryFile {
public:
    explicit LockedHistoryFile(const std::string& target);
    ~LockedHistoryFile();
    LockedHistoryFile(const LockedHistoryFile&) = delete;
    LockedHistoryFile& operator=(const LockedHistoryFile&) = delete;

    // The locked file's descriptor; negative when it could not be opened
    // or locked, and problem() says why.
    int get() const { return fd; }
    const HistoryProblem& problem() const { return trouble; }

private:
    int fd = -1;
    HistoryProblem trouble;
};

// Writes the new history with `write` into a temporary file (mode 0600)
// beside `target` made by `env`, and renames it over `target` once it is
// complete; a failure (false, `problem` set) leaves the old file whole and
// no temporary file behind. While it exists, a named temporary file is
// listed in env.pendingFiles(), for the program to remove on a signal.
// Precondition: `write` gives false when it fails, with errno set.
bool replaceHistoryFile(Env& env, const std::string& target, const std::function<bool(std::FILE*)>& write,
                        HistoryProblem& problem);

}  // namespace dbms
