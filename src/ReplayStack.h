// ReplayStack: the save files that OPEN is replaying at this moment, one
// inside the other, each with its identity on disk and the reader of its
// lines.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dbms {

class LineReader;

// Deletes a reader of a replayed file and closes the file it reads.
struct CloseReplayedFile {
    void operator()(LineReader* reader) const;
};

// A file being replayed by OPEN: its identity on disk, its name as OPEN
// opened it (NAME.txt), its path with links, "." and ".." resolved (empty
// when it could not be resolved) and the reader of its lines, which owns
// the open file, and how many of its lines have been read. Movable, not
// copyable.
struct ReplayedFile {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;
    std::string path;
    std::unique_ptr<LineReader, CloseReplayedFile> lines;
    uint64_t linesRead = 0;
};

// The files being replayed at this moment, the innermost last. A file is
// on the stack at most once, by identity and by path; both are looked up in
// logarithmic time, so that chains of many thousands of files stay quick.
// Not copyable (its files are open); movable.
class ReplayStack {
public:
    ReplayStack() = default;
    ReplayStack(const ReplayStack&) = delete;
    ReplayStack& operator=(const ReplayStack&) = delete;
    ReplayStack(ReplayStack&&) = default;
    ReplayStack& operator=(ReplayStack&&) = default;

    bool empty() const { return files.empty(); }
    // How many files are being replayed, one inside the other.
    size_t size() const { return files.size(); }
    // True when a file on the stack has the identity or the path of `file`.
    bool holds(const ReplayedFile& file) const;
    void push(ReplayedFile file);
    // The file `depth` levels in, 0 the outermost. Precondition: depth < size().
    const ReplayedFile& operator[](size_t depth) const { return files[depth]; }
    // Precondition: !empty().
    ReplayedFile& innermost() { return files.back(); }
    // Precondition: !empty().
    void pop();
    void clear();

private:
    std::vector<ReplayedFile> files;
    std::set<std::pair<dev_t, ino_t>> identities;
    std::set<std::string> paths;
};

}  // namespace dbms
