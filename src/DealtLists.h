// DealtLists: items dealt out in one pass to many lists whose sizes are
// counted first, each list keeping the order its items came in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Uninitialized.h"

namespace dbms {

// Writes the 64 bytes at `from` to `to` past the caches where the machine
// can: a list written a line at a time is read back only once all lists
// are dealt, by which time the caches would have let go of it anyway.
// Precondition: both are 64-byte aligned.
inline void writeLineOut(void* to, const void* from) {
#if defined(__SSE2__)
    auto* out = static_cast<__m128i*>(to);
    const auto* in = static_cast<const __m128i*>(from);
    for (int k = 0; k < 4; ++k) _mm_stream_si128(out + k, _mm_load_si128(in + k));
#else
    std::memcpy(to, from, 64);
#endif
}

// Waits until the lines written out are in memory, before anything reads
// them.
inline void lineWritesDone() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// Lists of items, all in one block. Dealing to many lists at once writes
// to as many places in memory; each such write would fetch its line and
// its page's translation first, which the caches cannot hold for a
// thousand lists. So each list's newest items gather in a line of its own
// (all the lines together fit a core's cache) that is written out whole
// once it fills, and each list begins on a line. Moves, does not copy.
template <typename Item>
class DealtLists {
    static_assert(std::is_trivially_copyable_v<Item> && 64 % sizeof(Item) == 0);
    static constexpr size_t kPerLine = 64 / sizeof(Item);

public:
    // Room for counts[l] items in list l.
    explicit DealtLists(std::span<const uint32_t> counts) : added(counts.size()) {
        blocks.reserve(counts.size());
        for (const uint32_t count : counts) blocks.push_back(uninitialized<Line>((count + kPerLine - 1) / kPerLine));
        lines = uninitialized<Line>(counts.size());
    }

    // Precondition: fewer than counts[list] items added to the list so far.
    void add(size_t list, const Item& item) {
        const size_t at = added[list]++;
        Line& line = lines[list];
        line.items[at % kPerLine] = item;
        if (at % kPerLine == kPerLine - 1) writeLineOut(&blocks[list][at / kPerLine], &line);
    }

    // Writes the lists' last lines, which are not full; the lists can then
    // be read. Call once, after the last add().
    void finish() {
        for (size_t l = 0; l < added.size(); ++l) {
            const size_t held = added[l] % kPerLine;
            if (held != 0) std::memcpy(&blocks[l][added[l] / kPerLine], &lines[l], held * sizeof(Item));
        }
        lineWritesDone();
        lines.reset();
    }

    size_t count() const { return added.size(); }
    // Precondition: finish() was called.
    std::span<const Item> list(size_t l) const { return {&blocks[l][0].items[0], added[l]}; }
    // Lets go of a list's room once it has been read.
    void release(size_t l) { blocks[l].reset(); }

private:
    struct alignas(64) Line {
        Item items[kPerLine];
    };

    std::vector<size_t> added;  // each list's items so far
    // Each list's own room, small enough for the heap to hand out again.
    std::vector<std::unique_ptr<Line[]>> blocks;
    std::unique_ptr<Line[]> lines;  // each list's line of newest items
};

}  // namespace dbms
