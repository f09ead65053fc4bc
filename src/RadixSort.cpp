// RadixSort: the bucketed radix sort of rows on integer keys and the
// gather of columns through its buckets.
#include "RadixSort.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace dbms {

template <typename Item>
void radixSort(std::span<Item> items, std::span<Item> spare, size_t bits) {
    constexpr size_t kBits = 8;
    constexpr size_t kMostDigits = (Item::kKeyBits + kBits - 1) / kBits;
    constexpr size_t kBuckets = size_t{1} << kBits;
    constexpr uint64_t kMask = kBuckets - 1;
    const size_t digits = (bits + kBits - 1) / kBits;
    if (items.size() < 2 || digits == 0) return;
    std::array<std::array<uint32_t, kBuckets>, kMostDigits> counts{};
    for (const Item& item : items) {
        for (size_t d = 0; d < digits; ++d) ++counts[d][(item.sortKey() >> (kBits * d)) & kMask];
    }
    std::span<Item> from = items;
    std::span<Item> to = spare.first(items.size());
    for (size_t d = 0; d < digits; ++d) {
        const size_t digitOfFirst = (from.front().sortKey() >> (kBits * d)) & kMask;
        if (counts[d][digitOfFirst] == items.size()) continue;  // every key has this digit
        std::array<uint32_t, kBuckets> start{};
        uint32_t total = 0;
        for (size_t b = 0; b < kBuckets; ++b) {
            start[b] = total;
            total += counts[d][b];
        }
        for (const Item& item : from) to[start[(item.sortKey() >> (kBits * d)) & kMask]++] = item;
        std::swap(from, to);
    }
    if (from.data() != items.data()) std::copy(from.begin(), from.end(), items.begin());
}

template void radixSort<Keyed>(std::span<Keyed>, std::span<Keyed>, size_t);
template void radixSort<PackedKeyed>(std::span<PackedKeyed>, std::span<PackedKeyed>, size_t);

namespace {

// The most buckets the first pass deals rows out to, and the rows a bucket
// is meant to hold: the first pass's write positions stay in the cache and
// the address translation cache, and a bucket's items, their spare room
// and its share of a gathered column stay in a core's cache.
constexpr size_t kMostBucketBits = 8;  // a bucket's number fits a byte
constexpr size_t kBucketRows = size_t{1} << 15;

// Cells handed over in order and appended to a store a page at a time.
// A cell's text stays where it is until the page is appended, and an
// integer's is written into the writer's own room.
class PageWriter {
public:
    explicit PageWriter(CellStore& out) : out(out) { views.reserve(CellStore::kPageCells); }

    void add(std::string_view cell) {
        views.push_back(cell);
        if (views.size() == CellStore::kPageCells) flush();
    }
    void addInteger(int64_t value) {
        // Two digits at a time from the last, as the value prints.
        static constexpr char kPairs[] =
            "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
            "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
            "8081828384858687888990919293949596979899";
        char* const end = digits.data() + used + kMostDigits;
        char* at = end;
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        while (magnitude >= 100) {
            at -= 2;
            std::memcpy(at, kPairs + magnitude % 100 * 2, 2);
            magnitude /= 100;
        }
        if (magnitude >= 10) {
            at -= 2;
            std::memcpy(at, kPairs + magnitude * 2, 2);
        } else {
            *--at = static_cast<char>('0' + magnitude);
        }
        if (value < 0) *--at = '-';
        used += kMostDigits;
        add(std::string_view(at, static_cast<size_t>(end - at)));
    }
    void flush() {
        out.appendViews(views);
        views.clear();
        used = 0;
    }

private:
    static constexpr size_t kMostDigits = 20;  // -9223372036854775808

    CellStore& out;
    std::vector<std::string_view> views;
    std::vector<char> digits = std::vector<char>(CellStore::kPageCells * kMostDigits);
    size_t used = 0;
};

}  // namespace

size_t bucketBitsFor(size_t rows, size_t keyBits) {
    size_t bits = 0;
    while (bits < kMostBucketBits && bits < keyBits && (rows >> bits) > kBucketRows) ++bits;
    return bits;
}

template <typename Item>
BucketedSort<Item>::BucketedSort(std::span<const int64_t> values, uint64_t origin, bool descending, size_t keyBits,
                                 ThreadPool* pool, const StopRequest* stop)
    : rows(values.size()), origin(origin), descending(descending), pool(pool), chunks(chunkCount(pool, values.size())) {
    const size_t bucketBits = bucketBitsFor(rows, keyBits);
    const size_t shift = keyBits - bucketBits;
    buckets = size_t{1} << bucketBits;
    const auto keyOf = [&](size_t r) {
        const auto value = static_cast<uint64_t>(values[r]);
        return descending ? origin - value : value - origin;
    };
    const auto bucketOf = [&](uint64_t key) { return bucketBits == 0 ? size_t{0} : static_cast<size_t>(key >> shift); };

    // The rows of each bucket in each chunk, and so where each chunk's
    // share of a bucket lands: the buckets in key order, a bucket's shares
    // in chunk order.
    if (buckets > 1) bucketOfRow = uninitialized<uint8_t>(rows);
    std::vector<size_t> counts(chunks * buckets, 0);
    runTasks(pool, chunks, stop, [&](size_t c, const StopRequest* /*taskStop*/) {
        size_t* count = counts.data() + c * buckets;
        if (buckets == 1) {
            count[0] = chunkStart(c + 1) - chunkStart(c);
            return;
        }
        // Held in locals, which the bytes written cannot alias.
        uint8_t* const bucketOfEach = bucketOfRow.get();
        const size_t last = chunkStart(c + 1);
        for (size_t r = chunkStart(c); r < last; ++r) {
            const size_t b = bucketOf(keyOf(r));
            bucketOfEach[r] = static_cast<uint8_t>(b);
            ++count[b];
        }
    });
    placeShares(counts, chunks, buckets, place, bucketStart);

    // Each row dealt to its bucket, with its place among the bucket's rows.
    items = uninitialized<Item>(rows);
    runTasks(pool, chunks, stop, [&](size_t c, const StopRequest* /*taskStop*/) {
        std::vector<size_t> next(place.begin() + static_cast<ptrdiff_t>(c * buckets),
                                 place.begin() + static_cast<ptrdiff_t>((c + 1) * buckets));
        const uint8_t* const bucketOfEach = bucketOfRow.get();
        Item* const dealt = items.get();
        const size_t last = chunkStart(c + 1);
        for (size_t r = chunkStart(c); r < last; ++r) {
            const size_t b = bucketOfEach == nullptr ? 0 : bucketOfEach[r];
            const size_t at = next[b]++;
            dealt[at] = Item::of(keyOf(r), static_cast<RowIndex>(at - bucketStart[b]));
        }
    });
    if (stopRequested(stop)) return;

    // Each bucket sorted on the bits its bucket leaves.
    runTasks(pool, buckets, stop, [&](size_t b, const StopRequest* taskStop) {
        if (stopRequested(taskStop)) return;
        const std::span<Item> bucket(items.get() + bucketStart[b], bucketStart[b + 1] - bucketStart[b]);
        const std::unique_ptr<Item[]> spare = uninitialized<Item>(bucket.size());
        radixSort(bucket, std::span<Item>(spare.get(), bucket.size()), shift);
    });
}

template <typename Item>
template <typename Write>
CellStore BucketedSort<Item>::writtenInParts(const StopRequest* stop, Write write) const {
    // Parts begin on a page's first cell, so that joining them takes their
    // pages whole.
    const auto partStart = [&](size_t i) {
        if (i == chunks) return rows;
        return ThreadPool::chunkOf(rows, chunks, i).first / CellStore::kPageCells * CellStore::kPageCells;
    };
    std::vector<CellStore> parts(chunks);
    runTasks(pool, chunks, stop,
             [&](size_t i, const StopRequest* taskStop) { write(partStart(i), partStart(i + 1), parts[i], taskStop); });
    CellStore joined = std::move(parts.front());
    for (size_t i = 1; i < chunks; ++i) {
        joined.append(parts[i]);
        parts[i] = CellStore();
    }
    return joined;
}

template <typename Item>
CellStore BucketedSort<Item>::keyCells(const StopRequest* stop) const {
    return writtenInParts(stop, [&](size_t first, size_t last, CellStore& out, const StopRequest* taskStop) {
        PageWriter writer(out);
        const Item* const sorted = items.get();
        const uint64_t base = origin;
        const bool down = descending;
        for (size_t p = first; p < last; ++p) {
            if (p % kRowsPerStopCheck == 0 && stopRequested(taskStop)) return;
            const uint64_t key = sorted[p].sortKey();
            writer.addInteger(static_cast<int64_t>(down ? base - key : key + base));
        }
        writer.flush();
    });
}

template <typename Item>
CellStore BucketedSort<Item>::gathered(const CellStore& source, const StopRequest* stop) const {
    const size_t cells = std::min(rows, source.size());
    // The bytes of text of each chunk's share of each bucket ...
    std::vector<uint64_t> textBytes(chunks * buckets, 0);
    runTasks(pool, chunks, stop, [&](size_t c, const StopRequest* /*taskStop*/) {
        uint64_t* bytes = textBytes.data() + c * buckets;
        const size_t first = std::min(cells, chunkStart(c));
        const size_t last = std::min(cells, chunkStart(c + 1));
        const uint8_t* const bucketOfEach = bucketOfRow.get();
        size_t r = first;
        source.forEach(first, last, [&](std::string_view cell) {
            bytes[bucketOfEach == nullptr ? 0 : bucketOfEach[r]] += cell.size();
            ++r;
        });
    });
    // ... and so where it lands, laid out as the items are: the cells'
    // texts follow one another in the order of their places, so that one
    // end offset a place, counted from its bucket's first byte, tells
    // where each begins and ends.
    std::vector<uint64_t> textPlace;
    std::vector<uint64_t> bucketText;
    placeShares(textBytes, chunks, buckets, textPlace, bucketText);
    uint64_t largest = 0;
    for (size_t b = 0; b < buckets; ++b) largest = std::max(largest, bucketText[b + 1] - bucketText[b]);
    if (largest <= UINT32_MAX) return laidOut<uint32_t>(source, textPlace, bucketText, stop);
    return laidOut<uint64_t>(source, textPlace, bucketText, stop);
}

template <typename Item>
template <typename End>
CellStore BucketedSort<Item>::laidOut(const CellStore& source, const std::vector<uint64_t>& textPlace,
                                      const std::vector<uint64_t>& bucketText, const StopRequest* stop) const {
    const size_t cells = std::min(rows, source.size());
    const std::unique_ptr<char[]> textMemory = uninitialized<char>(bucketText.back());
    const std::unique_ptr<End[]> endsMemory = uninitialized<End>(rows);
    char* const text = textMemory.get();
    End* const ends = endsMemory.get();
    runTasks(pool, chunks, stop, [&](size_t c, const StopRequest* /*taskStop*/) {
        std::vector<size_t> next(place.begin() + static_cast<ptrdiff_t>(c * buckets),
                                 place.begin() + static_cast<ptrdiff_t>((c + 1) * buckets));
        std::vector<uint64_t> nextText(textPlace.begin() + static_cast<ptrdiff_t>(c * buckets),
                                       textPlace.begin() + static_cast<ptrdiff_t>((c + 1) * buckets));
        const size_t first = chunkStart(c);
        const size_t last = chunkStart(c + 1);
        const size_t present = std::min(cells, last);
        const uint8_t* const bucketOfEach = bucketOfRow.get();
        size_t r = first;
        if (first < present) {
            source.forEach(first, present, [&](std::string_view cell) {
                const size_t b = bucketOfEach == nullptr ? 0 : bucketOfEach[r];
                uint64_t& at = nextText[b];
                std::memcpy(text + at, cell.data(), cell.size());
                at += cell.size();
                ends[next[b]++] = static_cast<End>(at - bucketText[b]);
                ++r;
            });
        }
        for (; r < last; ++r) {
            const size_t b = bucketOfEach == nullptr ? 0 : bucketOfEach[r];
            ends[next[b]++] = static_cast<End>(nextText[b] - bucketText[b]);
        }
    });
    if (stopRequested(stop)) return CellStore();
    // Each sorted position reads its cell from its bucket's share.
    return writtenInParts(stop, [&](size_t first, size_t last, CellStore& out, const StopRequest* taskStop) {
        size_t b =
            static_cast<size_t>(std::upper_bound(bucketStart.begin(), bucketStart.end(), first) - bucketStart.begin()) -
            1;
        // A bucket's share is read in an order of its own: while one bucket
        // is laid out, the next is brought into the cache in order, which
        // the processor does at the memory's pace rather than a wait a cell.
        const char* fetchText = nullptr;
        const char* fetchTextEnd = nullptr;
        const End* fetchEnds = nullptr;
        const End* fetchEndsEnd = nullptr;
        const auto fetchNext = [&](size_t bucket) {
            if (bucket + 1 >= buckets || bucketStart[bucket + 1] >= last) {
                fetchText = fetchTextEnd;
                fetchEnds = fetchEndsEnd;
                return;
            }
            fetchText = text + bucketText[bucket + 1];
            fetchTextEnd = text + bucketText[bucket + 2];
            fetchEnds = ends + bucketStart[bucket + 1];
            fetchEndsEnd = ends + bucketStart[bucket + 2];
        };
        if (first < last) fetchNext(b);
        PageWriter writer(out);
        const Item* const sorted = items.get();
        for (size_t p = first; p < last; ++p) {
            if (p % kRowsPerStopCheck == 0 && stopRequested(taskStop)) return;
            while (p >= bucketStart[b + 1]) fetchNext(++b);
            if (fetchText < fetchTextEnd) {
                __builtin_prefetch(fetchText);
                fetchText += 64;
            }
            if (fetchEnds < fetchEndsEnd) {
                __builtin_prefetch(fetchEnds);
                fetchEnds += 64 / sizeof(End);
            }
            const size_t within = sorted[p].rowIndex();
            const size_t at = bucketStart[b] + within;
            const uint64_t begin = within == 0 ? 0 : ends[at - 1];
            writer.add(std::string_view(text + bucketText[b] + begin, ends[at] - begin));
        }
        writer.flush();
    });
}

template class BucketedSort<Keyed>;
template class BucketedSort<PackedKeyed>;

}  // namespace dbms
