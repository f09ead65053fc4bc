// BlockCompression: a command-log block's entries replaced by their zstd
// frame once the block is full, with the context kept between blocks, on
// the caller's thread or on a sealer's thread of its own, and the entries
// read back from either form.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace dbms {

// A block of the command log's entries. Once the log has sealed it (it
// takes no more entries) it may be compressed: `text` then holds the
// compressed frame and `entryBytes` the length of the entries it stands
// for. A value type.
struct LogBlock {
    std::string text;
    size_t entryBytes = 0;
    bool compressed = false;
};

// True when this build compresses sealed blocks: it was built with zstd.
// Without it (WebAssembly, say) every block stays as its entries.
bool blockCompressionBuiltIn();

// Compresses sealed blocks, keeping the zstd context and its output room
// from one block to the next, so that a block costs no allocation but its
// frame. A copy starts without them. A value type.
class BlockCompressor {
public:
    BlockCompressor();
    BlockCompressor(const BlockCompressor& other);
    BlockCompressor& operator=(const BlockCompressor& other);
    BlockCompressor(BlockCompressor&& other) noexcept;
    BlockCompressor& operator=(BlockCompressor&& other) noexcept;
    ~BlockCompressor();

    // Replaces the entries of `block` by their frame when that is smaller.
    // A block that cannot be compressed (memory ran out, or no zstd) stays
    // as it was. Precondition: the block is not compressed.
    void compress(LogBlock& block);
    // Makes `block` hold the entries given: their frame when that is
    // smaller (as compress() would leave it), else a copy of them; the
    // entries of a log's open block, kept apart from it, go into a block
    // this way when it is sealed. Throws std::bad_alloc when memory runs
    // out for the copy. Precondition: `entries` do not lie in `block`.
    void seal(std::string_view entries, LogBlock& block);

private:
    friend class BackgroundSealer;
    struct Kept;
    // The size of the entries' frame, made in the kept room; 0 when it would
    // not be smaller than they are or cannot be made.
    size_t frameOf(std::string_view entries);
    std::unique_ptr<Kept> kept;
};

// Seals one block at a time on a thread of its own, started on first use
// and kept until the sealer goes: start() hands it a block's entries, which
// must stay where they are, unchanged, until finish() has put their frame
// (or, where that is no smaller, a copy of them) into the block's place, or
// until wait(). Where no thread can be started the entries are compressed
// at once, and without zstd they are copied in finish(). Not copyable: it
// owns the thread; a move takes over the block being sealed.
class BackgroundSealer {
public:
    BackgroundSealer();
    BackgroundSealer(const BackgroundSealer&) = delete;
    BackgroundSealer& operator=(const BackgroundSealer&) = delete;
    BackgroundSealer(BackgroundSealer&& other) noexcept;
    BackgroundSealer& operator=(BackgroundSealer&& other) noexcept;
    // Waits for the block being compressed, then stops the thread.
    ~BackgroundSealer();

    // Precondition: busy() is false.
    void start(std::string_view given);
    // True from start() until finish().
    bool busy() const { return pending; }
    // Waits for the compression and fills `block` as BlockCompressor::seal
    // does. Throws std::bad_alloc when memory runs out for the copy; the
    // sealer is then still busy. Precondition: busy().
    void finish(LogBlock& block);
    // The bytes the block will hold once finished; waits for the
    // compression. Precondition: busy().
    size_t finishedSize() const;
    // Waits until the thread no longer reads the entries; busy() stays.
    void wait() const noexcept;

private:
    struct Worker;
    std::unique_ptr<Worker> worker;
    std::string_view entries;
    bool pending = false;
};

// The entries of `block`: its text, or its frame decompressed into
// `scratch`. The view lasts while the block and `scratch` are unchanged.
// Throws std::bad_alloc when memory runs out, as a growing string does.
std::string_view blockEntries(const LogBlock& block, std::string& scratch);

}  // namespace dbms
