// DealtLists: items dealt out in one pass to many lists, each list keeping
// the order its items came in.
#pragma once

#include <algorithm>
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

// Lists of items, each in a block of its own. Dealing to many lists at
// once writes to as many places in memory; each such write would fetch its
// line and its page's translation first, which the caches cannot hold for
// a thousand lists. So each list's newest items gather in a line of its
// own (all the lines together fit a core's cache) that is written out
// whole once it fills. Each block is small enough for the heap to hand out
// again; a list that outgrows its block gets one twice as large. Moves,
// does not copy.
template <typename Item>
class DealtLists {
    static_assert(std::is_trivially_copyable_v<Item> && 64 % sizeof(Item) == 0);
    static constexpr size_t kPerLine = 64 / sizeof(Item);

public:
    // Room for room[l] items in list l to begin with.
    explicit DealtLists(std::span<const uint32_t> room) : added(room.size()), roomLines(room.size()) {
        blocks.reserve(room.size());
        for (size_t l = 0; l < room.size(); ++l) {
            roomLines[l] = (room[l] + kPerLine - 1) / kPerLine;
            blocks.push_back(uninitialized<Line>(roomLines[l]));
        }
        lines = uninitialized<Line>(room.size());
    }

    void add(size_t list, const Item& item) {
        const size_t at = added[list]++;
        Line& line = lines[list];
        line.items[at % kPerLine] = item;
        if (at % kPerLine == kPerLine - 1) {
            if (at / kPerLine == roomLines[list]) grow(list);
            writeLineOut(&blocks[list][at / kPerLine], &line);
        }
    }

    // Writes the lists' last lines, which are not full; the lists can then
    // be read. Call once, after the last add().
    void finish() {
        for (size_t l = 0; l < added.size(); ++l) {
            const size_t held = added[l] % kPerLine;
            if (held == 0) continue;
            if (added[l] / kPerLine == roomLines[l]) grow(l);
            std::memcpy(&blocks[l][added[l] / kPerLine], &lines[l], held * sizeof(Item));
        }
        lineWritesDone();
        lines.reset();
    }

    size_t count() const { return added.size(); }
    // Precondition: finish() was called.
    std::span<const Item> list(size_t l) const {
        if (added[l] == 0) return {};
        return {&blocks[l][0].items[0], added[l]};
    }
    // Lets go of a list's room once it has been read.
    void release(size_t l) { blocks[l].reset(); }

private:
    struct alignas(64) Line {
        Item items[kPerLine];
    };

    // A block twice as large for the list, its lines written out so far
    // copied over.
    void grow(size_t list) {
        lineWritesDone();
        const size_t larger = std::max<size_t>(1, 2 * roomLines[list]);
        std::unique_ptr<Line[]> block = uninitialized<Line>(larger);
        if (roomLines[list] != 0) std::memcpy(block.get(), blocks[list].get(), roomLines[list] * sizeof(Line));
        blocks[list] = std::move(block);
        roomLines[list] = larger;
    }

    std::vector<size_t> added;      // each list's items so far
    std::vector<size_t> roomLines;  // the lines each list's block holds
    std::vector<std::unique_ptr<Line[]>> blocks;
    std::unique_ptr<Line[]> lines;  // each list's line of newest items
};

}  // namespace dbms
