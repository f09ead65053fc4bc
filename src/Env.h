// Env: the platform layer under the engine. It replaces a file's content
// durably (a temporary file beside the target, written, synced, renamed
// over the target, the directory synced), tells a file's identity on disk,
// and keeps the names of the temporary files being written, so that the
// program may remove them when a signal ends it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dbms/status.h"

namespace dbms {

// The directory part of `path`: "." when it has none, "/" for the root.
std::string parentDirectory(const std::string& path);

// What follows the last slash of `path`, all of it when it has none.
std::string lastComponent(const std::string& path);

// What makes a file the same file under any of its names. A plain value.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The temporary files of one Env that exist under a name while they are
// written. Reading them is async-signal-safe, so that a signal handler of
// the program may remove them before the process ends. Entries are added
// and dropped by one thread at a time. Not copyable.
class PendingFiles {
public:
    // At most this many temporary files are written at once by one Env.
    static constexpr int kSlots = 4;

    PendingFiles() = default;
    PendingFiles(const PendingFiles&) = delete;
    PendingFiles& operator=(const PendingFiles&) = delete;

    // Removes every temporary file listed. Async-signal-safe; may run more
    // than once.
    void removeAll() const;

    // Lists `name`, a file in the open directory `directory`; the slot
    // taken, or -1 when all are in use (the file is then not listed).
    // Precondition: the name is shorter than kNameSize and the descriptor
    // stays open until the entry is dropped.
    int add(int directory, std::string_view name);
    // Drops the entry `add` returned; -1 is ignored.
    void drop(int slot);

    static constexpr size_t kNameSize = 32;

private:
    struct Slot {
        int directory = -1;
        char name[kNameSize] = {};
        std::atomic<bool> listed{false};
    };
    Slot slots[kSlots];
};

// How a replaced file's owner and permissions are chosen.
enum class FileAccess {
    // An existing target's owner, group and permissions; a new file gets
    // 0666 less the process's umask, which the kernel applies.
    kLikeTarget,
    // Readable and writable by its owner alone (0600), whatever was there.
    kOwnerOnly,
};

struct ReplaceOptions {
    FileAccess access = FileAccess::kLikeTarget;
    // Sync the new content before the rename and the directory after it.
    bool sync = false;
};

// The new content of one file while it is written beside it. Dropped
// without a successful commit, it removes its temporary file and leaves the
// target as it was. Not copyable.
class ReplacementFile {
public:
    ReplacementFile() = default;
    virtual ~ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Writes all of `data`; callers gather small pieces into large ones.
    virtual Status append(std::string_view data) = 0;
    // Gives the file the wanted owner and permissions, syncs it (with
    // ReplaceOptions::sync), renames it over the target and syncs the
    // directory. Not ok when a step failed: the target is then unchanged.
    // Precondition: called once, after the last append.
    virtual Status commit() = 0;
};

// The platform's file operations. An Env is used by one thread at a time
// and outlives the files it made. Not copyable.
class Env {
public:
    Env() = default;
    virtual ~Env() = default;
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

    // The regular file that a write to `path` replaces: `path` itself, or
    // the file its symbolic links lead to, which need not exist yet. Not ok
    // when the links cannot be followed, or what they end at exists and is
    // not a regular file.
    virtual Status regularFileTarget(const std::string& path, std::string& target) const;

    // Starts replacing the file `target` (which this does not follow as a
    // link). Not ok when its directory cannot be opened, an existing target
    // may not be written, or no temporary file could be made; nothing is
    // then left behind.
    virtual Status newReplacement(const std::string& target, const ReplaceOptions& options,
                                  std::unique_ptr<ReplacementFile>& file) = 0;

    // The identity of the open file `fd`.
    virtual Status identityOf(int fd, FileIdentity& identity) const;

    // The temporary files this Env is writing under a name at this moment.
    const PendingFiles& pendingFiles() const { return pending; }

protected:
    PendingFiles& pendingFilesToChange() { return pending; }

private:
    PendingFiles pending;
};

// Replacement with calls every POSIX-like system has: a temporary file
// created under a fresh name with O_EXCL, written, synced with fsync and
// renamed over the target. The name is listed in pendingFiles() from its
// creation to the rename.
class PortableEnv : public Env {
public:
    Status newReplacement(const std::string& target, const ReplaceOptions& options,
                          std::unique_ptr<ReplacementFile>& file) override;
};

// The platform's best Env for this build: on Linux, a temporary file
// without a name (O_TMPFILE) that gets one just before the rename (linkat),
// with writes handed to the disk as they come (sync_file_range) when the
// file is synced; a PortableEnv elsewhere and where the file system cannot
// make unnamed files.
std::unique_ptr<Env> newDefaultEnv();

}  // namespace dbms
