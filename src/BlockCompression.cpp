// BlockCompression: zstd frames of the log's sealed blocks and their entries
// read back; without zstd, blocks stay as they are.
#include "BlockCompression.h"

#include <memory>

#ifdef DBMS_HAVE_ZSTD
#include <zstd.h>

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

struct BlockCompressor::Kept {
    std::unique_ptr<ZSTD_CCtx, ContextDeleter> context;
    // Only the pages a frame is written to become resident, so the room is
    // taken uninitialised.
    std::unique_ptr<char[]> room;
    size_t roomSize = 0;
};

bool blockCompressionBuiltIn() { return true; }

size_t BlockCompressor::frameOf(std::string_view entries) {
    try {
        if (!kept) kept = std::make_unique<Kept>();
        if (!kept->context) kept->context.reset(ZSTD_createCCtx());
        if (!kept->context) return 0;
        const size_t bound = ZSTD_compressBound(entries.size());
        if (bound > kept->roomSize) {
            kept->room = std::make_unique_for_overwrite<char[]>(bound);
            kept->roomSize = bound;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const size_t made = ZSTD_compressCCtx(kept->context.get(), kept->room.get(), kept->roomSize, entries.data(),
                                          entries.size(), kLevel);
    return ZSTD_isError(made) != 0 || made >= entries.size() ? 0 : made;
}

void BlockCompressor::compress(LogBlock& block) {
    const size_t made = frameOf(block.text);
    if (made == 0) return;
    try {
        std::string frame(kept->room.get(), made);
        block.entryBytes = block.text.size();
        block.text.swap(frame);
        block.compressed = true;
    } catch (const std::bad_alloc&) {
        // The block stays as its entries.
    }
}

void BlockCompressor::seal(std::string_view entries, LogBlock& block) {
    const size_t made = frameOf(entries);
    if (made == 0) {
        block = LogBlock{std::string(entries)};
        return;
    }
    block = LogBlock{std::string(kept->room.get(), made), entries.size(), true};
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

struct BlockCompressor::Kept {};

bool blockCompressionBuiltIn() { return false; }

void BlockCompressor::compress(LogBlock& /*block*/) {}

void BlockCompressor::seal(std::string_view entries, LogBlock& block) { block = LogBlock{std::string(entries)}; }

size_t BlockCompressor::frameOf(std::string_view /*entries*/) { return 0; }

std::string_view blockEntries(const LogBlock& block, std::string& /*scratch*/) { return block.text; }

#endif

BlockCompressor::BlockCompressor() = default;

// A copy compresses with a context of its own.
BlockCompressor::BlockCompressor(const BlockCompressor& /*other*/) {}

BlockCompressor& BlockCompressor::operator=(const BlockCompressor& /*other*/) { return *this; }

BlockCompressor::BlockCompressor(BlockCompressor&& other) noexcept = default;

BlockCompressor& BlockCompressor::operator=(BlockCompressor&& other) noexcept = default;

BlockCompressor::~BlockCompressor() = default;

}  // namespace dbms
