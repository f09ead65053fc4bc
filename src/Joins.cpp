// Joins: natural, theta, semi- and anti-joins, intersection and division
// over tables read in place, with the row sets of RowSet.
#include "Joins.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Algebra.h"
#include "Integer.h"
#include "PartitionedJoin.h"
#include "RowPartitions.h"
#include "RowSet.h"
#include "ThreadPool.h"

namespace dbms {

namespace {

constexpr RowIndex kNoRow = UINT32_MAX;

using Pairs = KeyPairs;

// The result of a join from the rows it chose: the listed columns of the
// left table at the left rows, then those of the right at the right rows.
Relation joinedRows(const Relation& left, const std::vector<size_t>& leftColumns, const Relation& right,
                    const std::vector<size_t>& rightColumns, const Pairs& pairs, const StopRequest* stop,
                    ThreadPool* pool = nullptr) {
    std::vector<Attribute> columns;
    columns.reserve(leftColumns.size() + rightColumns.size());
    appendColumnsAt(columns, left, leftColumns, pairs.left, stop, pool);
    appendColumnsAt(columns, right, rightColumns, pairs.right, stop, pool);
    return Relation("TEMP", std::move(columns));
}

// A hash join's index of the build table's rows by their key cells. Each
// slot of an open-addressing table (8 bytes: a tag from the low half of
// the key's hash, and the first row of a chain) heads the rows whose keys
// hash alike, chained in ascending order; two keys whose hashes share the
// tag and meet on a probe path share a chain, so a chain names the
// candidates of a key, and the caller checks each candidate's cells. A
// probe thus touches the build table's cells only for a candidate, in a
// pass of its own that fetches them ahead, instead of once per probe in
// the middle of walking the slots.
class KeyIndex {
public:
    explicit KeyIndex(const RowsView& build)
        : capacity(std::max<size_t>(16, build.rows * 2)),
          memory(capacity * sizeof(Slot)),
          slots(static_cast<Slot*>(memory.data())),
          next(build.rows, kNoRow) {
        // In reverse, so that each row goes to the front of its chain and
        // every chain ends up ascending.
        RowHashes hashes(build);
        for (size_t r = build.rows; r-- > 0;) {
            if (r >= kSlotDistance) prefetch(hashes[r - kSlotDistance]);
            Slot& slot = slots[findSlot(hashes[r])];
            const auto row = static_cast<uint32_t>(r);
            if (slot.ref == 0) {
                slot = {tagOf(hashes[r]), row + 1};
            } else {
                next[r] = (slot.ref & kRowBits) - 1;
                slot.ref = (row + 1) | kMany;
            }
        }
    }

    // Calls each(probeRow, candidateRow) for the probe rows from .. to - 1,
    // in order, and each candidate of its key, in ascending order.
    template <typename Each>
    void probe(const RowsView& rows, size_t from, size_t to, const StopRequest* stop, Each each) const {
        RowHashes hashes(rows);
        for (size_t first = from; first < to && !stopRequested(stop); first += kRowsPerStopCheck) {
            const size_t last = std::min(to, first + kRowsPerStopCheck);
            for (size_t r = first; r < last; ++r) {
                if (r + kSlotDistance < to) prefetch(hashes[r + kSlotDistance]);
                const Slot& slot = slots[findSlot(hashes[r])];
                if (slot.ref == 0) continue;
                RowIndex candidate = (slot.ref & kRowBits) - 1;
                each(r, candidate);
                if ((slot.ref & kMany) == 0) continue;
                for (candidate = next[candidate]; candidate != kNoRow; candidate = next[candidate]) each(r, candidate);
            }
        }
    }

private:
    struct Slot {
        uint32_t tag;
        uint32_t ref;  // 0: empty; else the chain's first row plus one, and kMany when it has more
    };
    static constexpr uint32_t kMany = uint32_t{1} << 31;
    static constexpr uint32_t kRowBits = kMany - 1;

    static uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash); }
    size_t firstSlot(uint64_t hash) const { return static_cast<size_t>(((hash >> 32) * capacity) >> 32); }
    void prefetch(uint64_t hash) const { __builtin_prefetch(&slots[firstSlot(hash)]); }

    // The slot of the hash's tag on its probe path, or the empty slot
    // where it belongs.
    size_t findSlot(uint64_t hash) const {
        const uint32_t tag = tagOf(hash);
        for (size_t i = firstSlot(hash);; i = i + 1 == capacity ? 0 : i + 1) {
            if (slots[i].ref == 0 || slots[i].tag == tag) return i;
        }
    }

    size_t capacity;
    SlotMemory memory;
    Slot* slots;
    std::vector<RowIndex> next;
};

// A hash join's index of the build table's rows by integer keys: the
// keys themselves in the slots, so that a probe compares integers and
// never reads a cell; each slot heads a chain of its key's rows. Built
// from and probed with the values of one column whose cells are all
// integers written canonically (then two cells are equal exactly when
// their values are). Keys over a narrow range are found in an array by
// value instead of hashed.
class IntegerIndex {
public:
    // Precondition: range is rangeOf(keys).
    IntegerIndex(std::span<const int64_t> keys, ValueRange range)
        : range(range),
          direct(byValue(range, keys.size())),
          capacity(direct ? static_cast<size_t>(range.width()) + 1
                          : std::max<size_t>(16, std::bit_ceil(keys.size() + keys.size() / 2))),
          memory(capacity * (direct ? sizeof(uint32_t) : sizeof(Slot))),
          slots(static_cast<Slot*>(memory.data())),
          refs(static_cast<uint32_t*>(memory.data())) {
        if (direct && capacity * sizeof(uint32_t) > kCachedBytes && uint64_t{capacity} <= kStretchedUpTo) {
            addByStretch(keys);
            return;
        }
        for (size_t row = 0; row < keys.size(); ++row) {
            if (row + kSlotDistance < keys.size()) prefetch(keys[row + kSlotDistance]);
            const size_t at = findSlot(keys[row]);
            addAt(at, row, keys.size());
            if (!direct) slots[at].key = keys[row];
        }
    }

    // Whether keys over the range, `rows` of them, are found by value.
    static bool byValue(ValueRange range, size_t rows) {
        return range.width() < 2 * static_cast<uint64_t>(rows) + 1024;
    }

    // Calls each(probeRow, buildRow) for the probe rows from .. to - 1, in
    // order, and each build row of its key, in ascending order.
    template <typename Each>
    void probe(std::span<const int64_t> keys, size_t from, size_t to, const StopRequest* stop, Each each) const {
        std::vector<RowIndex> chain;
        for (size_t row = from; row < to; ++row) {
            if ((row - from) % kRowsPerStopCheck == 0 && stopRequested(stop)) return;
            if (row + kSlotDistance < to) prefetch(keys[row + kSlotDistance]);
            const int64_t key = keys[row];
            if (direct && !range.holds(key)) continue;
            const uint32_t ref = refAt(findSlot(key));
            if (ref == 0) continue;
            const RowIndex last = (ref & kRowBits) - 1;
            if ((ref & kMany) == 0) {
                each(row, last);
                continue;
            }
            chain.clear();
            for (RowIndex r = last; r != kNoRow; r = next[r]) chain.push_back(r);
            for (size_t c = chain.size(); c-- > 0;) each(row, chain[c]);
        }
    }

private:
    // An index this large stays in the last-level cache beside what the
    // join reads; a stretch of 2^kStretchBits refs in a core's own cache.
    static constexpr size_t kCachedBytes = size_t{16} << 20;
    static constexpr unsigned kStretchBits = 17;
    // The values an index by stretches takes: their offsets fit 32 bits.
    static constexpr uint64_t kStretchedUpTo = uint64_t{1} << 32;

    // Puts the row, one of `rows`, at the front of the chain of the slot
    // at `at`: the chains run from the last row down. The links are made
    // at the first key seen twice: a key of distinct values needs none.
    void addAt(size_t at, size_t row, size_t rows) {
        uint32_t& ref = refAt(at);
        if (ref != 0) {
            if (next.empty()) next.assign(rows, kNoRow);
            next[row] = (ref & kRowBits) - 1;
        }
        ref = static_cast<uint32_t>(row + 1) | (ref != 0 ? kMany : 0);
    }

    // Adds the rows a stretch of the array by value at a time, each
    // stretch's rows in row order: they are first dealt out by the stretch
    // their key falls in, so that the writes of one stretch stay in the
    // cache instead of each fetching a ref from memory. A key's rows share
    // a stretch, so its chain is the one adding them in row order makes.
    void addByStretch(std::span<const int64_t> keys) {
        struct Dealt {
            uint32_t offset;
            RowIndex row;
        };
        const DealtLists<Dealt> stretches = dealtByStretch<Dealt>(
            keys.size(), (capacity >> kStretchBits) + 1, nullptr,
            [&](size_t row) {
                return Dealt{static_cast<uint32_t>(range.offsetOf(keys[row])), static_cast<RowIndex>(row)};
            },
            [](const Dealt& dealt) { return size_t{dealt.offset >> kStretchBits}; });
        for (size_t s = 0; s < stretches.count(); ++s) {
            for (const Dealt& dealt : stretches.list(s)) addAt(dealt.offset, dealt.row, keys.size());
        }
    }

    // A hashed slot; an index by value holds the refs alone.
    struct Slot {
        int64_t key;
        uint32_t ref;  // 0: empty; else the chain's first row plus one, and kMany when it has more
    };
    static constexpr uint32_t kMany = uint32_t{1} << 31;
    static constexpr uint32_t kRowBits = kMany - 1;

    uint32_t& refAt(size_t at) { return direct ? refs[at] : slots[at].ref; }
    uint32_t refAt(size_t at) const { return direct ? refs[at] : slots[at].ref; }

    // Precondition (direct): range.holds(key).
    size_t home(int64_t key) const {
        if (direct) return range.offsetOf(key);
        const uint64_t hash = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ULL;
        return static_cast<size_t>(hash >> 32) & (capacity - 1);
    }
    void prefetch(int64_t key) const {
        if (!direct) {
            __builtin_prefetch(&slots[home(key)]);
        } else if (range.holds(key)) {
            __builtin_prefetch(&refs[home(key)]);
        }
    }
    size_t findSlot(int64_t key) const {
        if (direct) return home(key);
        for (size_t i = home(key);; i = (i + 1) & (capacity - 1)) {
            if (slots[i].ref == 0 || slots[i].key == key) return i;
        }
    }

    ValueRange range;
    bool direct;
    size_t capacity;  // direct: the range's width + 1; else a power of two
    SlotMemory memory;
    Slot* slots;     // hashed
    uint32_t* refs;  // by value
    // Each row's next row of its key, down the chain; empty while no key
    // has more than one row.
    std::vector<RowIndex> next;
};

// Keeps the pairs whose key cells are equal, byte for byte, in order. The
// right rows lie scattered, so their cells are fetched ahead in two steps.
void keepEqualKeys(Pairs& pairs, const RowsView& leftKey, const RowsView& rightKey, const StopRequest* stop) {
    constexpr size_t kOffsetsAhead = 64;
    constexpr size_t kTextAhead = 24;
    const size_t n = pairs.left.size();
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i % kRowsPerStopCheck == 0 && stopRequested(stop)) break;
        for (const CellStore* cells : rightKey.cells) {
            if (i + kOffsetsAhead < n && pairs.right[i + kOffsetsAhead] < cells->size()) {
                cells->prefetchOffsets(pairs.right[i + kOffsetsAhead]);
            }
            if (i + kTextAhead < n && pairs.right[i + kTextAhead] < cells->size()) {
                cells->prefetch(pairs.right[i + kTextAhead]);
            }
        }
        if (!sameRow(leftKey, pairs.left[i], rightKey, pairs.right[i])) continue;
        pairs.left[kept] = pairs.left[i];
        pairs.right[kept] = pairs.right[i];
        ++kept;
    }
    pairs.left.resize(kept);
    pairs.right.resize(kept);
}

// The pairs of the probe rows of each chunk of the left's rows, found on
// the pool's threads by probe(first, last, stop, sink) and joined in
// order; checked(pairs, stop) then keeps a chunk's pairs whose cells are
// equal. False when there would be more than kMostRows pairs.
template <typename Probe, typename Checked>
bool pairsByChunks(size_t leftRows, Pairs& pairs, const StopRequest* stop, ThreadPool* pool, Probe probe,
                   Checked checked) {
    const size_t chunks = chunkCount(pool, leftRows);
    std::vector<Pairs> found(chunks);
    PairCount count;
    runTasks(chunks == 1 ? nullptr : pool, chunks, stop, [&](size_t c, const StopRequest* chunkStop) {
        const Chunk chunk = ThreadPool::chunkOf(leftRows, chunks, c);
        Pairs mine;
        mine.left.reserve(chunk.last - chunk.first);
        mine.right.reserve(chunk.last - chunk.first);
        PairSink sink(mine, count);
        probe(chunk.first, chunk.last, chunkStop, sink);
        sink.flush();
        if (!count.tooMany()) checked(mine, chunkStop);
        found[c] = std::move(mine);
    });
    if (count.tooMany()) return false;
    std::vector<std::vector<RowIndex>> lefts(chunks);
    std::vector<std::vector<RowIndex>> rights(chunks);
    for (size_t c = 0; c < chunks; ++c) {
        lefts[c] = std::move(found[c].left);
        rights[c] = std::move(found[c].right);
    }
    pairs.left = concatenated(std::move(lefts));
    pairs.right = concatenated(std::move(rights));
    return true;
}

// The pairs of rows whose keys are equal, the left's order then the
// right's: through one index of the right's keys, probed a chunk of the
// left's rows a thread, for integers over a narrow range (an array by
// value, whose probes by keys in order walk it in order) and for a small
// right table; else through the partitioned join. False when there would
// be more than kMostRows pairs.
bool equalKeyPairs(const RowsView& leftKey, const RowsView& rightKey, Pairs& pairs, const StopRequest* stop,
                   ThreadPool* pool) {
    // Keys of integers written canonically are matched by their values.
    const std::optional<std::span<const int64_t>> rightValues = canonicalValues(rightKey);
    const std::optional<std::span<const int64_t>> leftValues = rightValues ? canonicalValues(leftKey) : std::nullopt;
    const ValueRange range = leftValues ? rangeOf(*rightValues) : ValueRange{};
    const bool byValue = leftValues && IntegerIndex::byValue(range, rightKey.rows);
    const bool shared = pool != nullptr && pool->threads() > 1;
    const size_t partitionedFrom = shared ? kPartitionedRows : kPartitionedRowsOnOneThread;
    if (!byValue && rightKey.rows >= partitionedFrom) return partitionedKeyPairs(leftKey, rightKey, pairs, stop, pool);
    const auto add = [](PairSink& sink) {
        return [&sink](size_t l, RowIndex r) { sink.add(static_cast<RowIndex>(l), r); };
    };
    if (leftValues) {
        const IntegerIndex index(*rightValues, range);
        return pairsByChunks(
            leftKey.rows, pairs, stop, pool,
            [&](size_t first, size_t last, const StopRequest* chunkStop, PairSink& sink) {
                index.probe(*leftValues, first, last, chunkStop, add(sink));
            },
            [](Pairs& /*found*/, const StopRequest* /*chunkStop*/) {});
    }
    const KeyIndex index(rightKey);
    return pairsByChunks(
        leftKey.rows, pairs, stop, pool,
        [&](size_t first, size_t last, const StopRequest* chunkStop, PairSink& sink) {
            index.probe(leftKey, first, last, chunkStop, add(sink));
        },
        [&](Pairs& found, const StopRequest* chunkStop) { keepEqualKeys(found, leftKey, rightKey, chunkStop); });
}

// Whether each left row has a partner: a right row with equal key cells.
// Each left row stops at its first partner, so repeated keys cost nothing.
std::vector<uint8_t> partneredRows(const RowsView& leftKey, const RowsView& rightKey, const StopRequest* stop) {
    std::vector<uint8_t> partnered(leftKey.rows, 0);
    const std::optional<std::span<const int64_t>> rightValues = canonicalValues(rightKey);
    const std::optional<std::span<const int64_t>> leftValues = rightValues ? canonicalValues(leftKey) : std::nullopt;
    if (leftValues) {
        IntegerIndex(*rightValues, rangeOf(*rightValues))
            .probe(*leftValues, 0, leftKey.rows, stop, [&](size_t l, RowIndex) { partnered[l] = 1; });
        return partnered;
    }
    RowSet partners(rightKey, leftKey, rightKey.rows);
    insertRows(partners, 0, rightKey, stop, [](size_t) {});
    passRows(
        partners, 1, leftKey, stop, [&](size_t r, uint64_t hash) { return partners.find(1, r, hash); },
        [&](size_t r, std::optional<RowRef> match) { partnered[r] = match ? 1 : 0; });
    return partnered;
}

// A cell as the equality of conditions sees it: integers by their value,
// other text by its bytes; two cells are equal under "=" exactly when
// their keys are.
void appendEqualityKey(std::string& key, std::string_view cell) {
    if (const std::optional<int64_t> value = integerValue(cell)) {
        key.push_back('i');
        char bytes[sizeof(int64_t)];
        std::memcpy(bytes, &*value, sizeof bytes);
        key.append(bytes, sizeof bytes);
        return;
    }
    key.push_back('t');
    const auto size = static_cast<uint32_t>(cell.size());
    char length[sizeof size];
    std::memcpy(length, &size, sizeof length);
    key.append(length, sizeof length);
    key.append(cell);
}

// The comparisons `left column = right column` that the whole condition
// needs to hold: the condition itself, or parts of a conjunction.
void equalitiesOf(const Condition& condition, size_t leftColumns, std::vector<size_t>& left,
                  std::vector<size_t>& right) {
    if (condition.kind == Condition::Kind::all) {
        for (const Condition& part : condition.parts) equalitiesOf(part, leftColumns, left, right);
        return;
    }
    if (condition.kind != Condition::Kind::comparison || condition.comparator != Comparator::equal) return;
    if (condition.left.kind != Operand::Kind::column || condition.right.kind != Operand::Kind::column) return;
    const size_t a = condition.left.column;
    const size_t b = condition.right.column;
    if (a < leftColumns && b >= leftColumns) {
        left.push_back(a);
        right.push_back(b - leftColumns);
    } else if (b < leftColumns && a >= leftColumns) {
        left.push_back(b);
        right.push_back(a - leftColumns);
    }
}

std::string equalityKey(const RowsView& table, const std::vector<size_t>& columns, size_t row) {
    std::string key;
    for (const size_t c : columns) appendEqualityKey(key, cellAt(table, c, row));
    return key;
}

Status tooManyRows() {
    return Status::invalidArgument("the join would have more than " + std::to_string(kMostRows) + " rows");
}

// The rows of `a`, in order with repetitions, that `b` holds: a set of b's
// rows over its columns in place, probed by a's rows.
std::vector<RowIndex> rowsHeldInPlace(const RowsView& a, const RowsView& b, const StopRequest* stop) {
    RowSet held(b, a, b.rows);
    const RowFilter filter = insertRowsByStretch(held, 0, b, stop);
    std::vector<RowIndex> kept;
    kept.reserve(a.rows);
    const auto find = [&](size_t r, uint64_t hash) { return held.find(1, r, hash); };
    const auto keep = [&](size_t r, std::optional<RowRef> match) {
        if (match) kept.push_back(static_cast<RowIndex>(r));
    };
    if (filter.empty()) {
        passRows(held, 1, a, stop, find, keep);
    } else {
        passRows(held, 1, a, stop, find, keep, FilterUse(filter));
    }
    return kept;
}

}  // namespace

JoinColumns joinColumns(const std::vector<std::string>& left, const std::vector<std::string>& right) {
    JoinColumns columns;
    std::vector<bool> leftShared(left.size(), false);
    std::vector<bool> rightShared(right.size(), false);
    for (size_t l = 0; l < left.size(); ++l) {
        if (std::find(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(l), left[l]) !=
            left.begin() + static_cast<std::ptrdiff_t>(l)) {
            continue;  // not the first of its name
        }
        const auto r = std::find(right.begin(), right.end(), left[l]);
        if (r == right.end()) continue;
        const auto rightIndex = static_cast<size_t>(r - right.begin());
        columns.leftKey.push_back(l);
        columns.rightKey.push_back(rightIndex);
        leftShared[l] = true;
        rightShared[rightIndex] = true;
    }
    for (size_t l = 0; l < left.size(); ++l) {
        if (!leftShared[l]) columns.leftRest.push_back(l);
    }
    for (size_t r = 0; r < right.size(); ++r) {
        if (!rightShared[r]) columns.rightRest.push_back(r);
    }
    return columns;
}

Status naturalJoin(const Relation& left, const Relation& right, const JoinColumns& columns, Relation* result,
                   const StopRequest* stop, ThreadPool* pool) {
    std::vector<size_t> leftColumns = columns.leftKey;
    leftColumns.insert(leftColumns.end(), columns.leftRest.begin(), columns.leftRest.end());
    const size_t leftRows = left.tupleCount();
    const size_t rightRows = right.tupleCount();
    Pairs pairs;
    if (columns.leftKey.empty()) {
        if (leftRows != 0 && rightRows > kMostRows / leftRows) return tooManyRows();
        pairs.left.reserve(leftRows * rightRows);
        pairs.right.reserve(leftRows * rightRows);
        for (size_t l = 0; l < leftRows && !stopRequested(stop); ++l) {
            for (size_t r = 0; r < rightRows; ++r) {
                pairs.left.push_back(static_cast<RowIndex>(l));
                pairs.right.push_back(static_cast<RowIndex>(r));
            }
        }
    } else if (!equalKeyPairs(viewOf(left, columns.leftKey), viewOf(right, columns.rightKey), pairs, stop, pool)) {
        return tooManyRows();
    }
    *result = joinedRows(left, leftColumns, right, columns.rightRest, pairs, stop, pool);
    return Status::okStatus();
}

Relation semiJoin(const Relation& left, const Relation& right, const JoinColumns& columns, bool anti,
                  const StopRequest* stop) {
    std::vector<RowIndex> kept;
    const size_t leftRows = left.tupleCount();
    if (columns.leftKey.empty()) {
        if ((right.tupleCount() != 0) != anti) kept = rowsInOrder(leftRows);
    } else {
        const std::vector<uint8_t> partnered =
            partneredRows(viewOf(left, columns.leftKey), viewOf(right, columns.rightKey), stop);
        kept.reserve(leftRows);
        for (size_t l = 0; l < leftRows; ++l) {
            if ((partnered[l] != 0) != anti) kept.push_back(static_cast<RowIndex>(l));
        }
    }
    return rowsAt(left, kept, stop, nullptr);
}

Status thetaJoin(const Relation& left, const Relation& right, const Condition& condition, Relation* result,
                 const StopRequest* stop) {
    const RowsView a = viewOf(left);
    const RowsView b = viewOf(right);
    const size_t leftColumns = left.columnCount();
    std::vector<size_t> leftEqual;
    std::vector<size_t> rightEqual;
    equalitiesOf(condition, leftColumns, leftEqual, rightEqual);
    Pairs pairs;
    size_t tested = 0;
    bool tooMany = false;
    const auto test = [&](size_t l, size_t r) {
        const auto cellOf = [&](size_t c) { return c < leftColumns ? cellAt(a, c, l) : cellAt(b, c - leftColumns, r); };
        if (!holdsAt(condition, cellOf)) return;
        if (pairs.left.size() == kMostRows) {
            tooMany = true;
            return;
        }
        pairs.left.push_back(static_cast<RowIndex>(l));
        pairs.right.push_back(static_cast<RowIndex>(r));
    };
    const auto stopped = [&] { return ++tested % kRowsPerStopCheck == 0 && stopRequested(stop); };
    if (!leftEqual.empty()) {
        // The right table's rows by the cells the equalities compare.
        std::unordered_map<std::string, std::vector<RowIndex>> byKey;
        for (size_t r = 0; r < b.rows; ++r) byKey[equalityKey(b, rightEqual, r)].push_back(static_cast<RowIndex>(r));
        for (size_t l = 0; l < a.rows && !tooMany; ++l) {
            const auto found = byKey.find(equalityKey(a, leftEqual, l));
            if (stopped()) break;
            if (found == byKey.end()) continue;
            for (const RowIndex r : found->second) test(l, r);
        }
    } else {
        for (size_t l = 0; l < a.rows && !tooMany; ++l) {
            for (size_t r = 0; r < b.rows && !tooMany; ++r) {
                test(l, r);
                if (stopped()) break;
            }
            if (stopRequested(stop)) break;
        }
    }
    if (tooMany) return tooManyRows();
    *result = joinedRows(left, allColumnsOf(left), right, allColumnsOf(right), pairs, stop);
    return Status::okStatus();
}

Relation intersect(const Relation& first, const Relation& second, const StopRequest* stop, ThreadPool* pool) {
    const RowsView a = viewOf(first);
    const RowsView b = viewOf(second);
    std::optional<std::vector<RowIndex>> kept;
    if (workedInParts(a.rows + b.rows, pool)) kept = rowsHeldIn(a, b, stop, pool);
    if (!kept) kept = rowsHeldInPlace(a, b, stop);
    return rowsAt(first, *kept, stop, pool);
}

Relation divide(const Relation& dividend, const Relation& divisor, const std::vector<size_t>& divisorColumns,
                const std::vector<size_t>& quotientColumns, const StopRequest* stop) {
    const RowsView s = viewOf(divisor);
    const RowsView sInDividend = viewOf(dividend, divisorColumns);
    const RowsView t = viewOf(dividend, quotientColumns);
    // Each distinct row of the divisor gets a number, 0 up.
    RowSet divisorRows(s, sInDividend, s.rows);
    std::vector<RowIndex> divisorNumber(s.rows);
    RowIndex distinctDivisors = 0;
    passRows(
        divisorRows, 0, s, stop, [&](size_t r, uint64_t hash) { return divisorRows.insert(0, r, hash); },
        [&](size_t r, std::optional<RowRef> match) {
            divisorNumber[r] = match ? divisorNumber[match->row] : distinctDivisors++;
        });
    // Each distinct quotient row of the dividend is a group, numbered in
    // the order of first appearance, with the number of distinct divisor
    // rows it is seen with.
    std::vector<size_t> groupOf(t.rows);
    std::vector<RowIndex> firstRows;
    std::vector<uint64_t> partners;
    std::unordered_set<uint64_t> seen;
    if (!quotientColumns.empty()) {
        RowSet groups(t, t, t.rows);
        passRows(
            groups, 0, t, stop, [&](size_t r, uint64_t hash) { return groups.insert(0, r, hash); },
            [&](size_t r, std::optional<RowRef> match) {
                if (match) {
                    groupOf[r] = groupOf[match->row];
                    return;
                }
                groupOf[r] = firstRows.size();
                firstRows.push_back(static_cast<RowIndex>(r));
                partners.push_back(0);
            });
        if (distinctDivisors != 0) {
            passRows(
                divisorRows, 1, sInDividend, stop,
                [&](size_t r, uint64_t hash) { return divisorRows.find(1, r, hash); },
                [&](size_t r, std::optional<RowRef> match) {
                    if (!match) return;
                    const uint64_t pair = groupOf[r] * uint64_t{distinctDivisors} + divisorNumber[match->row];
                    if (seen.insert(pair).second) ++partners[groupOf[r]];
                });
        }
    }
    std::vector<RowIndex> kept;
    for (size_t g = 0; g < firstRows.size(); ++g) {
        if (partners[g] == distinctDivisors) kept.push_back(firstRows[g]);
    }
    std::vector<Attribute> columns;
    columns.reserve(quotientColumns.size());
    appendColumnsAt(columns, dividend, quotientColumns, kept, stop, nullptr);
    return Relation("TEMP", std::move(columns));
}

}  // namespace dbms
