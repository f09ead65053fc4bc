// RowSet: a set of rows of two tables, hashed for the algebra's union and
// differences — the tables taken apart into their cells, the hashes of
// their rows a block at a time, the slots' memory (a mapping with huge pages
// when large) and the passes over a table's rows that probe the set.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "DealtLists.h"
#include "Relation.h"
#include "StopRequest.h"
#include "ThreadPool.h"

namespace dbms {

// A table taken apart for reading rows without copying cells: the columns
// keep their names, types, keys and sizes but hand their cells over.
struct ColumnCells {
    std::vector<Attribute> columns;
    std::vector<CellStore> cells;
    size_t rows = 0;  // the tuple count: the cell count of the first column
};

// Takes the table apart: it keeps its name but no columns.
ColumnCells takeCells(Relation& table);

// Guarded read: a column shorter than the first one gives empty text.
inline std::string_view cellAt(const ColumnCells& table, size_t column, size_t row) {
    const CellStore& cells = table.cells[column];
    return row < cells.size() ? cells[row] : std::string_view();
}

// Some columns of a table read in place, as the rows a row set hashes and
// compares: a taken-apart table's columns, a catalogue table's, or a few
// of them (the key of a join, the columns of a group). A cheap value that
// points into cells it does not own, which must outlive it.
struct RowsView {
    std::vector<const CellStore*> cells;
    size_t rows = 0;  // the tuple count of the table the columns belong to

    RowsView() = default;
    // Every column of the taken-apart table.
    RowsView(const ColumnCells& table);  // NOLINT(google-explicit-constructor): a view of it
};

// Every column of the table, or those at the given indexes in that order.
RowsView viewOf(const Relation& table);
RowsView viewOf(const Relation& table, const std::vector<size_t>& columns);

// Guarded read: a column shorter than the table gives empty text.
inline std::string_view cellAt(const RowsView& table, size_t column, size_t row) {
    const CellStore& cells = *table.cells[column];
    return row < cells.size() ? cells[row] : std::string_view();
}

// Loads of a short text as one or two words, which compare and hash the
// short cells most tables hold without a call: for 8 to 16 bytes the first
// and the last 8 (overlapping), for 4 to 7 the first and the last 4, for 1
// to 3 the first, middle and last byte. Precondition: text.size() <= 16.
struct ShortText {
    uint64_t head = 0;
    uint64_t tail = 0;

    explicit ShortText(std::string_view text) {
        const char* p = text.data();
        const size_t n = text.size();
        if (n >= 8) {
            std::memcpy(&head, p, 8);
            std::memcpy(&tail, p + n - 8, 8);
        } else if (n >= 4) {
            uint32_t first = 0;
            uint32_t last = 0;
            std::memcpy(&first, p, 4);
            std::memcpy(&last, p + n - 4, 4);
            head = first;
            tail = last;
        } else if (n > 0) {
            head = (uint64_t{static_cast<unsigned char>(p[0])} << 16) |
                   (uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) | static_cast<unsigned char>(p[n - 1]);
        }
    }
};

// Byte equality of two texts, short ones compared inline.
inline bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() > 16) return std::memcmp(a.data(), b.data(), a.size()) == 0;
    const ShortText x(a);
    const ShortText y(b);
    return x.head == y.head && x.tail == y.tail;
}

// The hash of a text for the row sets: short texts mixed inline (their
// two words and their length multiplied out to 128 bits and folded), longer
// ones by the standard library's hash.
inline uint64_t textHash(std::string_view text) {
    if (text.size() > 16) return std::hash<std::string_view>()(text);
    const ShortText words(text);
    __extension__ using Wide = unsigned __int128;
    const Wide product = static_cast<Wide>(words.head ^ 0xA0761D6478BD642FULL) *
                         static_cast<Wide>(words.tail ^ 0xE7037ED1A0B428DBULL ^ text.size());
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// The hashes of a table's rows for one pass over them in order. They are
// computed a block of rows at a time, column by column, so that each
// column's cells are read in order, and only the two latest blocks are
// kept: the pass holds no hash per row of the table, and a block whose
// rows it never asks for is never computed. A short column's missing cells
// hash as empty text. Not copied: it points into the table.
class RowHashes {
public:
    static constexpr size_t kBlock = 256;

    explicit RowHashes(const RowsView& table) : table(table) {}
    RowHashes(const RowHashes&) = delete;
    RowHashes& operator=(const RowHashes&) = delete;

    // Precondition: row < the table's rows, and the pass asked for no row
    // kBlock or more rows past this one.
    uint64_t operator[](size_t row) {
        const size_t block = row / kBlock;
        if (held[block & 1] != block) compute(block);
        return hashes[row % (2 * kBlock)];
    }

    // A row's hash: kSeed, each cell mixed in in column order, then
    // finished. For passes that read the cells themselves.
    static constexpr uint64_t kSeed = 0x9E3779B97F4A7C15ULL;
    static void mix(uint64_t& hash, std::string_view cell) {
        hash ^= textHash(cell) + kSeed + (hash << 6) + (hash >> 2);
    }
    static uint64_t finished(uint64_t hash) {
        hash *= 0xBF58476D1CE4E5B9ULL;
        return hash ^ (hash >> 31);
    }

private:
    void compute(size_t block) {
        const size_t first = block * kBlock;
        const size_t last = std::min(first + kBlock, table.rows);
        uint64_t* const out = hashes.data() + (block & 1) * kBlock;
        std::fill(out, out + kBlock, kSeed);
        for (const CellStore* column : table.cells) {
            // The column's cells walked in order; those it lacks are empty.
            const size_t present = std::max(first, std::min(column->size(), last));
            uint64_t* hash = out;
            column->forEach(first, present, [&](std::string_view cell) { mix(*hash++, cell); });
            for (size_t r = present; r < last; ++r) mix(*hash++, std::string_view());
        }
        for (size_t i = 0; i < kBlock; ++i) out[i] = finished(out[i]);
        held[block & 1] = block;
    }

    const RowsView& table;
    std::array<size_t, 2> held = {SIZE_MAX, SIZE_MAX};  // the block in each half
    std::array<uint64_t, 2 * kBlock> hashes{};
};

// A column's cells cut or padded with empty text to the table's row count.
CellStore exactRows(ColumnCells& table, size_t column);

// The column's name, type, key and declared size with the cells at the
// given row indexes, in that order (an index past its end gives empty
// text); the whole column copied page by page when the rows are all of
// its rows in order. Partial once `stop` is requested.
Attribute gatheredColumn(const Attribute& column, std::span<const RowIndex> rows, const StopRequest* stop);

// Appends to each columns[c] the cells of *sources[c] at the given rows,
// in that order (an index past a source's end gives empty text), as
// Attribute::appendCellsAt does. With a pool and enough rows the work is
// shared out among its threads: a column a task, or, for fewer columns
// than threads, chunks of rows gathered apart and then joined in order.
// When `taken` is given it holds the sources' own cells (sources[c] is
// &(*taken)[c]), each let go once its column is gathered, so that a table
// is not held twice over. Partial once `stop` is requested.
// Precondition: sources.size() == columns.size().
void gatherColumns(std::vector<Attribute>& columns, const std::vector<const CellStore*>& sources,
                   std::span<const RowIndex> rows, const StopRequest* stop, ThreadPool* pool,
                   std::vector<CellStore>* taken = nullptr);

// Appends to `columns` the table's columns at the indexes `picked`, in that
// order, with their cells at the given rows (an index past a column's end
// gives empty text): a column whose rows are all of its rows in order takes
// its pages whole, the others are gathered a column or a chunk of rows a
// thread (gatherColumns). Partial once `stop` is requested.
void appendColumnsAt(std::vector<Attribute>& columns, const Relation& table, const std::vector<size_t>& picked,
                     std::span<const RowIndex> rows, const StopRequest* stop, ThreadPool* pool);

// The indexes of every column of the table, in order.
std::vector<size_t> allColumnsOf(const Relation& table);

// The indexes 0 .. rows - 1 in order: every row of a table of `rows` rows.
std::vector<RowIndex> rowsInOrder(size_t rows);

// The table's rows at the given indexes, in that order, under all its
// columns, as appendColumnsAt gives them.
Relation rowsAt(const Relation& table, std::span<const RowIndex> rows, const StopRequest* stop, ThreadPool* pool);

// The cells of every column of a taken-apart table, to gather from.
std::vector<const CellStore*> cellsOf(const ColumnCells& table);

// The values of a one-column key whose every cell (one per row) is an
// integer written canonically (canonicalIntegerValue): two of its cells
// are then equal exactly when their values are, and the operators may
// hash and compare the values instead; one value per row. Nothing for any
// other key. The values are the column's own (CellStore::canonicalIntegers),
// valid until it changes.
std::optional<std::span<const int64_t>> canonicalValues(const RowsView& key);

// The least and the greatest of some integers.
struct ValueRange {
    int64_t least = 0;
    int64_t most = 0;

    uint64_t width() const { return static_cast<uint64_t>(most) - static_cast<uint64_t>(least); }
    // Narrow enough for an array over the range, beside `rows` rows.
    bool narrow(size_t rows) const { return rows != 0 && width() < 4 * static_cast<uint64_t>(rows) + 1024; }
    bool holds(int64_t value) const { return static_cast<uint64_t>(value) - static_cast<uint64_t>(least) <= width(); }
    // Precondition: holds(value).
    size_t offsetOf(int64_t value) const {
        return static_cast<size_t>(static_cast<uint64_t>(value) - static_cast<uint64_t>(least));
    }
};

// The range of the values; {0, 0} for none.
ValueRange rangeOf(std::span<const int64_t> values);

// True when the rows are 0, 1, ... count - 1.
bool allRowsInOrder(std::span<const RowIndex> rows, size_t count);

// True when the rows hold equal cells, column by column; a missing cell
// reads as empty text.
inline bool sameRow(const RowsView& a, size_t rowA, const RowsView& b, size_t rowB) {
    if (a.cells.size() != b.cells.size()) return false;
    for (size_t c = 0; c < a.cells.size(); ++c) {
        if (!sameText(cellAt(a, c, rowA), cellAt(b, c, rowB))) return false;
    }
    return true;
}

// Zeroed memory for the slots of a row set, given back when the set goes.
// A large set lies in its own mapping with huge pages asked for, so that
// probes all over it seldom miss the address translation cache. Not copyable.
class SlotMemory {
public:
    explicit SlotMemory(size_t bytes);
    ~SlotMemory();
    SlotMemory(const SlotMemory&) = delete;
    SlotMemory& operator=(const SlotMemory&) = delete;
    void* data() const { return address; }

private:
    static constexpr size_t kMappedFrom = size_t{4} << 20;
    size_t bytes;  // 0 when the memory came from calloc
    void* address = nullptr;
};

// A bit array over the hashes of the rows a set holds, small enough for
// the cache, that tells most rows the set does not hold from those it may
// hold: about a byte a row, three bits of a 64-bit word for each row's
// hash, which rules out all but some 4% of the rows the set does not hold.
// A probe of a set too large for the cache goes to memory for each row; the
// filter's word is found in the cache, so a probe that it rules out costs
// no trip to memory. A row's word comes from the high half of its hash, as
// its first slot in the set does, so that rows added a stretch of the set
// at a time write to a stretch of the filter. Moves, does not copy.
class RowFilter {
public:
    // A filter of no rows, which rules out every row.
    RowFilter() = default;
    // Room for about `rows` rows.
    explicit RowFilter(size_t rows)
        : wordCount(rows / 8 + 1), memory(std::make_unique<SlotMemory>(wordCount * sizeof(uint64_t))) {}

    // True for a filter of no rows, and for one moved from.
    bool empty() const { return memory == nullptr; }
    void add(uint64_t hash) { words()[wordOf(hash)] |= bitsOf(hash); }
    // False when no row of this hash was added.
    bool mayHold(uint64_t hash) const { return !empty() && (words()[wordOf(hash)] & bitsOf(hash)) == bitsOf(hash); }
    // Loads the word a row of this hash reads.
    void prefetch(uint64_t hash) const {
        if (!empty()) __builtin_prefetch(&words()[wordOf(hash)]);
    }

private:
    uint64_t* words() const { return static_cast<uint64_t*>(memory->data()); }
    size_t wordOf(uint64_t hash) const { return static_cast<size_t>(((hash >> 32) * wordCount) >> 32); }
    static uint64_t bitsOf(uint64_t hash) {
        return (uint64_t{1} << (hash & 63)) | (uint64_t{1} << ((hash >> 6) & 63)) |
               (uint64_t{1} << ((hash >> 12) & 63));
    }

    size_t wordCount = 0;
    std::unique_ptr<SlotMemory> memory;  // zeroed, and in huge pages when large, as a set's slots
};

// A row of one of the two tables of a row set: the table (0 or 1) and the
// row's index in it.
struct RowRef {
    size_t table;
    size_t row;
};

// A set of rows of two tables, each row referenced by its table (0 or 1)
// and index; tuple equality decides membership. Open addressing with
// linear probing over 8-byte slots, so that a set of millions of rows stays
// compact, and the slot a row will probe can be fetched ahead of time. The
// high bits of a row's hash pick its first slot, the low bits are its tag.
// A call about a row takes the row's hash from the pass over its table.
class RowSet {
public:
    // The set never grows: `expected` bounds the rows it will hold, and the
    // slots are twice as many, so probes stay short and the set's size is
    // in step with the rows.
    RowSet(const RowsView& first, const RowsView& second, size_t expected)
        : tables{first, second},
          capacity(std::max<size_t>(16, expected * 2)),
          memory(capacity * sizeof(Slot)),
          slots(static_cast<Slot*>(memory.data())) {}

    // Loads the slot where a row's probe starts into the cache.
    void prefetch(uint64_t hash) const { __builtin_prefetch(&slots[firstSlot(hash)]); }

    // The bytes the slots take.
    size_t slotBytes() const { return capacity * sizeof(Slot); }
    // Which of 2^bits stretches of slots, in order, a row's probe starts
    // in. Precondition: bits <= 32.
    static size_t stretchOf(uint64_t hash, unsigned bits) {
        return bits == 0 ? 0 : static_cast<size_t>((hash >> 32) >> (32 - bits));
    }

    // Once that slot is in the cache: loads the cells of the row it holds
    // when that row may equal this one, so that the comparison finds them.
    void prefetchCandidate(uint64_t hash) const { prefetchRowOf(slots[firstSlot(hash)], hash); }
    // The same while other threads insert rows (insertShared): the slot is
    // read atomically.
    void prefetchCandidateShared(uint64_t hash) const {
        prefetchRowOf(sharedLoad(slots[firstSlot(hash)], __ATOMIC_RELAXED), hash);
    }

    // The row of the set equal to the given one, if any.
    std::optional<RowRef> find(size_t table, size_t row, uint64_t hash) const {
        return refAt(slots[findSlot(table, row, hash)]);
    }

    // Adds the row unless an equal one is present; returns that equal row,
    // or nothing when the row was added.
    std::optional<RowRef> insert(size_t table, size_t row, uint64_t hash) {
        Slot& slot = slots[findSlot(table, row, hash)];
        if (slot.ref != 0) return refAt(slot);
        slot = {tagOf(hash), refOf(table, row)};
        return std::nullopt;
    }

    // As insert, while other threads insert rows too (and none finds or
    // inserts otherwise meanwhile): the slots are read and claimed
    // atomically. Of several equal rows inserted at once, the one the set
    // holds depends on the threads' timing; that one of them is held does
    // not.
    std::optional<RowRef> insertShared(size_t table, size_t row, uint64_t hash) {
        const Slot mine = {tagOf(hash), refOf(table, row)};
        for (size_t i = firstSlot(hash);; i = i + 1 == capacity ? 0 : i + 1) {
            Slot seen = sharedLoad(slots[i], __ATOMIC_ACQUIRE);
            // An empty slot taken by another thread meanwhile is looked at
            // again: it may hold an equal row.
            while (seen.ref == 0) {
                Slot claimed = mine;
                if (__atomic_compare_exchange(&slots[i], &seen, &claimed, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
                    return std::nullopt;
                }
            }
            if (seen.tag == mine.tag && sameRow(tables[tableOf(seen.ref)], rowOf(seen.ref), tables[table], row)) {
                return refAt(seen);
            }
        }
    }

    // The row after `held` in its table, if it has one.
    std::optional<RowRef> after(RowRef held) const {
        if (held.row + 1 >= tables[held.table].rows) return std::nullopt;
        return RowRef{held.table, held.row + 1};
    }

    bool equal(RowRef held, size_t table, size_t row) const {
        return sameRow(tables[held.table], held.row, tables[table], row);
    }

private:
    // tag: the low half of the row's hash; ref: 0 for an empty slot, else
    // the table in the top bit and the row index plus one below it (a
    // table's row count fits 31 bits).
    struct alignas(8) Slot {
        uint32_t tag;
        uint32_t ref;
    };
    // A slot is read and claimed whole by one atomic operation while
    // threads insert at once: the compiler's atomic built-ins, which every
    // target of the engine has (std::atomic_ref is missing from some of
    // their standard libraries), on a slot of eight aligned bytes.
    static_assert(sizeof(Slot) == sizeof(uint64_t));
    static_assert(alignof(Slot) == alignof(uint64_t));
    static_assert(__atomic_always_lock_free(sizeof(Slot), nullptr));
    static Slot sharedLoad(const Slot& slot, int order) {
        Slot seen{};
        __atomic_load(const_cast<Slot*>(&slot), &seen, order);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
        return seen;
    }

    // Loads the cells of the slot's row when it may equal the row of the hash.
    void prefetchRowOf(Slot slot, uint64_t hash) const {
        if (slot.ref == 0 || slot.tag != tagOf(hash)) return;
        const size_t candidate = rowOf(slot.ref);
        for (const CellStore* cells : tables[tableOf(slot.ref)].cells) {
            if (candidate < cells->size()) cells->prefetch(candidate);
        }
    }

    static uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash); }
    static uint32_t refOf(size_t table, size_t row) { return static_cast<uint32_t>((table << 31) | (row + 1)); }
    static size_t tableOf(uint32_t ref) { return ref >> 31; }
    static size_t rowOf(uint32_t ref) { return (ref & 0x7FFFFFFFU) - 1; }
    static std::optional<RowRef> refAt(const Slot& slot) {
        if (slot.ref == 0) return std::nullopt;
        return RowRef{tableOf(slot.ref), rowOf(slot.ref)};
    }

    // The hash's high half scaled to the slot count.
    size_t firstSlot(uint64_t hash) const { return static_cast<size_t>(((hash >> 32) * capacity) >> 32); }

    // The slot holding an equal row, or the empty slot where it belongs.
    size_t findSlot(size_t table, size_t row, uint64_t hash) const {
        const uint32_t tag = tagOf(hash);
        for (size_t i = firstSlot(hash);; i = i + 1 == capacity ? 0 : i + 1) {
            const Slot& slot = slots[i];
            if (slot.ref == 0) return i;
            if (slot.tag == tag && sameRow(tables[tableOf(slot.ref)], rowOf(slot.ref), tables[table], row)) {
                return i;
            }
        }
    }

    RowsView tables[2];
    size_t capacity;
    SlotMemory memory;
    Slot* slots;
};

// The loops over a table's rows below fetch, ahead of the row they probe,
// the word of the filter a later row will read (when there is one), nearer
// the slot it will probe and nearer still the cells it will compare.
inline constexpr size_t kFilterDistance = 24;
inline constexpr size_t kSlotDistance = 16;
inline constexpr size_t kCellDistance = 8;
static_assert(kCellDistance < kSlotDistance && kSlotDistance < kFilterDistance && kFilterDistance < RowHashes::kBlock);

// Whether a pass over a table's rows reads the filter of the set it probes:
// while the filter rules out at least a quarter of the rows it is asked
// about, judged a window of kWindow rows at a time. Once it rules out fewer,
// as when most rows are held, its reads would only add to the pass's trips
// to memory, and it is left alone for kRest rows, then tried again.
class FilterUse {
public:
    explicit FilterUse(const RowFilter& filter) : filter(&filter) {}

    // Whether the filter may hold row r of this hash: true when it is not read at r.
    bool mayHold(size_t r, uint64_t hash) const { return !readAt(r) || filter->mayHold(hash); }
    void prefetch(size_t r, uint64_t hash) const {
        if (readAt(r)) filter->prefetch(hash);
    }
    // Whether row r, about to be probed, may be held: false when the filter
    // is read at r and rules it out.
    bool admits(size_t r, uint64_t hash) {
        if (!readAt(r)) return true;
        const bool held = filter->mayHold(hash);
        if (!held) ++ruledOut;
        if (++asked == kWindow) {
            if (ruledOut < kWindow / 4) restUntil = r + kRest;
            asked = 0;
            ruledOut = 0;
        }
        return held;
    }

private:
    static constexpr size_t kWindow = 1024;
    static constexpr size_t kRest = 16384;

    bool readAt(size_t r) const { return r >= restUntil; }

    const RowFilter* filter;
    size_t restUntil = 0;  // the filter is not read before this row
    size_t asked = 0;      // rows of the window it was asked about
    size_t ruledOut = 0;   // and of them ruled out
};

// The FilterUse of a pass over a set with no filter: every row is probed.
struct NoFilter {
    static bool mayHold(size_t /*r*/, uint64_t /*hash*/) { return true; }
    static void prefetch(size_t /*r*/, uint64_t /*hash*/) {}
    static bool admits(size_t /*r*/, uint64_t /*hash*/) { return true; }
};

// Tables often hold the same rows in the same order, as a table and a
// changed copy of it do. Once a row has matched a row of the set, the next
// row is therefore first compared with the row after that match; when the
// two are equal, the next row is known to be held without a probe of the
// set. (The row after a match was added or matched before, so it is held
// or equal to a held row.) While rows follow their matches, the rows ahead
// likely will too, and the slots they would probe are not fetched. Rows in
// another order would pay a read of a row elsewhere for each comparison
// that fails: after kFailedFollows failures in a row, the comparison is
// tried only once every kFollowRetry rows, until one succeeds.
//
// Goes through the rows first .. last - 1 of `cells`, the set's table
// `table`, in order: probe(row, hash) is called for each row that does not
// follow the match of the row before, probes the set for the row (and may
// add it) and returns the equal row held, or nothing; seen(row, match) is
// then called for every row with the equal row held, or nothing. Once
// `stop` is requested the pass ends, its work partial. Passes over
// separate ranges may run at once on separate threads while their probes
// only find, or, with kSharedInserts, while they insert by insertShared.
// With a FilterUse of a filter of every row the set holds (and probes that
// only find), a row the filter rules out is seen with nothing, without a
// probe, and only the rows it may hold have their slots fetched ahead.
template <bool kSharedInserts = false, typename Probe, typename Seen, typename Filtering = NoFilter>
void passRowsWithin(const RowSet& set, size_t table, const RowsView& cells, size_t first, size_t last,
                    const StopRequest* stop, Probe probe, Seen seen, Filtering filtering = {}) {
    constexpr size_t kFailedFollows = 16;
    constexpr size_t kFollowRetry = 1024;
    RowHashes hashes(cells);
    std::optional<RowRef> next;  // the row after the latest match
    bool following = false;      // the latest row followed its match
    size_t failed = 0;           // comparisons with the row after a match that failed in a row
    for (size_t block = first; block < last && !stopRequested(stop); block += kRowsPerStopCheck) {
        const size_t end = std::min(last, block + kRowsPerStopCheck);
        for (size_t r = block; r < end; ++r) {
            if (!following) {
                if (r + kFilterDistance < last) filtering.prefetch(r + kFilterDistance, hashes[r + kFilterDistance]);
                if (r + kSlotDistance < last && filtering.mayHold(r + kSlotDistance, hashes[r + kSlotDistance])) {
                    set.prefetch(hashes[r + kSlotDistance]);
                }
                if (r + kCellDistance < last && filtering.mayHold(r + kCellDistance, hashes[r + kCellDistance])) {
                    if constexpr (kSharedInserts) {
                        set.prefetchCandidateShared(hashes[r + kCellDistance]);
                    } else {
                        set.prefetchCandidate(hashes[r + kCellDistance]);
                    }
                }
            }
            const bool compare = next && (failed < kFailedFollows || r % kFollowRetry == 0);
            following = compare && set.equal(*next, table, r);
            if (compare) failed = following ? 0 : failed + 1;
            std::optional<RowRef> match = next;
            if (!following) match = filtering.admits(r, hashes[r]) ? probe(r, hashes[r]) : std::nullopt;
            seen(r, match);
            next = match ? set.after(*match) : std::nullopt;
        }
    }
}

// passRowsWithin over every row of `cells`.
template <typename Probe, typename Seen, typename Filtering = NoFilter>
void passRows(const RowSet& set, size_t table, const RowsView& cells, const StopRequest* stop, Probe probe, Seen seen,
              Filtering filtering = {}) {
    passRowsWithin(set, table, cells, 0, cells.rows, stop, probe, seen, filtering);
}

// Inserts the rows of `cells`, the set's table `table`, in order, calling
// `added` with the index of each row the set did not hold yet.
template <typename Added>
void insertRows(RowSet& set, size_t table, const RowsView& cells, const StopRequest* stop, Added added) {
    passRows(
        set, table, cells, stop, [&](size_t r, uint64_t hash) { return set.insert(table, r, hash); },
        [&](size_t r, std::optional<RowRef> match) {
            if (!match) added(r);
        });
}

// The items of rows 0 .. rows - 1 dealt out to `stretches` lists, each in
// row order, for work done a stretch of a large array at a time: itemOf(r)
// makes row r's item (called in row order), stretchOf(item) the list it
// goes to. Each list has room for its even share and an eighth more to
// begin with. Once `stop` is requested the rest of the rows are left out.
template <typename Item, typename ItemOf, typename StretchOf>
DealtLists<Item> dealtByStretch(size_t rows, size_t stretches, const StopRequest* stop, ItemOf itemOf,
                                StretchOf stretchOf) {
    const size_t share = rows / stretches;
    const std::vector<uint32_t> room(stretches, static_cast<uint32_t>(std::min<size_t>(UINT32_MAX, share + share / 8)));
    DealtLists<Item> dealt(room);
    for (size_t r = 0; r < rows; ++r) {
        if (r % kRowsPerStopCheck == 0 && stopRequested(stop)) break;
        const Item item = itemOf(r);
        dealt.add(stretchOf(item), item);
    }
    dealt.finish();
    return dealt;
}

// Inserts the rows of `cells`, the set's table `table`, as insertRows does
// but naming none, for rows mostly unlike one another (an insert that
// finds an equal row compares it with cells from anywhere in the table). A
// set larger than the last-level cache is filled a stretch of its slots at
// a time: the rows' hashes are first dealt out by the stretch their probes
// start in (16 bytes a row), so that the inserts of one stretch find its
// slots in a core's cache instead of each fetching a slot from memory.
// Equal rows share a stretch and keep their order there, so the set holds
// the first of each, as after insertRows. Partial once `stop` is
// requested. Such a set comes with a filter of its rows, for probes that
// only find (passRowsWithin); a set that fits the cache with none.
RowFilter insertRowsByStretch(RowSet& set, size_t table, const RowsView& cells, const StopRequest* stop);

// Inserts the rows of `cells`, the set's table `table`, as insertRows does
// but naming none: a chunk of rows a thread at once (insertShared) when the
// pool has more than one chunk for them. The set then holds a row equal to
// each row, as after insertRows, though not always the same one of
// several equal rows. Precondition: nothing else reads or changes the set
// meanwhile.
inline void insertRowsShared(RowSet& set, size_t table, const RowsView& cells, const StopRequest* stop,
                             ThreadPool* pool) {
    if (chunkCount(pool, cells.rows) == 1) {
        insertRows(set, table, cells, stop, [](size_t /*row*/) {});
        return;
    }
    pool->forChunks(cells.rows, stop, [&](Chunk chunk, const StopRequest* chunkStop) {
        passRowsWithin<true>(
            set, table, cells, chunk.first, chunk.last, chunkStop,
            [&](size_t r, uint64_t hash) { return set.insertShared(table, r, hash); },
            [](size_t /*row*/, std::optional<RowRef> /*match*/) {});
    });
}

}  // namespace dbms
