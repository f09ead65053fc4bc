// BlockCompression: a command-log block's entries replaced by their zstd
// frame once the block is full, with the context kept between blocks, and
// the entries read back from either form.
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
    struct Kept;
    // The size of the entries' frame, made in the kept room; 0 when it would
    // not be smaller than they are or cannot be made.
    size_t frameOf(std::string_view entries);
    std::unique_ptr<Kept> kept;
};

// The entries of `block`: its text, or its frame decompressed into
// `scratch`. The view lasts while the block and `scratch` are unchanged.
// Throws std::bad_alloc when memory runs out, as a growing string does.
std::string_view blockEntries(const LogBlock& block, std::string& scratch);

}  // namespace dbms
