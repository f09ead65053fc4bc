// CellStore: the cells of one column, packed as text in pages with small
// end offsets instead of one string object per cell, or given as a pattern
// over another column's cells.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "StopRequest.h"

namespace dbms {

// The index of a cell in a column, and so of a row in a table, and the
// type of their counts. A table holds at most kMostRows rows: the row sets
// of the union and the differences name a row in 31 bits. Four bytes, so
// that the lists of row indexes the operations build stay compact.
using RowIndex = uint32_t;
inline constexpr RowIndex kMostRows = (RowIndex{1} << 31) - 1;

// The cells of one column, in order. Each page holds up to kPageCells
// consecutive cells: their text back to back in one buffer and, for each
// cell, where its text ends. A cell costs its text plus two bytes while its
// page's text stays within 64 KiB (four beyond), and a growing store never
// copies more than one page at a time.
//
// A store can instead be a repetition of the cells of another, fixed store:
// cell k is base[(k / stride) % base size], as in the columns of a cross
// product, which repeat each cell of one table or the whole column of the
// other. Such a store costs next to nothing; the first change to it writes
// its cells out into pages.
//
// A value type: a copy holds the same cells, and changing it never changes
// the original. Copies share their pages (and repetitions their fixed
// base): a copy costs a pointer a page, and a store changes only a page it
// holds alone, making its own copy of a shared last page before it appends
// to it. Views returned by operator[] stay valid until the store next
// changes.
class CellStore {
public:
    static constexpr size_t kPageBits = 12;
    static constexpr size_t kPageCells = size_t{1} << kPageBits;

    CellStore() = default;
    CellStore(const CellStore& other);
    CellStore& operator=(const CellStore& other);
    CellStore(CellStore&&) noexcept = default;
    CellStore& operator=(CellStore&&) noexcept = default;
    ~CellStore() = default;
    // `count` cells repeating `base`: cell k is base[(k / stride) % base.size()].
    // Precondition: stride > 0, and base is not empty unless count is 0.
    static CellStore repetition(CellStore base, size_t stride, size_t count);

    // Every page but the last is full, so the count follows from the pages.
    [[gnu::always_inline]] size_t size() const {
        if (repeated) return repeated->count;
        return pages.empty() ? 0 : ((pages.size() - 1) << kPageBits) + pages.back()->cells();
    }
    bool empty() const { return size() == 0; }

    // Precondition: index < size().
    [[gnu::always_inline]] std::string_view operator[](size_t index) const {
        if (repeated) [[unlikely]]
            return repeatedCell(index);
        const Page& page = *pages[index >> kPageBits];
        const size_t within = index & (kPageCells - 1);
        const size_t begin = within == 0 ? 0 : page.end(within - 1);
        return {page.text.data() + begin, page.end(within) - begin};
    }

    // The value of every cell, in order, when each cell is an integer
    // written as its value prints ("-12", not "+12" or "012"), else
    // nullptr; nullptr for a repetition too, whose values would cost a
    // value per cell of a store that costs next to nothing. Worked out on
    // the first call and kept until the store next changes; copies share
    // it. Threads reading one store may call it at once.
    const std::vector<int64_t>* canonicalIntegers() const;

    // The cell may be a view into this store.
    void push_back(std::string_view cell) {
        if (integers) [[unlikely]]
            integers.reset();
        // The usual case, inline: the last page has room for the cell and
        // its offset without growing, so no text moves.
        if (!pages.empty()) {
            Page& page = *pages.back();
            const size_t end = page.text.size() + cell.size();
            if (pages.back().use_count() == 1 && end <= page.text.capacity()) {
                if (page.width == Page::Width::narrow && end <= UINT16_MAX &&
                    page.narrowEnds.size() < page.narrowEnds.capacity() && page.narrowEnds.size() < kPageCells) {
                    page.text.append(cell);
                    page.narrowEnds.push_back(static_cast<uint16_t>(end));
                    return;
                }
                if (page.width == Page::Width::normal && end <= UINT32_MAX && page.ends.size() < page.ends.capacity() &&
                    page.ends.size() < kPageCells) {
                    page.text.append(cell);
                    page.ends.push_back(static_cast<uint32_t>(end));
                    return;
                }
            }
        }
        pushToNewRoom(cell);
    }
    // Appends every cell of `other`, whole pages at a time where they fit.
    void append(const CellStore& other);
    // Appends the cells of `source` at the given indexes, in that order; an
    // index past its end gives empty text. Once `stop` is requested, the
    // rest is left out, for the caller to discard the partial store.
    void appendAt(const CellStore& source, std::span<const RowIndex> rows, const StopRequest* stop = nullptr);
    // Appends the cells in order: onto a store that ends on a full page, a
    // page at a time, each page's offsets worked out first and then its
    // text copied in place; else one cell at a time. The views must not
    // point into this store.
    void appendViews(std::span<const std::string_view> cells);
    // Removes one cell; later cells move up by one. Precondition: index < size().
    void erase(size_t index);
    void clear();
    void swap(CellStore& other) noexcept {
        pages.swap(other.pages);
        repeated.swap(other.repeated);
        integers.swap(other.integers);
    }

    // Calls each(cell) for the cells first .. last - 1 in order, walking
    // the pages instead of finding each cell's page anew.
    // Precondition: first <= last <= size().
    template <typename Each>
    void forEach(size_t first, size_t last, Each each) const {
        if (repeated) {
            forEachRepeated(first, last, each);
            return;
        }
        for (size_t at = first; at < last;) {
            const Page& page = *pages[at >> kPageBits];
            const size_t within = at & (kPageCells - 1);
            const size_t count = std::min(page.cells() - within, last - at);
            const char* text = page.text.data();
            size_t begin = within == 0 ? 0 : page.end(within - 1);
            if (page.width == Page::Width::narrow) {
                const uint16_t* ends = page.narrowEnds.data() + within;
                for (size_t i = 0; i < count; ++i) {
                    each(std::string_view(text + begin, ends[i] - begin));
                    begin = ends[i];
                }
            } else if (page.width == Page::Width::normal) {
                const uint32_t* ends = page.ends.data() + within;
                for (size_t i = 0; i < count; ++i) {
                    each(std::string_view(text + begin, ends[i] - begin));
                    begin = ends[i];
                }
            } else {
                for (size_t i = 0; i < count; ++i) {
                    const size_t end = page.end(within + i);
                    each(std::string_view(text + begin, end - begin));
                    begin = end;
                }
            }
            at += count;
        }
    }

    // A repetition's base and the length of the run of each base cell;
    // nullptr and 0 for a store of pages.
    const CellStore* repeatedBase() const { return repeated ? repeated->base.get() : nullptr; }
    size_t repeatedStride() const { return repeated ? repeated->stride : 0; }

    // Calls each(baseRow) for the cells first .. last - 1 of a repetition,
    // in order, with the row of the base each cell repeats, found by
    // counting rather than by a division per cell.
    // Precondition: repeatedBase() != nullptr and first <= last <= size().
    template <typename Each>
    void forEachBaseRow(size_t first, size_t last, Each each) const {
        if (first >= last) return;
        const size_t baseCells = repeated->base->size();
        const size_t stride = repeated->stride;
        size_t at = (first / stride) % baseCells;
        size_t left = stride - first % stride;  // cells left in the current run
        for (size_t i = first; i < last; ++i) {
            each(at);
            if (--left == 0) {
                at = at + 1 == baseCells ? 0 : at + 1;
                left = stride;
            }
        }
    }

    // Loads the offsets of the cell into the cache: the first step of
    // fetching a cell ahead of a read, before prefetch() finds its text.
    // Precondition: index < size().
    void prefetchOffsets(size_t index) const {
        if (repeated) return;
        const Page& page = *pages[index >> kPageBits];
        const size_t within = index & (kPageCells - 1);
        const size_t before = within == 0 ? 0 : within - 1;
        if (page.width == Page::Width::narrow) {
            __builtin_prefetch(page.narrowEnds.data() + before);
        } else if (page.width == Page::Width::normal) {
            __builtin_prefetch(page.ends.data() + before);
        } else {
            __builtin_prefetch(page.wideEnds.data() + before);
        }
    }

    // Loads the cell's offsets and text into the cache ahead of a read.
    // Precondition: index < size().
    void prefetch(size_t index) const {
        if (repeated) return;
        const Page& page = *pages[index >> kPageBits];
        const size_t within = index & (kPageCells - 1);
        const size_t begin = within == 0 ? 0 : page.end(within - 1);
        __builtin_prefetch(page.text.data() + begin);
    }

private:
    // A page's offsets are 16 bits wide while its text fits them, then 32,
    // then 64: each page switches alone, when its text outgrows them.
    struct Page {
        enum class Width : uint8_t { narrow, normal, wide };

        std::string text;
        std::vector<uint16_t> narrowEnds;
        std::vector<uint32_t> ends;
        std::vector<uint64_t> wideEnds;
        Width width = Width::narrow;

        [[gnu::always_inline]] size_t cells() const {
            if (width == Width::narrow) return narrowEnds.size();
            return width == Width::normal ? ends.size() : wideEnds.size();
        }
        [[gnu::always_inline]] size_t end(size_t within) const {
            if (width == Width::narrow) return narrowEnds[within];
            return width == Width::normal ? ends[within] : wideEnds[within];
        }
        // Appends an end, widening the offsets first when it needs it.
        void addEnd(size_t end);
        // Room for a full page of offsets of the width its text will need.
        void reserveEnds(size_t expectedText);
        // Lays out this empty page for cells of the given lengths: their
        // offsets, of the width the text needs, and room for the text; each
        // length becomes where its cell begins. False (the page left as it
        // was) when the text would need 64-bit offsets.
        bool layOut(std::span<uint32_t> lengths);
        // A page of 32-bit offsets, as the gathers lay them out, takes 16-bit
        // ones when its text fits them.
        void narrowIfItFits();
    };

    // A source larger than this (the cache the machines it runs on share
    // between cores, about) is read a part at a time by scattered gathers.
    static constexpr size_t kCachedBytes = size_t{16} << 20;
    // How far ahead of its copy a gathered cell's offsets and its text are
    // fetched into the cache.
    static constexpr size_t kOffsetsAhead = 32;
    static constexpr size_t kTextAhead = 16;

    // The pattern of a repetition.
    struct Repetition {
        std::shared_ptr<const CellStore> base;
        size_t stride;
        size_t count;
    };

    std::string_view repeatedCell(size_t index) const;
    // forEach over a repetition: each base cell read once per run.
    template <typename Each>
    void forEachRepeated(size_t first, size_t last, Each each) const {
        const CellStore& base = *repeated->base;
        size_t held = SIZE_MAX;
        std::string_view cell;
        forEachBaseRow(first, last, [&](size_t at) {
            if (at != held) {
                held = at;
                cell = base[at];
            }
            each(cell);
        });
    }
    // Turns a repetition into pages holding its cells; a paged store stays.
    void writeOut();
    // The last page when it has room and this store holds it alone (a
    // shared one is copied first), else a new last page.
    Page& pageWithRoom();
    // The pages, each held alone, made shareable.
    static std::vector<std::shared_ptr<Page>> shared(std::vector<Page> pages);
    // Precondition: `other` is not this store.
    void appendPages(const CellStore& other);
    // Appends `run` cells of `source` from `first` on; they fit the page.
    static void appendRun(Page& page, const Page& source, size_t first, size_t run);
    // The cells of `source` at the rows, in that order, into this empty
    // store, read a source page at a time: for rows scattered over a large
    // source, each source page is read once while it is in the cache, and
    // the cells are written where they belong. False (the store left
    // empty) when a page of the result would need 64-bit offsets.
    bool gatherByPage(const CellStore& source, std::span<const RowIndex> rows, const StopRequest* stop);
    // The same, a page of the result at a time, each cell read where it
    // lies: for rows in order, or a source that fits the cache. Each page's
    // offsets are worked out first and its text copied in place, so that
    // no cell is appended on its own. Precondition: the source is paged
    // (appendAt hands over a repetition's base).
    bool gatherByRow(const CellStore& source, std::span<const RowIndex> rows, const StopRequest* stop);
    // Makes `page` the source's cells first .. first + count - 1, which fill
    // a page or end the gather: the source's page itself when they are one
    // whole, else a page of their runs copied. False when the page's text
    // would need 64-bit offsets. Precondition: the source is paged and has
    // the cells.
    static bool gatherRun(std::shared_ptr<Page>& page, const CellStore& source, size_t first, size_t count);
    // The bytes of text and offsets the pages hold.
    size_t bytesHeld() const;
    // Reads the offsets and the text of pages first .. last - 1 through in
    // order, a line at a time, so that reads scattered over them next find
    // them in the cache: read in order, they come from memory as fast as
    // it gives them. Precondition: last <= the count of pages.
    void readPagesThrough(size_t first, size_t last) const;
    // Appends a cell when the last page has no room for it. The cell may be
    // a view into this store.
    void pushToNewRoom(std::string_view cell);
    // True when the cell's text lies where making room may move or free it.
    bool mayMove(std::string_view cell) const;
    // Gives a full page back its unused room, so that only the last page
    // of a store has any.
    static void trim(Page& page);

    // The cells read as integers: `values` is empty unless `canonical`.
    struct IntegerValues {
        bool canonical = false;
        std::vector<int64_t> values;
    };

    // Every page but the last is full; pages may be shared with copies.
    std::vector<std::shared_ptr<Page>> pages;
    // Set for a repetition, which has no pages.
    std::unique_ptr<Repetition> repeated;
    // What canonicalIntegers() found, until the store changes.
    mutable std::shared_ptr<const IntegerValues> integers;
};

}  // namespace dbms
