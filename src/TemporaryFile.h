// TemporaryFile: the new content of a file, written beside it and renamed
// over it once complete, so that a failed write (a full disk, a signal)
// leaves the old file whole and no temporary file behind; and the helpers
// that split a path into its directory and its last component.
#pragma once

#include <string>

namespace dbms {

// The directory part of `path`: "." when it has none, "/" for the root.
std::string parentDirectory(const std::string& path);

// What follows the last slash of `path`, all of it when it has none.
std::string lastComponent(const std::string& path);

// Removes the named temporary file being written, if there is one; for a
// CleanupOnSignal that lives while a TemporaryFile is written.
// Async-signal-safe.
void removePendingTemporaryFile();

// The new content of a file while it is written, in the target's directory.
// Where the file system allows it the file has no name until `commit`
// gives it one just before the rename; otherwise it is created under a
// temporary name. Until `commit`, a named file is removed when the object
// goes (also on an exception) or, with removePendingTemporaryFile as the
// cleanup, a signal ends the process. The file is for its owner only (mode
// 0600). Not copyable; one is written at a time.
class TemporaryFile {
public:
    // Precondition: `directory` is an open descriptor of a directory that
    // outlives the object.
    explicit TemporaryFile(int directory);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The descriptor to write to; negative (errno set) when none could be made.
    int get() const { return fd; }

    // Gives the unnamed file a name (a named one has one), closes it, which
    // reports a failure of the last writes, and renames it over `target`, a
    // name in the same directory. False (errno set) when one step fails.
    // Precondition: the file was opened.
    bool commit(const std::string& target);

private:
    void remember(std::string chosen);
    void forgetName(bool remove);
    void createNamed();
    bool linkUnnamed();

    int directory;
    int fd = -1;
    std::string name;
    bool committed = false;
};

}  // namespace dbms
