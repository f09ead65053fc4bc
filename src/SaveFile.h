// SaveFile: the command log written into a save file, which replaces the
// file of that name whole or not at all, through the platform's Env.
#pragma once

#include <string>

#include "CommandLog.h"
#include "Env.h"
#include "dbms/status.h"

namespace dbms {

// Which lines of the log a save file holds.
enum class SaveSelection {
    // SAVE NAME: every line but the last (the SAVE statement being carried
    // out), leaving out SAVE, SHOW, OPEN and CLOSE lines.
    kReplayable,
    // SAVE NAME under --evaluate: every line but the last, leaving out the
    // lines whose first word is SAVE, OPEN, CLOSE or a statement that only
    // looks (SHOW, EXPLAIN, TABLES, DESCRIBE, HELP), the word compared whole.
    kReplayableEvaluated,
    // The unselected save: every line.
    kWholeLog,
    // Every line, the last one too, leaving out SAVE, SHOW, OPEN and CLOSE
    // lines: the recovery of a run whose last line ran to its end.
    kEveryReplayable,
    // As kEveryReplayable, leaving out the lines kReplayableEvaluated does.
    kEveryReplayableEvaluated,
};

// Writes the selected lines of `log`, each with a line break, to `path`.
// Symbolic links are followed to the file they name. Only a regular file
// that the user may write is replaced, keeping its owner, group and
// permissions (a new file gets 0666 less the umask; with kOwnerOnly, the
// file is for its owner alone, 0600, whatever was there), and only once its new
// content is complete; with `sync` the file and its directory are synced to
// disk first. Not ok means nothing was changed and no temporary file is
// left behind; a temporary file with a name is listed in
// env.pendingFiles() while it exists.
Status writeSaveFile(Env& env, const std::string& path, const CommandLog& log, SaveSelection selection, bool sync,
                     FileAccess access = FileAccess::kLikeTarget);

// The selected lines of `log` that are not SAVE, SHOW, OPEN or CLOSE lines
// and stand at position `from` (counted from 0) or later.
size_t replayableLinesFrom(const CommandLog& log, SaveSelection selection, size_t from);

}  // namespace dbms
