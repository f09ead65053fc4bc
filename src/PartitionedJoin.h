// PartitionedJoin: the pairs of rows of two large tables whose join keys
// are equal, found a cache-sized part of the keys at a time, and the count
// of pairs shared by the threads that look for them.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "CellStore.h"
#include "RowSet.h"
#include "StopRequest.h"
#include "ThreadPool.h"

namespace dbms {

// The pairs of rows a join chose, in the result's order: left[i] with right[i].
struct KeyPairs {
    std::vector<RowIndex> left;
    std::vector<RowIndex> right;
};

// The pairs found so far by every thread of a join, so that each stops once
// they are more than a table holds. A thread reports its pairs every few
// thousand, so the count lags behind by a few thousand a thread and is
// never above the true one. Threads may report at once.
class PairCount {
public:
    // Adds pairs found; false once the pairs reported are too many.
    bool report(size_t pairs) {
        return reported.fetch_add(pairs, std::memory_order_relaxed) + pairs <= size_t{kMostRows};
    }
    bool tooMany() const { return reported.load(std::memory_order_relaxed) > size_t{kMostRows}; }

private:
    std::atomic<size_t> reported{0};
};

// Appends the pairs of one thread to its lists, reporting them to the
// shared count every kReportEvery pairs.
class PairSink {
public:
    PairSink(KeyPairs& pairs, PairCount& count) : pairs(pairs), count(count) {}
    // Once the shared count is too many, the pairs are dropped.
    void add(RowIndex left, RowIndex right) {
        if (over) return;
        pairs.left.push_back(left);
        pairs.right.push_back(right);
        if (++unreported == kReportEvery) flush();
    }
    // Reports the pairs not reported yet.
    void flush() {
        if (!over && !count.report(unreported)) over = true;
        unreported = 0;
    }
    bool full() const { return over || count.tooMany(); }

private:
    static constexpr size_t kReportEvery = 4096;
    KeyPairs& pairs;
    PairCount& count;
    size_t unreported = 0;
    bool over = false;
};

// From this many rows of the right table on, a join's pairs are found a
// part at a time: below it, the index of the whole right table stays in
// the cache. On one thread the index of the whole table is faster up to
// a few million rows; on several, the parts, which share out every step
// (bench/console.sh measures both).
inline constexpr size_t kPartitionedRows = size_t{1} << 19;
inline constexpr size_t kPartitionedRowsOnOneThread = size_t{1} << 21;

// The rows of the right table a part holds, at most, unless the parts
// would be more than kMostParts: the part's index and its keys then fit a
// core's own cache.
inline constexpr size_t kPartRows = size_t{1} << 15;
inline constexpr size_t kMostParts = 256;

// The pairs (l, r) of left rows l and right rows r whose key cells are
// equal, byte for byte (a missing cell reads as empty text), in the left's
// order and then the right's, as a nested loop gives them. Both tables'
// keys are first cut into parts by their hashes (a key's part holds every
// key equal to it) of at most about partRows right rows, copied as
// integers or as the words of short texts, so that every part is joined
// apart from the cells; the parts are joined on the pool's threads and
// their pairs merged in the left's order. False (the pairs cut short) when
// there would be more than kMostRows pairs; once `stop` is requested the
// pairs are partial. Precondition: the keys have the same number of
// columns, at least one, and partRows > 0.
bool partitionedKeyPairs(const RowsView& leftKey, const RowsView& rightKey, KeyPairs& pairs, const StopRequest* stop,
                         ThreadPool* pool, size_t partRows = kPartRows);

}  // namespace dbms
