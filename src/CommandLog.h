// CommandLog: every statement line received, in order, stored compactly
// with each line's prefix shared with the line before it, in blocks that are
// compressed once full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "BlockCompression.h"

namespace dbms {

// Every statement line received, in order, byte for byte. Consecutive
// statements tend to begin alike ("INSERT INTO T VALUES FROM ( ..."), so
// each line is stored as the length of the prefix it shares with the line
// before it and the bytes that follow; every kRestartInterval-th line is
// stored whole so that a line can be found without decoding the whole log.
// Entries are packed into large blocks whose text does not move while it
// grows. A block is sealed when the next entry starts a block after it,
// and then, where the build has zstd, compressed (a long line's block
// stays as it is); readers decompress one block at a time. A value type.
class CommandLog {
public:
    // Every line whose index is a multiple of this is stored whole: a
    // reader can start there, at its restart point.
    static constexpr size_t kRestartInterval = 16;

    void append(std::string_view line);
    // Takes the latest line out, leaving the log as it was before that line
    // was appended. Precondition: size() > 0.
    void removeLast();
    size_t size() const { return lines; }
    // Precondition: index < size().
    std::string at(size_t index) const;
    // The bytes the blocks hold: compressed ones count their frames.
    size_t storedBytes() const;

    // Reads the lines in order, from the first or from the restart point
    // of line group * kRestartInterval.
    // The view given by next() stays valid until the following call. The
    // log must outlive the reader and not change while it reads.
    class Reader {
    public:
        explicit Reader(const CommandLog& log, size_t group = 0);
        // False after the last line.
        bool next(std::string_view& line);

    private:
        friend class CommandLog;
        // Steps into the next block when the entries of this one are read.
        void enterEntry();
        void load(size_t index);

        const CommandLog& log;
        size_t block;
        size_t offset;
        size_t remaining;
        std::string current;
        // The entries of the block being read, and the room they are
        // decompressed into.
        std::string_view entries;
        std::string decoded;
    };

private:
    static constexpr size_t kBlockSize = size_t{1} << 20;
    // A line this long is stored whole and in a block of its own, and the
    // line after it shares nothing: the log then keeps no second copy of it,
    // and reading it back copies nothing.
    static constexpr size_t kLongLine = size_t{1} << 16;

    // Where a group of kRestartInterval lines starts.
    struct Position {
        uint32_t block;
        uint32_t offset;
    };

    // The block the next entry goes to; a new block seals the one before
    // it unless that holds a long line.
    std::string& blockWithRoom(size_t entrySize, bool ownBlock);
    // Where the entry of line `index` starts. Precondition: index < size().
    Position entryStart(size_t index) const;
    std::vector<LogBlock> blocks;
    std::vector<Position> groups;
    size_t lines = 0;
    bool lastWasLong = false;
    // Whether the last block takes more entries: it is not sealed and
    // holds no long line.
    bool lastBlockOpen = false;
    // The line before the next one, unless it was long.
    std::string previous;
};

}  // namespace dbms
