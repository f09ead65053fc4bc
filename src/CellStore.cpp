// CellStore: appending, copying ranges and removing cells of a column's pages.
#include "CellStore.h"

#include <algorithm>
#include <cstring>

namespace dbms {

void CellStore::Page::addEnd(size_t end) {
    if (wideEnds.empty() && end <= UINT32_MAX) {
        ends.push_back(static_cast<uint32_t>(end));
        return;
    }
    if (wideEnds.empty()) {
        wideEnds.assign(ends.begin(), ends.end());
        ends = {};
    }
    wideEnds.push_back(end);
}

void CellStore::trim(Page& page) {
    if (page.text.capacity() - page.text.size() > page.text.size() / 8) page.text.shrink_to_fit();
}

CellStore::Page& CellStore::pageWithRoom() {
    if (pages.empty() || pages.back().cells() == kPageCells) {
        // A page after a full one is likely to fill as well: it gets room
        // for a full page of cells and about as much text as the last.
        const size_t textGuess = pages.empty() ? 0 : pages.back().text.size();
        if (!pages.empty()) trim(pages.back());
        Page& page = pages.emplace_back();
        if (textGuess != 0) {
            page.ends.reserve(kPageCells);
            page.text.reserve(textGuess + textGuess / 16);
        }
    }
    return pages.back();
}

void CellStore::pushToNewRoom(std::string_view cell) {
    Page& page = pageWithRoom();
    page.text.append(cell);
    page.addEnd(page.text.size());
}

void CellStore::pushRepeated(std::string_view cell, size_t times) {
    while (times > 0) {
        Page& page = pageWithRoom();
        const size_t here = std::min(times, kPageCells - page.cells());
        const size_t first = page.text.size();
        page.text.resize(first + here * cell.size());
        char* out = page.text.data() + first;
        for (size_t i = 0; i < here; ++i) {
            if (!cell.empty()) std::memcpy(out + i * cell.size(), cell.data(), cell.size());
            page.addEnd(first + (i + 1) * cell.size());
        }
        times -= here;
    }
}

void CellStore::append(const CellStore& other) {
    // A store ending on a full page takes the other's pages as they are;
    // otherwise the cells go over one by one. A store appended to itself
    // copies each cell out first, since its pages may move as it grows.
    if (&other != this && size() % kPageCells == 0) {
        if (!pages.empty()) trim(pages.back());
        pages.insert(pages.end(), other.pages.begin(), other.pages.end());
        return;
    }
    const size_t cells = other.size();
    for (size_t i = 0; i < cells; ++i) {
        if (&other == this) {
            const std::string cell(other[i]);
            push_back(cell);
        } else {
            push_back(other[i]);
        }
    }
}

void CellStore::appendAt(const CellStore& source, std::span<const size_t> rows) {
    // The rows may lie scattered through the source, so each cell is
    // fetched a few rows ahead of its copy: the loop then seldom waits.
    constexpr size_t kFetchAhead = 16;
    const size_t n = rows.size();
    for (size_t i = 0; i < n; ++i) {
        if (i + kFetchAhead < n && rows[i + kFetchAhead] < source.size()) source.prefetch(rows[i + kFetchAhead]);
        const size_t r = rows[i];
        push_back(r < source.size() ? source[r] : std::string_view());
    }
}

void CellStore::erase(size_t index) {
    CellStore kept;
    const size_t cells = size();
    for (size_t i = 0; i < cells; ++i) {
        if (i != index) kept.push_back((*this)[i]);
    }
    *this = std::move(kept);
}

void CellStore::clear() { pages.clear(); }

}  // namespace dbms
