// RowPartitions: a table's rows scattered by hash into parts of compact
// entries, the set of one part's rows, and intersection and distinct
// worked out a part at a time.
#include "RowPartitions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "Uninitialized.h"

namespace dbms {

namespace {

// Parts of about this many rows: a part's set (two to four 8-byte slots a
// row) and its rows' entries, a few MiB, stay in the cache while the part
// is worked, and the parts are few enough that the rows scattered to them
// are written to few places at once (with 1,024 parts at 10M rows the
// scatter took longer than the work it saved).
constexpr size_t kPartRows = size_t{1} << 16;

// At most 2^kMostPartBits parts: more would scatter the rows to more places
// at once than the caches and the address translation hold.
constexpr unsigned kMostPartBits = 10;

// The head of an entry: the row's index in its table, the low half of the
// row's hash and the length of the row's encoding that follows, which is
// each cell's length (7 bits a byte, the low bits first, the high bit set
// on every byte but the last) and then its bytes. Two rows of the same
// column count are equal exactly when their encodings are.
struct EntryHead {
    uint32_t row;
    uint32_t hash;
    uint32_t length;
};

EntryHead headOf(const char* entry) {
    EntryHead head{};
    std::memcpy(&head, entry, sizeof head);
    return head;
}

size_t lengthBytes(size_t length) {
    size_t bytes = 1;
    for (; length >= 0x80; length >>= 7) ++bytes;
    return bytes;
}

char* putLength(char* out, size_t length) {
    for (; length >= 0x80; length >>= 7) *out++ = static_cast<char>((length & 0x7F) | 0x80);
    *out++ = static_cast<char>(length);
    return out;
}

// Writes a cell's encoding: its length, then its bytes, a short cell's by
// a load or two of words rather than a call. Returns where it ends.
char* putCell(char* out, std::string_view cell) {
    out = putLength(out, cell.size());
    const char* in = cell.data();
    const size_t n = cell.size();
    if (n >= 8 && n <= 16) {
        std::memcpy(out, in, 8);
        std::memcpy(out + n - 8, in + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(out, in, 4);
        std::memcpy(out + n - 4, in + n - 4, 4);
    } else if (n != 0) {
        std::memcpy(out, in, n);
    }
    return out + n;
}

// Calls each(i, cell) with the cell of column `column` of each row first + i
// up to last, in order, walking the column's pages; a cell the column lacks
// is empty text.
template <typename Each>
void forCellsOf(const RowsView& table, size_t column, size_t first, size_t last, Each each) {
    const CellStore& cells = *table.cells[column];
    const size_t present = std::max(first, std::min(cells.size(), last));
    size_t i = 0;
    cells.forEach(first, present, [&](std::string_view cell) { each(i++, cell); });
    for (; i < last - first; ++i) each(i, std::string_view());
}

// The rows are put into entries a block at a time, column by column.
constexpr size_t kBlock = RowHashes::kBlock;

bool sameEntry(const char* a, const char* b) {
    const EntryHead x = headOf(a);
    const EntryHead y = headOf(b);
    if (x.length != y.length) return false;
    const char* const p = a + sizeof x;
    const char* const q = b + sizeof y;
    const size_t n = x.length;
    if (n <= 16) return sameText({p, n}, {q, n});
    // Up to 32 bytes as two overlapping halves of 16, each compared inline.
    if (n <= 32) return sameText({p, 16}, {q, 16}) && sameText({p + n - 16, 16}, {q + n - 16, 16});
    return std::memcmp(p, q, n) == 0;
}

// The number of a part's bits that splits `rows` rows into parts of about
// kPartRows, and, when the pool shares the rows out, into at least a few
// parts a thread, so that the threads' shares of the parts stay even.
unsigned partBitsFor(size_t rows, const ThreadPool* pool) {
    const size_t least = chunkCount(pool, rows) == 1 ? 1 : pool->threads() * ThreadPool::kChunksPerThread;
    unsigned bits = 0;
    while (bits < kMostPartBits && ((rows >> bits) > kPartRows || (size_t{1} << bits) < least)) ++bits;
    return bits;
}

// Entries are written into blocks of kBlockBytes (one larger than that
// gets a block of its own), so that a part's entries are named in 32 bits:
// the block's place among the part's blocks, and the offset in it.
constexpr unsigned kOffsetBits = 15;
constexpr size_t kBlockBytes = size_t{1} << kOffsetBits;
constexpr size_t kMostBlocks = size_t{1} << (32 - kOffsetBits);

// A block of a part's entries, filled from its start.
struct Block {
    const char* data;
    size_t used;
};

// The blocks are cut from slabs of kSlabBytes, so that a chunk's parts
// take a few allocations. Plain allocations: asking for huge pages
// (SlotMemory) had the kernel compact memory on the first touches, which
// cost more than the parts' work in a fresh process.
constexpr size_t kSlabBytes = size_t{4} << 20;

// The entries one chunk of a table's rows writes, part by part. Not
// copyable: it owns its slabs.
struct ChunkEntries {
    std::vector<std::vector<Block>> parts;
    std::vector<size_t> rows;  // each part's
    std::vector<char*> next;   // where each part's next entry goes
    std::vector<char*> end;    // the end of each part's latest block
    std::vector<std::unique_ptr<char[]>> slabs;
    char* slab = nullptr;          // the latest slab of kSlabBytes
    size_t slabUsed = kSlabBytes;  // its bytes given out

    explicit ChunkEntries(size_t partCount)
        : parts(partCount), rows(partCount, 0), next(partCount, nullptr), end(partCount, nullptr) {}

    // Room for an entry of `bytes` bytes at the end of the part's entries.
    char* room(size_t part, size_t bytes) {
        if (static_cast<size_t>(end[part] - next[part]) < bytes) addBlock(part, bytes);
        char* const at = next[part];
        next[part] += bytes;
        ++rows[part];
        return at;
    }

    // Records the bytes used of each part's latest block, once all are written.
    void finish() {
        for (size_t p = 0; p < parts.size(); ++p) {
            if (!parts[p].empty()) parts[p].back().used = static_cast<size_t>(next[p] - parts[p].back().data);
        }
    }

private:
    void addBlock(size_t part, size_t bytes) {
        std::vector<Block>& blocks = parts[part];
        if (!blocks.empty()) blocks.back().used = static_cast<size_t>(next[part] - blocks.back().data);
        const size_t capacity = std::max(kBlockBytes, bytes);
        char* data = nullptr;
        if (capacity > kSlabBytes) {
            slabs.push_back(uninitialized<char>(capacity));
            data = slabs.back().get();
        } else {
            if (kSlabBytes - slabUsed < capacity) {
                slabs.push_back(uninitialized<char>(kSlabBytes));
                slab = slabs.back().get();
                slabUsed = 0;
            }
            data = slab + slabUsed;
            slabUsed += capacity;
        }
        blocks.push_back({data, 0});
        next[part] = data;
        end[part] = data + capacity;
    }
};

// A table's rows scattered into 2^bits parts by the high bits of their
// hashes (RowHashes'), each part's entries in blocks, its rows ascending.
// One pass over the rows a chunk a thread, a block of rows at a time: the
// block's cells are read column by column to hash the rows and size their
// entries, a place is taken for each at the end of its part's entries, and
// the cells are read again, from the cache, and written there. The parts'
// entries from the chunks then follow one another in chunk order. Not
// copyable: it owns the slabs the blocks are cut from.
class PartitionedRows {
public:
    PartitionedRows(const RowsView& table, unsigned bits, const StopRequest* stop, ThreadPool* pool)
        : bits(bits), blocks(size_t{1} << bits), counts(size_t{1} << bits, 0) {
        const size_t parts = counts.size();
        const size_t chunks = chunkCount(pool, table.rows);
        std::vector<std::optional<ChunkEntries>> written(chunks);
        // Per chunk: 1 once its rows are all written, 2 for a row too large
        // for an entry.
        std::vector<uint8_t> done(chunks, 0);
        forChunks(pool, table.rows, stop, [&](Chunk chunk, const StopRequest* chunkStop) {
            ChunkEntries& entries = written[chunk.index].emplace(parts);
            done[chunk.index] = writeEntries(table, chunk, entries, chunkStop);
            entries.finish();
        });
        if (std::find(done.begin(), done.end(), 2) != done.end()) state = State::tooLarge;
        if (!std::all_of(done.begin(), done.end(), [](uint8_t d) { return d == 1; })) return;
        for (std::optional<ChunkEntries>& entries : written) {
            for (size_t p = 0; p < parts; ++p) {
                blocks[p].insert(blocks[p].end(), entries->parts[p].begin(), entries->parts[p].end());
                counts[p] += entries->rows[p];
            }
            for (std::unique_ptr<char[]>& slab : entries->slabs) slabs.push_back(std::move(slab));
        }
        for (const std::vector<Block>& part : blocks) {
            if (part.size() > kMostBlocks) state = State::tooLarge;
        }
        if (state != State::tooLarge) state = State::whole;
    }

    // True when a row is too large for an entry or a part for its set to
    // name its entries in 32 bits: then, as after a stop, no part holds any
    // rows.
    bool tooLarge() const { return state == State::tooLarge; }
    size_t parts() const { return counts.size(); }
    size_t rowsIn(size_t part) const { return state == State::whole ? counts[part] : 0; }
    std::span<const Block> blocksOf(size_t part) const {
        if (state != State::whole) return {};
        return blocks[part];
    }

private:
    enum class State { stopped, tooLarge, whole };

    size_t partOf(uint64_t hash) const { return bits == 0 ? 0 : static_cast<size_t>(hash >> (64 - bits)); }

    // Writes the entries of the chunk's rows; 1 when done, 0 once `stop` is
    // requested, 2 for a row too large.
    uint8_t writeEntries(const RowsView& table, Chunk chunk, ChunkEntries& entries, const StopRequest* stop) const {
        std::array<size_t, kBlock> size{};
        std::array<uint64_t, kBlock> hash{};
        std::array<char*, kBlock> out{};
        for (size_t first = chunk.first; first < chunk.last; first += kBlock) {
            if ((first - chunk.first) % kRowsPerStopCheck == 0 && stopRequested(stop)) return 0;
            const size_t last = std::min(chunk.last, first + kBlock);
            std::fill(size.begin(), size.end(), sizeof(EntryHead));
            std::fill(hash.begin(), hash.end(), RowHashes::kSeed);
            for (size_t c = 0; c < table.cells.size(); ++c) {
                forCellsOf(table, c, first, last, [&](size_t i, std::string_view cell) {
                    size[i] += lengthBytes(cell.size()) + cell.size();
                    RowHashes::mix(hash[i], cell);
                });
            }
            for (size_t i = 0; i < last - first; ++i) {
                const size_t bytes = size[i];
                if (bytes - sizeof(EntryHead) > UINT32_MAX) return 2;
                const uint64_t rowHash = RowHashes::finished(hash[i]);
                char* const entry = entries.room(partOf(rowHash), bytes);
                const EntryHead head = {static_cast<uint32_t>(first + i), static_cast<uint32_t>(rowHash),
                                        static_cast<uint32_t>(bytes - sizeof(EntryHead))};
                std::memcpy(entry, &head, sizeof head);
                out[i] = entry + sizeof head;
            }
            for (size_t c = 0; c < table.cells.size(); ++c) {
                forCellsOf(table, c, first, last,
                           [&](size_t i, std::string_view cell) { out[i] = putCell(out[i], cell); });
            }
        }
        return 1;
    }

    unsigned bits;
    State state = State::stopped;
    std::vector<std::vector<Block>> blocks;  // each part's, in order
    std::vector<size_t> counts;              // each part's rows
    std::vector<std::unique_ptr<char[]>> slabs;
};

// Calls ahead(head) and then each(entry, head, ref) for the entries of a
// part, in order, a batch of kBatch entries at a time: ahead() for each of
// the batch first, to fetch what each() will read into the cache. `ref`
// names the entry among the part's: its block's place and its offset.
constexpr size_t kBatch = 32;

template <typename Ahead, typename Each>
void forEntries(const PartitionedRows& rows, size_t part, Ahead ahead, Each each) {
    struct Item {
        const char* entry;
        EntryHead head;
        uint32_t ref;
    };
    std::array<Item, kBatch> batch{};
    const std::span<const Block> blocks = rows.blocksOf(part);
    for (size_t b = 0; b < blocks.size(); ++b) {
        const char* const data = blocks[b].data;
        const size_t used = blocks[b].used;
        for (size_t offset = 0; offset < used;) {
            size_t count = 0;
            for (; count < kBatch && offset < used; ++count) {
                const EntryHead head = headOf(data + offset);
                batch[count] = {data + offset, head, static_cast<uint32_t>((b << kOffsetBits) | offset)};
                ahead(head);
                offset += sizeof head + head.length;
            }
            for (size_t i = 0; i < count; ++i) each(batch[i].entry, batch[i].head, batch[i].ref);
        }
    }
}

// A set of the entries of one part, by open addressing over 8-byte slots:
// the entry's name in the part (forEntries) plus one in the high half, the
// low half of its row's hash in the low half (0 for an empty slot).
// Emptied for each part in turn, keeping its slots' memory.
class PartSet {
public:
    // Empties the set for at most `entries` entries of the part.
    void reset(std::span<const Block> part, size_t entries) {
        blocks = part;
        const size_t capacity = std::bit_ceil(std::max<size_t>(16, 2 * entries));
        mask = capacity - 1;
        slots.assign(capacity, 0);
    }

    // Adds an entry of the part unless an equal one is held; true when it
    // was added.
    bool insert(const char* entry, EntryHead head, uint32_t ref) {
        uint64_t& slot = slots[findSlot(entry, head.hash)];
        if (slot != 0) return false;
        slot = ((uint64_t{ref} + 1) << 32) | head.hash;
        return true;
    }

    // Loads the slot where the probe of an entry with this hash starts.
    void prefetch(uint32_t hash) const { __builtin_prefetch(&slots[hash & mask]); }

    // True when an entry equal to this one, of any part, is held.
    bool holds(const char* entry, EntryHead head) const { return slots[findSlot(entry, head.hash)] != 0; }

private:
    const char* entryAt(uint64_t slot) const {
        const uint64_t ref = (slot >> 32) - 1;
        return blocks[ref >> kOffsetBits].data + (ref & (kBlockBytes - 1));
    }

    size_t findSlot(const char* entry, uint32_t hash) const {
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const uint64_t slot = slots[i];
            if (slot == 0) return i;
            if (static_cast<uint32_t>(slot) == hash && sameEntry(entryAt(slot), entry)) return i;
        }
    }

    std::span<const Block> blocks;
    size_t mask = 0;
    std::vector<uint64_t> slots;
};

// One bit a row of a table, set by the parts' tasks: with more than one
// thread at once, by an atomic operation on the bit's word.
class RowMarks {
public:
    RowMarks(size_t rows, bool shared) : words((rows + 63) / 64, 0), shared(shared) {}

    void mark(size_t row) {
        const uint64_t bit = uint64_t{1} << (row % 64);
        if (shared) {
            __atomic_fetch_or(&words[row / 64], bit, __ATOMIC_RELAXED);
        } else {
            words[row / 64] |= bit;
        }
    }

    // The marked rows (or, `marked` false, the others), ascending: each
    // chunk of rows counts them on a thread, then lists them on a thread
    // straight into its place in the result.
    std::vector<RowIndex> rows(size_t rowCount, const StopRequest* stop, ThreadPool* pool, bool marked = true) const {
        const size_t chunks = chunkCount(pool, rowCount);
        std::vector<size_t> starts(chunks + 1, 0);
        forChunks(pool, rowCount, stop, [&](Chunk chunk, const StopRequest* /*chunkStop*/) {
            size_t count = 0;
            forWords(chunk, marked,
                     [&](size_t /*row*/, uint64_t word) { count += static_cast<size_t>(std::popcount(word)); });
            starts[chunk.index + 1] = count;
        });
        for (size_t c = 0; c < chunks; ++c) starts[c + 1] += starts[c];
        std::vector<RowIndex> listed(starts[chunks]);
        forChunks(pool, rowCount, stop, [&](Chunk chunk, const StopRequest* /*chunkStop*/) {
            RowIndex* out = listed.data() + starts[chunk.index];
            forWords(chunk, marked, [&](size_t row, uint64_t word) {
                for (; word != 0; word &= word - 1) *out++ = static_cast<RowIndex>(row + std::countr_zero(word));
            });
        });
        return listed;
    }

private:
    // Calls each(row, word) for the chunk's rows, a word at a time: bit i
    // of `word` is set when row + i is marked (or, `marked` false, is not).
    template <typename Each>
    void forWords(Chunk chunk, bool marked, Each each) const {
        for (size_t r = chunk.first; r < chunk.last;) {
            const size_t end = std::min(chunk.last, (r | 63) + 1);
            uint64_t word = (marked ? words[r / 64] : ~words[r / 64]) >> (r % 64);
            if (end - r < 64) word &= (uint64_t{1} << (end - r)) - 1;
            each(r, word);
            r = end;
        }
    }

    std::vector<uint64_t> words;
    bool shared;
};

// The sets a task works its parts with, one a table, each keeping its
// slots' memory from part to part.
struct PartSets {
    PartSet first;
    PartSet second;
};

// Calls work(sets, part) for every part, the parts cut into a few ranges a
// thread, each range a task with sets of its own.
template <typename Work>
void forParts(size_t parts, size_t rows, const StopRequest* stop, ThreadPool* pool, Work work) {
    const size_t tasks =
        chunkCount(pool, rows) == 1 ? 1 : std::min(parts, pool->threads() * ThreadPool::kChunksPerThread);
    runTasks(tasks == 1 ? nullptr : pool, tasks, stop, [&](size_t task, const StopRequest* taskStop) {
        const Chunk range = ThreadPool::chunkOf(parts, tasks, task);
        PartSets sets;
        for (size_t p = range.first; p < range.last && !stopRequested(taskStop); ++p) work(sets, p);
    });
}

bool sharedMarks(size_t rows, ThreadPool* pool) { return chunkCount(pool, rows) > 1; }

// The rows of `first` that work(a, b, sets, part, marks) marks, ascending
// (or, `marked` false, the others): the two tables scattered into the same
// parts, a and b, and work called for every part on the pool's threads,
// with marks of the first table's rows. Nothing as for rowsHeldIn; none
// once `stop` is requested, when no part was worked.
template <typename Work>
std::optional<std::vector<RowIndex>> rowsMarkedInParts(const RowsView& first, const RowsView& second, bool marked,
                                                       const StopRequest* stop, ThreadPool* pool, Work work) {
    const size_t rows = first.rows + second.rows;
    const unsigned bits = partBitsFor(std::max(first.rows, second.rows), pool);
    const PartitionedRows a(first, bits, stop, pool);
    const PartitionedRows b(second, bits, stop, pool);
    if (a.tooLarge() || b.tooLarge()) return std::nullopt;
    RowMarks marks(first.rows, sharedMarks(rows, pool));
    forParts(a.parts(), rows, stop, pool, [&](PartSets& sets, size_t p) { work(a, b, sets, p, marks); });
    if (stopRequested(stop)) return std::vector<RowIndex>{};
    return marks.rows(first.rows, stop, pool, marked);
}

// The rows of `first`, ascending, equal to some row of `second` (or,
// `held` false, to none).
std::optional<std::vector<RowIndex>> rowsFoundIn(const RowsView& first, const RowsView& second, bool held,
                                                 const StopRequest* stop, ThreadPool* pool) {
    return rowsMarkedInParts(
        first, second, held, stop, pool,
        [](const PartitionedRows& a, const PartitionedRows& b, PartSets& sets, size_t p, RowMarks& found) {
            if (a.rowsIn(p) == 0 || b.rowsIn(p) == 0) return;
            PartSet& set = sets.second;
            set.reset(b.blocksOf(p), b.rowsIn(p));
            const auto ahead = [&set](EntryHead head) { set.prefetch(head.hash); };
            forEntries(b, p, ahead,
                       [&](const char* entry, EntryHead head, uint32_t ref) { set.insert(entry, head, ref); });
            forEntries(a, p, ahead, [&](const char* entry, EntryHead head, uint32_t /*ref*/) {
                if (set.holds(entry, head)) found.mark(head.row);
            });
        });
}

}  // namespace

std::optional<std::vector<RowIndex>> rowsHeldIn(const RowsView& first, const RowsView& second, const StopRequest* stop,
                                                ThreadPool* pool) {
    if (first.cells.size() != second.cells.size()) return std::vector<RowIndex>{};
    return rowsFoundIn(first, second, true, stop, pool);
}

std::optional<std::vector<RowIndex>> rowsNotHeldIn(const RowsView& first, const RowsView& second,
                                                   const StopRequest* stop, ThreadPool* pool) {
    if (first.cells.size() != second.cells.size()) return rowsInOrder(first.rows);
    return rowsFoundIn(first, second, false, stop, pool);
}

std::optional<std::vector<RowIndex>> firstOfEqualRows(const RowsView& table, const StopRequest* stop,
                                                      ThreadPool* pool) {
    const PartitionedRows parts(table, partBitsFor(table.rows, pool), stop, pool);
    if (parts.tooLarge()) return std::nullopt;
    RowMarks firsts(table.rows, sharedMarks(table.rows, pool));
    forParts(parts.parts(), table.rows, stop, pool, [&](PartSets& sets, size_t p) {
        PartSet& set = sets.first;
        set.reset(parts.blocksOf(p), parts.rowsIn(p));
        forEntries(
            parts, p, [&set](EntryHead head) { set.prefetch(head.hash); },
            [&](const char* entry, EntryHead head, uint32_t ref) {
                if (set.insert(entry, head, ref)) firsts.mark(head.row);
            });
    });
    return firsts.rows(table.rows, stop, pool);
}

std::optional<std::vector<RowIndex>> firstOfEqualRowsNotIn(const RowsView& table, const RowsView& other,
                                                           const StopRequest* stop, ThreadPool* pool) {
    if (table.cells.size() != other.cells.size()) return firstOfEqualRows(table, stop, pool);
    return rowsMarkedInParts(
        table, other, true, stop, pool,
        [](const PartitionedRows& a, const PartitionedRows& b, PartSets& sets, size_t p, RowMarks& firsts) {
            if (a.rowsIn(p) == 0) return;
            sets.second.reset(b.blocksOf(p), b.rowsIn(p));
            forEntries(
                b, p, [&sets](EntryHead head) { sets.second.prefetch(head.hash); },
                [&](const char* entry, EntryHead head, uint32_t ref) { sets.second.insert(entry, head, ref); });
            sets.first.reset(a.blocksOf(p), a.rowsIn(p));
            forEntries(
                a, p,
                [&sets](EntryHead head) {
                    sets.first.prefetch(head.hash);
                    sets.second.prefetch(head.hash);
                },
                [&](const char* entry, EntryHead head, uint32_t ref) {
                    if (!sets.second.holds(entry, head) && sets.first.insert(entry, head, ref)) firsts.mark(head.row);
                });
        });
}

}  // namespace dbms
