// RadixSort: rows sorted stably by an integer key with a radix sort whose
// work stays within the caches at any row count and is shared out among a
// pool's threads, and a table's other columns gathered into that order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "CellStore.h"
#include "StopRequest.h"
#include "ThreadPool.h"
#include "Uninitialized.h"

namespace dbms {

// A row's place in a radix sort: its key as an unsigned number whose order
// is the sort's, and an index (which row, or its place among the rows of
// its bucket).
struct Keyed {
    static constexpr size_t kKeyBits = 64;
    uint64_t key;
    RowIndex row;

    static Keyed of(uint64_t key, RowIndex row) { return {key, row}; }
    uint64_t sortKey() const { return key; }
    RowIndex rowIndex() const { return row; }
};

// The same for a key below 2^32, packed with its index in 8 bytes: half
// the memory a sort moves.
struct PackedKeyed {
    static constexpr size_t kKeyBits = 32;
    uint64_t bits;

    static PackedKeyed of(uint64_t key, RowIndex row) { return {(key << 32) | row}; }
    uint64_t sortKey() const { return bits >> 32; }
    RowIndex rowIndex() const { return static_cast<RowIndex>(bits); }
};

// Sorts the items by the bits below `bits` of their keys, stably: a
// least-significant-digit radix sort on 8-bit digits (256 buckets, whose
// write positions stay in the cache and the address translation cache),
// leaving out the digits that every key shares. `spare` is room for as
// many items. Precondition: spare.size() >= items.size().
template <typename Item>
void radixSort(std::span<Item> items, std::span<Item> spare, size_t bits = Item::kKeyBits);

// The bits of a key a first pass deals `rows` rows out by, into 2^bits
// buckets: at most 8, and no more than the buckets of about 32K rows each
// that the rows fill, nor than the key has.
size_t bucketBitsFor(size_t rows, size_t keyBits);

// Where each chunk's share of each bucket lands when the buckets follow
// one another and, within a bucket, the chunks' shares do in chunk order:
// place[c * buckets + b] from the sizes of the shares (size[c * buckets +
// b]), and start[b] where bucket b begins (start[buckets] the total).
template <typename Size>
void placeShares(const std::vector<Size>& size, size_t chunks, size_t buckets, std::vector<Size>& place,
                 std::vector<Size>& start) {
    place.resize(chunks * buckets);
    start.resize(buckets + 1);
    Size total = 0;
    for (size_t b = 0; b < buckets; ++b) {
        start[b] = total;
        for (size_t c = 0; c < chunks; ++c) {
            place[c * buckets + b] = total;
            total += size[c * buckets + b];
        }
    }
    start[buckets] = total;
}

// The rows of a table sorted on the values of one INTEGER column, stably,
// and the table's columns gathered into that order.
//
// The sort runs in two steps, so that at any size its reads and writes
// stay within the caches: a first pass deals the rows out into up to 256
// buckets by the high bits of their keys, each of a few ten thousand rows
// (counted and dealt a chunk of rows a thread, the chunks' shares of each
// bucket laid out in row order); then each bucket, a task of its own, is
// radix sorted on the key's remaining bits. An item keeps its place among
// the rows of its bucket as they were dealt (which is their row order), so
// that a column is gathered the same way: its cells dealt out to the
// buckets, the text read in row order, then laid out in the sorted order
// one bucket at a time, each cell read from its bucket's share.
//
// Holds the sorted items; not copied (the sort is done once per table).
template <typename Item>
class BucketedSort {
public:
    // Sorts rows 0 .. values.size() - 1 on the key origin - value when
    // descending, else value - origin: the keys are below 2^keyBits.
    // Rows of equal keys keep their order. Partial once `stop` is
    // requested. Precondition: keyBits <= Item::kKeyBits, and every key
    // fits in keyBits bits.
    BucketedSort(std::span<const int64_t> values, uint64_t origin, bool descending, size_t keyBits, ThreadPool* pool,
                 const StopRequest* stop);
    BucketedSort(const BucketedSort&) = delete;
    BucketedSort& operator=(const BucketedSort&) = delete;

    // The sorted key column: each value written as it prints.
    CellStore keyCells(const StopRequest* stop) const;
    // The cells of `source` in the sorted order; a row past its end gives
    // empty text. Partial once `stop` is requested.
    CellStore gathered(const CellStore& source, const StopRequest* stop) const;

private:
    // The first row of chunk c, and the row count for c == chunks.
    size_t chunkStart(size_t c) const { return c == chunks ? rows : ThreadPool::chunkOf(rows, chunks, c).first; }
    // Calls write(first, last, out, stop) for the sorted positions cut at
    // page boundaries into parts, a part a task, and joins the parts' cells.
    template <typename Write>
    CellStore writtenInParts(const StopRequest* stop, Write write) const;
    // gathered() once the bytes of each chunk's share of each bucket have
    // given where its text lands (textPlace, as `place`) and where each
    // bucket's begins (bucketText, one more entry closing the last): the
    // cells dealt out, then laid out, with end offsets of type End
    // counted from their bucket's first byte.
    template <typename End>
    CellStore laidOut(const CellStore& source, const std::vector<uint64_t>& textPlace,
                      const std::vector<uint64_t>& bucketText, const StopRequest* stop) const;

    size_t rows;
    uint64_t origin;
    bool descending;
    ThreadPool* pool;
    size_t chunks;
    size_t buckets;
    std::unique_ptr<uint8_t[]> bucketOfRow;  // with more than one bucket
    // bucketStart[b]: the first sorted position of bucket b; one more
    // entry, the row count, closes the last.
    std::vector<size_t> bucketStart;
    // place[c * buckets + b]: where chunk c's first row of bucket b lands.
    std::vector<size_t> place;
    // In sorted order; the index of each is its row's place in its bucket.
    std::unique_ptr<Item[]> items;
};

extern template class BucketedSort<Keyed>;
extern template class BucketedSort<PackedKeyed>;

}  // namespace dbms
