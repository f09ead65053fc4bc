// BlockCompression: zstd frames of the log's sealed blocks and their entries
// read back; without zstd, blocks stay as they are.
#include "BlockCompression.h"

#ifdef DBMS_HAVE_ZSTD
#include <zstd.h>

#include <memory>
#include <new>
#include <string>
#endif

namespace dbms {

#ifdef DBMS_HAVE_ZSTD

namespace {

// zstd's fastest level that still searches for matches: the log's lines
// repeat one another, so that a megabyte of entries comes out at some 40
// kilobytes, at well over a gigabyte a second.
constexpr int kLevel = 1;

struct ContextDeleter {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

}  // namespace

bool blockCompressionBuiltIn() { return true; }

void compressBlock(LogBlock& block) {
    const size_t size = block.text.size();
    try {
        // A context for each block: the log keeps no compression state
        // between blocks, which come a megabyte apart.
        const std::unique_ptr<ZSTD_CCtx, ContextDeleter> context(ZSTD_createCCtx());
        if (!context) return;
        // Only the pages a frame is written to become resident, so the room
        // is taken uninitialised.
        const size_t roomSize = ZSTD_compressBound(size);
        const auto room = std::make_unique_for_overwrite<char[]>(roomSize);
        const size_t made = ZSTD_compressCCtx(context.get(), room.get(), roomSize, block.text.data(), size, kLevel);
        if (ZSTD_isError(made) != 0 || made >= size) return;
        std::string frame(room.get(), made);
        block.text.swap(frame);
        block.entryBytes = size;
        block.compressed = true;
    } catch (const std::bad_alloc&) {
        // The block stays as its entries.
    }
}

std::string_view blockEntries(const LogBlock& block, std::string& scratch) {
    if (!block.compressed) return block.text;
    scratch.resize(block.entryBytes);
    const size_t made = ZSTD_decompress(scratch.data(), scratch.size(), block.text.data(), block.text.size());
    // A frame the log made itself fails to decompress only for want of memory.
    if (ZSTD_isError(made) != 0 || made != block.entryBytes) throw std::bad_alloc();
    return scratch;
}

#else

bool blockCompressionBuiltIn() { return false; }

void compressBlock(LogBlock& /*block*/) {}

std::string_view blockEntries(const LogBlock& block, std::string& /*scratch*/) { return block.text; }

#endif

}  // namespace dbms
