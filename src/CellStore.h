// CellStore: the cells of one column, packed as text in pages with small
// end offsets instead of one string object per cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dbms {

// The cells of one column, in order. Each page holds up to kPageCells
// consecutive cells: their text back to back in one buffer and, for each
// cell, where its text ends. A cell costs its text plus four bytes, and a
// growing store never copies more than one page at a time. A value type: a
// copy copies every cell. Views returned by operator[] stay valid until the
// store next changes.
class CellStore {
public:
    static constexpr size_t kPageBits = 12;
    static constexpr size_t kPageCells = size_t{1} << kPageBits;

    // Every page but the last is full, so the count follows from the pages.
    size_t size() const { return pages.empty() ? 0 : ((pages.size() - 1) << kPageBits) + pages.back().cells(); }
    bool empty() const { return pages.empty(); }

    // Precondition: index < size().
    std::string_view operator[](size_t index) const {
        const Page& page = pages[index >> kPageBits];
        const size_t within = index & (kPageCells - 1);
        const size_t begin = within == 0 ? 0 : page.end(within - 1);
        return {page.text.data() + begin, page.end(within) - begin};
    }

    void push_back(std::string_view cell) {
        // The usual case, inline: the last page has room for the cell and
        // its offset without growing.
        if (!pages.empty()) {
            Page& page = pages.back();
            const size_t end = page.text.size() + cell.size();
            if (page.wideEnds.empty() && page.ends.size() < page.ends.capacity() && page.ends.size() < kPageCells &&
                end <= page.text.capacity() && end <= UINT32_MAX) {
                page.text.append(cell);
                page.ends.push_back(static_cast<uint32_t>(end));
                return;
            }
        }
        pushToNewRoom(cell);
    }
    // Appends the same cell `times` times.
    void pushRepeated(std::string_view cell, size_t times);
    // Appends every cell of `other`, whole pages at a time where they fit.
    void append(const CellStore& other);
    // Appends the cells of `source` at the given indexes, in that order; an
    // index past its end gives empty text.
    void appendAt(const CellStore& source, std::span<const size_t> rows);
    // Removes one cell; later cells move up by one. Precondition: index < size().
    void erase(size_t index);
    void clear();
    void swap(CellStore& other) noexcept { pages.swap(other.pages); }

    // Loads the cell's offsets and text into the cache ahead of a read.
    // Precondition: index < size().
    void prefetch(size_t index) const {
        const Page& page = pages[index >> kPageBits];
        const size_t within = index & (kPageCells - 1);
        const size_t begin = within == 0 ? 0 : page.end(within - 1);
        __builtin_prefetch(page.text.data() + begin);
    }

private:
    // A page's offsets are 32 bits wide until its text outgrows them; then
    // that page alone switches to 64-bit offsets.
    struct Page {
        std::string text;
        std::vector<uint32_t> ends;
        std::vector<uint64_t> wideEnds;

        size_t cells() const { return wideEnds.empty() ? ends.size() : wideEnds.size(); }
        size_t end(size_t within) const { return wideEnds.empty() ? ends[within] : wideEnds[within]; }
        void addEnd(size_t end);
    };

    Page& pageWithRoom();
    void pushToNewRoom(std::string_view cell);
    // Gives a full page back its unused room, so that only the last page
    // of a store has any.
    static void trim(Page& page);

    std::vector<Page> pages;
};

}  // namespace dbms
