// BlockCompressor: the command log's full blocks compressed with zstd, on a
// thread of its own, and a block's entries read back from either form.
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

    size_t entriesSize() const { return compressed ? entryBytes : text.size(); }
};

// True when this build compresses sealed blocks: it was built with zstd.
// Without it (WebAssembly, say) every block stays as its entries.
bool blockCompressionBuiltIn();

// The entries of `block`: its text, or its frame decompressed into
// `scratch`. The view lasts while the block and `scratch` are unchanged.
// Throws std::bad_alloc when memory runs out, as a growing string does.
std::string_view blockEntries(const LogBlock& block, std::string& scratch);

// Compresses the log's sealed blocks one after the other, each in place and
// only where its frame comes out smaller than its entries; a block that
// cannot be compressed (memory ran out) stays as it was. The work runs on a
// thread of its own that takes no signals, started with the first block,
// so that the statements being read do not wait for it; where no thread
// can be started it runs in the caller's. Not copyable.
class BlockCompressor {
public:
    BlockCompressor();
    // Waits for the block being compressed; the blocks still waiting stay
    // as they are.
    ~BlockCompressor();
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    // Hands over a sealed block. Precondition: nothing reads, changes,
    // moves or destroys `block` until settle() returns.
    void seal(LogBlock& block);
    // Returns once every block handed over is compressed or left as it was.
    void settle();

private:
    struct Worker;
    std::unique_ptr<Worker> worker;
};

}  // namespace dbms
