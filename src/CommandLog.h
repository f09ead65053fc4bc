// CommandLog: every statement line received, in order, stored compactly
// with each line's prefix shared with the line before it, in blocks that are
// compressed once full.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BlockCompression.h"

namespace dbms {

// Every statement line received, in order, byte for byte. Consecutive
// statements tend to begin alike ("INSERT INTO T VALUES FROM ( ..."), so
// each line is stored as the length of the prefix it shares with the line
// before it and the bytes that follow. Entries are packed into large blocks
// whose text does not move while it grows; the first line of each block is
// stored whole, so that a block can be read without the ones before it.
// The block that takes entries is written in a buffer of its own, taken
// uninitialised and used again for the block after it. A block is sealed
// when the next entry starts a block after it, and then, where the build
// has zstd, compressed where it comes out smaller (a long line's block
// stays as it is); readers decompress one block at a time. The sealing is
// done on the appending thread: on a thread of its own, its compression
// shared a processor core with the statements now and then (where the
// system cannot tell which processors share one), and a replay then took
// a fifth longer than with no second thread at all. A value type.
class CommandLog {
public:
    CommandLog() = default;
    CommandLog(const CommandLog& other);
    CommandLog& operator=(const CommandLog& other);
    CommandLog(CommandLog&& other) noexcept = default;
    CommandLog& operator=(CommandLog&& other) noexcept = default;

    void append(std::string_view line);
    // Takes the latest line out, leaving the log as it was before that line
    // was appended. Precondition: size() > 0.
    void removeLast();
    size_t size() const { return lines; }
    // Precondition: index < size().
    std::string at(size_t index) const;
    // The bytes the blocks hold: compressed ones count their frames.
    size_t storedBytes() const;

    // Reads the lines in order from line `first` on (none when first >=
    // size()), reading the block that holds it from its start. The view
    // given by next() stays valid until the following call. The log must
    // outlive the reader and not change while it reads.
    class Reader {
    public:
        explicit Reader(const CommandLog& log, size_t first = 0);
        // False after the last line.
        bool next(std::string_view& line);

    private:
        friend class CommandLog;
        // Steps into the next block when the entries of this one are read.
        void enterEntry();
        void load(size_t index);

        const CommandLog& log;
        size_t block = 0;
        size_t offset = 0;
        size_t remaining = 0;
        std::string current;
        // The entries of the block being read, and the room they are
        // decompressed into.
        std::string_view entries;
        std::string decoded;
    };

private:
    static constexpr size_t kBlockSize = size_t{1} << 20;
    // Every line whose index is a multiple of this is stored whole as well:
    // the compressed blocks of lines that take turns between tables, which
    // share little with the line before, come out markedly smaller.
    static constexpr size_t kRestartInterval = 16;
    // A line this long is stored whole and in a block of its own, and the
    // line after it shares nothing: the log then keeps no second copy of it,
    // and reading it back copies nothing.
    static constexpr size_t kLongLine = size_t{1} << 16;

    // Where an entry starts.
    struct Position {
        size_t block;
        size_t offset;
    };

    struct Block {
        LogBlock stored;
        // The index of the line whose entry comes first.
        size_t firstLine;
    };

    // Whether the last block is open and has room for the entry.
    bool lastBlockHasRoom(size_t entrySize) const;
    // Starts a block for the next line, sealing the one before it unless
    // that holds a long line. A long line's block (`ownBlock`) has room for
    // its entry alone.
    void startBlock(size_t entrySize, bool ownBlock);
    // Puts the open block's entries into its place in `blocks`, compressed
    // where they come out smaller. Precondition: lastBlockOpen.
    void sealOpenBlock();
    // The entries of block `index`: the open block's where they are
    // written, else as blockEntries reads them (into `scratch`).
    std::string_view entriesOf(size_t index, std::string& scratch) const;
    // Where the entry of line `index` starts. Precondition: index < size().
    Position entryStart(size_t index) const;
    // The block that holds line `index`. Precondition: index < size().
    size_t blockOf(size_t index) const;

    std::vector<Block> blocks;
    size_t lines = 0;
    bool lastWasLong = false;
    // Whether the last block takes more entries: it is not sealed and
    // holds no long line. Its entries are then `open`'s, and its place in
    // `blocks` holds no text.
    bool lastBlockOpen = false;
    // The line before the next one, unless it was long.
    std::string previous;
    BlockCompressor compressor;
    // The open block's entries, written in order.
    struct EntryBuffer {
        std::unique_ptr<char[]> bytes;
        size_t capacity = 0;
        size_t used = 0;
        std::string_view entries() const { return {bytes.get(), used}; }
    };
    EntryBuffer open;
};

}  // namespace dbms
