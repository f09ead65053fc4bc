// PartitionedJoin: the keys of both tables cut into parts by their hashes,
// each part joined apart on the pool's threads, and the parts' pairs
// merged in the left's order.
#include "PartitionedJoin.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "MappedBlocks.h"
#include "Uninitialized.h"

namespace dbms {

namespace {

// The key of one row as a part holds it. An integer key (the values of a
// column of canonical integers on both sides) is its value; a one-column
// text key is its length with the first and the last eight bytes (for a
// text of at most 16 bytes, the words of ShortText, which cover it all);
// a key of several columns is the hash of its row. Two keys of at most
// 16 bytes, or two integers, are equal exactly when their entries are;
// for longer texts and several columns equal entries name candidates
// whose cells are compared.
struct KeyEntry {
    uint64_t head;
    uint64_t tail;
    uint32_t length;  // an integer: 0; a text: its size; several columns: kSeveralColumns
    RowIndex row;
};
constexpr uint32_t kSeveralColumns = UINT32_MAX;
constexpr uint32_t kExactLength = 16;

bool sameEntry(const KeyEntry& a, const KeyEntry& b) {
    return a.head == b.head && a.tail == b.tail && a.length == b.length;
}

bool needsCells(const KeyEntry& entry) { return entry.length > kExactLength; }

// The entry's words multiplied out to 128 bits and folded, then mixed, so
// that every bit of the key reaches the high bits, which pick the part,
// and the low ones, which pick the slot within it.
uint64_t hashOf(const KeyEntry& entry) {
    __extension__ using Wide = unsigned __int128;
    const Wide product = static_cast<Wide>(entry.head ^ 0xA0761D6478BD642FULL) *
                         static_cast<Wide>(entry.tail ^ 0xE7037ED1A0B428DBULL ^ entry.length);
    uint64_t hash = static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
    hash ^= hash >> 32;
    hash *= 0xBF58476D1CE4E5B9ULL;
    return hash ^ (hash >> 29);
}

KeyEntry textEntry(std::string_view cell, RowIndex row) {
    if (cell.size() <= kExactLength) {
        const ShortText words(cell);
        return {words.head, words.tail, static_cast<uint32_t>(cell.size()), row};
    }
    KeyEntry entry{0, 0, static_cast<uint32_t>(cell.size()), row};
    std::memcpy(&entry.head, cell.data(), sizeof entry.head);
    std::memcpy(&entry.tail, cell.data() + cell.size() - sizeof entry.tail, sizeof entry.tail);
    return entry;
}

// The keys of one table, read in row order.
struct KeySource {
    const RowsView* view;
    std::optional<std::span<const int64_t>> values;  // both keys integers

    // Calls each(entry) for the rows first .. last - 1 in order.
    template <typename Each>
    void forEach(size_t first, size_t last, Each each) const {
        if (values) {
            for (size_t r = first; r < last; ++r) {
                each(KeyEntry{static_cast<uint64_t>((*values)[r]), 0, 0, static_cast<RowIndex>(r)});
            }
        } else if (view->cells.size() == 1) {
            const CellStore& column = *view->cells.front();
            const size_t present = std::max(first, std::min(column.size(), last));
            size_t r = first;
            column.forEach(first, present, [&](std::string_view cell) {
                each(textEntry(cell, static_cast<RowIndex>(r)));
                ++r;
            });
            for (; r < last; ++r) each(textEntry(std::string_view(), static_cast<RowIndex>(r)));
        } else {
            RowHashes hashes(*view);
            for (size_t r = first; r < last; ++r)
                each(KeyEntry{hashes[r], 0, kSeveralColumns, static_cast<RowIndex>(r)});
        }
    }
};

// One table's keys cut into parts: part p's entries are
// entries[start[p] .. start[p + 1] - 1], in row order; with rowParts, the
// part of each row as well.
static_assert(kMostParts <= 256, "a row's part is kept in a byte");
struct Parts {
    // Entries of many rows lie in a block of their own (MappedBlock), which
    // the program keeps for the next statement instead of waiting for the
    // system to take its pages back; fewer come from the heap.
    std::optional<MappedBlock> mapped;
    std::unique_ptr<KeyEntry[]> heap;
    KeyEntry* entries = nullptr;
    std::vector<size_t> start;
    std::vector<uint8_t> rowParts;
};

// Entries from this many bytes on lie in a block of their own: the heap
// hands out smaller blocks from memory it keeps (ProcessMemory.h).
constexpr size_t kMappedEntryBytes = size_t{32} << 20;

class Partitioner {
public:
    Partitioner(unsigned partBits, ThreadPool* pool, const StopRequest* stop)
        : partBits(partBits), parts(size_t{1} << partBits), pool(pool), stop(stop) {}

    size_t partCount() const { return parts; }
    size_t partOf(uint64_t hash) const { return partBits == 0 ? 0 : static_cast<size_t>(hash >> (64 - partBits)); }

    // Cuts the keys into parts: each chunk of rows counts its keys of each
    // part, and then writes them where the counts of the chunks before it
    // leave room, so that every part holds its keys in row order.
    Parts cut(const KeySource& keys, size_t rows, bool withRowParts) const {
        Parts cut;
        // Every entry is written before it is read, so none is zeroed first.
        if (rows * sizeof(KeyEntry) >= kMappedEntryBytes) {
            cut.entries = static_cast<KeyEntry*>(cut.mapped.emplace(rows * sizeof(KeyEntry)).data());
        } else {
            cut.heap = uninitialized<KeyEntry>(rows);
            cut.entries = cut.heap.get();
        }
        cut.start.assign(parts + 1, 0);
        if (withRowParts) cut.rowParts.resize(rows);
        const size_t chunks = chunkCount(pool, rows);
        std::vector<size_t> at(chunks * parts, 0);  // chunk c's count, then place, of part p at c * parts + p
        runTasks(chunks == 1 ? nullptr : pool, chunks, stop, [&](size_t c, const StopRequest* chunkStop) {
            const Chunk chunk = ThreadPool::chunkOf(rows, chunks, c);
            size_t* counts = at.data() + c * parts;
            forEachWithin(keys, chunk, chunkStop, [&](const KeyEntry& entry) {
                const size_t p = partOf(hashOf(entry));
                ++counts[p];
                if (withRowParts) cut.rowParts[entry.row] = static_cast<uint8_t>(p);
            });
        });
        if (stopRequested(stop)) return cut;
        size_t total = 0;
        for (size_t p = 0; p < parts; ++p) {
            cut.start[p] = total;
            for (size_t c = 0; c < chunks; ++c) {
                const size_t count = at[c * parts + p];
                at[c * parts + p] = total;
                total += count;
            }
        }
        cut.start[parts] = total;
        runTasks(chunks == 1 ? nullptr : pool, chunks, stop, [&](size_t c, const StopRequest* chunkStop) {
            const Chunk chunk = ThreadPool::chunkOf(rows, chunks, c);
            size_t* places = at.data() + c * parts;
            KeyEntry* entries = cut.entries;
            forEachWithin(keys, chunk, chunkStop, [&](const KeyEntry& entry) {
                const size_t p = withRowParts ? cut.rowParts[entry.row] : partOf(hashOf(entry));
                entries[places[p]++] = entry;
            });
        });
        return cut;
    }

private:
    template <typename Each>
    static void forEachWithin(const KeySource& keys, Chunk chunk, const StopRequest* stop, Each each) {
        for (size_t first = chunk.first; first < chunk.last && !stopRequested(stop); first += kRowsPerStopCheck) {
            keys.forEach(first, std::min(chunk.last, first + kRowsPerStopCheck), each);
        }
    }

    unsigned partBits;
    size_t parts;
    ThreadPool* pool;
    const StopRequest* stop;
};

// The pairs of one part: an open-addressing index of its right keys (each
// slot the first of a chain of the entries with that key, in row order),
// probed by its left keys in row order.
void joinPart(std::span<const KeyEntry> right, std::span<const KeyEntry> left, const RowsView& leftKey,
              const RowsView& rightKey, PairSink& sink, const StopRequest* stop) {
    if (right.empty() || left.empty()) return;
    constexpr uint32_t kNone = UINT32_MAX;
    const size_t capacity = std::max<size_t>(16, std::bit_ceil(2 * right.size()));
    const size_t mask = capacity - 1;
    std::vector<uint32_t> slots(capacity, kNone);
    std::vector<uint32_t> next(right.size(), kNone);
    // The slot of the entry's key, or the empty slot where it belongs.
    const auto slotOf = [&](const KeyEntry& entry) {
        for (size_t i = hashOf(entry) & mask;; i = (i + 1) & mask) {
            if (slots[i] == kNone || sameEntry(right[slots[i]], entry)) return i;
        }
    };
    // The slots a later entry will look at, and nearer the entry its slot
    // holds, are fetched ahead, as the part's index outgrows the nearest caches.
    constexpr size_t kSlotAhead = 16;
    constexpr size_t kEntryAhead = 8;
    const auto prefetchSlot = [&](const KeyEntry& entry) { __builtin_prefetch(&slots[hashOf(entry) & mask]); };
    const auto prefetchEntry = [&](const KeyEntry& entry) {
        const uint32_t held = slots[hashOf(entry) & mask];
        if (held != kNone) __builtin_prefetch(&right[held]);
    };
    // In reverse, so that each entry goes to the front of its chain and
    // every chain ends up in row order.
    for (size_t i = right.size(); i-- > 0;) {
        if (i >= kSlotAhead) prefetchSlot(right[i - kSlotAhead]);
        if (i >= kEntryAhead) prefetchEntry(right[i - kEntryAhead]);
        uint32_t& slot = slots[slotOf(right[i])];
        next[i] = slot;
        slot = static_cast<uint32_t>(i);
    }
    for (size_t first = 0; first < left.size(); first += kRowsPerStopCheck) {
        if (stopRequested(stop)) return;
        const size_t last = std::min(left.size(), first + kRowsPerStopCheck);
        for (size_t k = first; k < last; ++k) {
            if (sink.full()) return;
            if (k + kSlotAhead < left.size()) prefetchSlot(left[k + kSlotAhead]);
            if (k + kEntryAhead < left.size()) prefetchEntry(left[k + kEntryAhead]);
            const KeyEntry& entry = left[k];
            const bool checkCells = needsCells(entry);
            for (uint32_t i = slots[slotOf(entry)]; i != kNone; i = next[i]) {
                if (checkCells && !sameRow(leftKey, entry.row, rightKey, right[i].row)) continue;
                sink.add(entry.row, right[i].row);
            }
        }
    }
}

// The parts' pairs, each list in the left's order, merged into one in the
// left's order: a chunk of left rows a task, each left row's pairs taken
// from the part its key went to.
void mergeParts(std::vector<KeyPairs>& found, const std::vector<uint8_t>& rowParts, KeyPairs& pairs,
                const StopRequest* stop, ThreadPool* pool) {
    size_t total = 0;
    for (const KeyPairs& part : found) total += part.left.size();
    pairs.left.resize(total);
    pairs.right.resize(total);
    const size_t rows = rowParts.size();
    const size_t chunks = chunkCount(pool, rows);
    runTasks(chunks == 1 ? nullptr : pool, chunks, stop, [&](size_t c, const StopRequest* chunkStop) {
        const Chunk chunk = ThreadPool::chunkOf(rows, chunks, c);
        // Where each part's pairs of the chunk's rows begin, and where the
        // chunk's pairs go.
        std::vector<size_t> cursor(found.size());
        size_t out = 0;
        for (size_t p = 0; p < found.size(); ++p) {
            const std::vector<RowIndex>& lefts = found[p].left;
            cursor[p] = static_cast<size_t>(std::lower_bound(lefts.begin(), lefts.end(), chunk.first) - lefts.begin());
            out += cursor[p];
        }
        for (size_t first = chunk.first; first < chunk.last && !stopRequested(chunkStop); first += kRowsPerStopCheck) {
            const size_t last = std::min(chunk.last, first + kRowsPerStopCheck);
            for (size_t l = first; l < last; ++l) {
                const KeyPairs& part = found[rowParts[l]];
                size_t& at = cursor[rowParts[l]];
                for (; at < part.left.size() && part.left[at] == l; ++at, ++out) {
                    pairs.left[out] = part.left[at];
                    pairs.right[out] = part.right[at];
                }
            }
        }
    });
}

}  // namespace

bool partitionedKeyPairs(const RowsView& leftKey, const RowsView& rightKey, KeyPairs& pairs, const StopRequest* stop,
                         ThreadPool* pool, size_t partRows) {
    pairs = KeyPairs();
    std::optional<std::span<const int64_t>> rightValues = canonicalValues(rightKey);
    std::optional<std::span<const int64_t>> leftValues = rightValues ? canonicalValues(leftKey) : std::nullopt;
    if (!leftValues) rightValues = std::nullopt;
    unsigned partBits = 0;
    while ((rightKey.rows >> partBits) > partRows && (size_t{1} << partBits) < kMostParts) ++partBits;
    const Partitioner partitioner(partBits, pool, stop);
    const Parts right = partitioner.cut(KeySource{&rightKey, rightValues}, rightKey.rows, false);
    const Parts left = partitioner.cut(KeySource{&leftKey, leftValues}, leftKey.rows, partBits != 0);
    if (stopRequested(stop)) return true;
    const size_t parts = partitioner.partCount();
    std::vector<KeyPairs> found(parts);
    PairCount count;
    runTasks(parts == 1 ? nullptr : pool, parts, stop, [&](size_t p, const StopRequest* partStop) {
        const std::span<const KeyEntry> r(right.entries + right.start[p], right.start[p + 1] - right.start[p]);
        const std::span<const KeyEntry> l(left.entries + left.start[p], left.start[p + 1] - left.start[p]);
        found[p].left.reserve(l.size());
        found[p].right.reserve(l.size());
        PairSink sink(found[p], count);
        joinPart(r, l, leftKey, rightKey, sink, partStop);
        sink.flush();
    });
    if (count.tooMany()) return false;
    if (parts == 1) {
        pairs = std::move(found.front());
        return true;
    }
    mergeParts(found, left.rowParts, pairs, stop, pool);
    return true;
}

}  // namespace dbms
