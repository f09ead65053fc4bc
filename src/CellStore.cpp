// CellStore: appending, copying ranges and removing cells of a column's pages.
#include "CellStore.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "DealtLists.h"
#include "Integer.h"
#include "Uninitialized.h"

namespace dbms {

CellStore::CellStore(const CellStore& other)
    : pages(other.pages),
      repeated(other.repeated ? std::make_unique<Repetition>(*other.repeated) : nullptr),
      integers(other.integers) {}

namespace {

// Held while a store's integers are looked up or worked out: threads that
// read one store together may ask for them at once.
std::mutex integersLock;

}  // namespace

const std::vector<int64_t>* CellStore::canonicalIntegers() const {
    if (repeated) return nullptr;
    const std::lock_guard<std::mutex> held(integersLock);
    if (!integers && !empty() && !canonicalIntegerValue((*this)[0])) {
        // A column of text is found out at its first cell, without room
        // for a value per cell made and walked through.
        integers = std::make_shared<IntegerValues>();
    }
    if (!integers) {
        auto read = std::make_shared<IntegerValues>();
        read->values.resize(size());
        read->canonical = true;
        size_t r = 0;
        forEach(0, size(), [&](std::string_view cell) {
            if (!read->canonical) return;
            const std::optional<int64_t> value = canonicalIntegerValue(cell);
            read->canonical = value.has_value();
            read->values[r++] = value.value_or(0);
        });
        if (!read->canonical) read->values = {};
        integers = std::move(read);
    }
    return integers->canonical ? &integers->values : nullptr;
}

CellStore& CellStore::operator=(const CellStore& other) {
    if (this != &other) {
        CellStore copy(other);
        swap(copy);
    }
    return *this;
}

CellStore CellStore::repetition(CellStore base, size_t stride, size_t count) {
    CellStore store;
    if (count == 0) return store;
    store.repeated =
        std::make_unique<Repetition>(Repetition{std::make_shared<const CellStore>(std::move(base)), stride, count});
    return store;
}

std::string_view CellStore::repeatedCell(size_t index) const {
    const CellStore& base = *repeated->base;
    size_t at = index / repeated->stride;
    if (at >= base.size()) at %= base.size();
    return base[at];
}

void CellStore::writeOut() {
    if (!repeated) return;
    CellStore pattern;
    pattern.repeated = std::move(repeated);
    pattern.forEach(0, pattern.size(), [this](std::string_view cell) { push_back(cell); });
}

void CellStore::Page::addEnd(size_t end) {
    if (width == Width::narrow) {
        if (end <= UINT16_MAX) {
            narrowEnds.push_back(static_cast<uint16_t>(end));
            return;
        }
        ends.reserve(kPageCells);
        ends.assign(narrowEnds.begin(), narrowEnds.end());
        narrowEnds = {};
        width = Width::normal;
    }
    if (width == Width::normal) {
        if (end <= UINT32_MAX) {
            ends.push_back(static_cast<uint32_t>(end));
            return;
        }
        wideEnds.assign(ends.begin(), ends.end());
        ends = {};
        width = Width::wide;
    }
    wideEnds.push_back(end);
}

void CellStore::Page::reserveEnds(size_t expectedText) {
    if (width == Width::narrow && expectedText > UINT16_MAX) width = Width::normal;
    if (width == Width::narrow) {
        narrowEnds.reserve(kPageCells);
    } else if (width == Width::normal) {
        ends.reserve(kPageCells);
    }
}

bool CellStore::Page::layOut(std::span<uint32_t> lengths) {
    uint64_t total = 0;
    for (const uint32_t length : lengths) total += length;
    if (total > UINT32_MAX) return false;
    width = total <= UINT16_MAX ? Width::narrow : Width::normal;
    if (width == Width::narrow) {
        narrowEnds.resize(lengths.size());
    } else {
        ends.resize(lengths.size());
    }
    uint32_t end = 0;
    for (size_t k = 0; k < lengths.size(); ++k) {
        const uint32_t begin = end;
        end += lengths[k];
        lengths[k] = begin;
        if (width == Width::narrow) {
            narrowEnds[k] = static_cast<uint16_t>(end);
        } else {
            ends[k] = end;
        }
    }
    text.resize(total);
    return true;
}

void CellStore::Page::narrowIfItFits() {
    if (width != Width::normal || text.size() > UINT16_MAX) return;
    narrowEnds.assign(ends.begin(), ends.end());
    ends = {};
    width = Width::narrow;
}

void CellStore::trim(Page& page) {
    if (page.text.capacity() - page.text.size() > page.text.size() / 8) page.text.shrink_to_fit();
}

CellStore::Page& CellStore::pageWithRoom() {
    if (pages.empty() || pages.back()->cells() == kPageCells) {
        // A page after a full one is likely to fill as well: it gets room
        // for a full page of cells and about as much text as the last.
        const size_t textGuess = pages.empty() ? 0 : pages.back()->text.size();
        if (!pages.empty() && pages.back().use_count() == 1) trim(*pages.back());
        Page& page = *pages.emplace_back(std::make_shared<Page>());
        if (textGuess != 0) {
            page.text.reserve(textGuess + textGuess / 16);
            page.reserveEnds(page.text.capacity());
        }
    } else if (pages.back().use_count() != 1) {
        // Shared with a copy of this store, which keeps the page as it is.
        pages.back() = std::make_shared<Page>(*pages.back());
    }
    return *pages.back();
}

std::vector<std::shared_ptr<CellStore::Page>> CellStore::shared(std::vector<Page> pages) {
    std::vector<std::shared_ptr<Page>> made;
    made.reserve(pages.size());
    for (Page& page : pages) made.push_back(std::make_shared<Page>(std::move(page)));
    return made;
}

bool CellStore::mayMove(std::string_view cell) const {
    if (cell.empty()) return false;
    if (repeated) return true;
    const std::less<const char*> before;
    const auto inside = [&](const Page& page) {
        return !before(cell.data(), page.text.data()) && before(cell.data(), page.text.data() + page.text.size());
    };
    // Room is made in the last page (which may move its text, or trim it
    // when it is full) or in a new one; the other pages stay where they are.
    return !pages.empty() && inside(*pages.back());
}

void CellStore::pushToNewRoom(std::string_view cell) {
    // A cell read from this store is copied out first (an empty cell has no
    // text to lose).
    const std::string copy = mayMove(cell) ? std::string(cell) : std::string();
    const std::string_view text = copy.empty() ? cell : std::string_view(copy);
    writeOut();
    Page& page = pageWithRoom();
    page.text.append(text);
    page.addEnd(page.text.size());
}

void CellStore::append(const CellStore& other) {
    integers.reset();
    writeOut();
    // The pages move as the store grows: a store appended to itself
    // appends a copy.
    if (&other == this) {
        appendPages(CellStore(other));
        return;
    }
    appendPages(other);
}

void CellStore::appendPages(const CellStore& other) {
    if (other.repeated) {
        const size_t cells = other.size();
        for (size_t i = 0; i < cells; ++i) push_back(other[i]);
        return;
    }
    // A store ending on a full page takes the other's pages as they are;
    // otherwise each source page goes over in runs that fill the last page.
    if (size() % kPageCells == 0) {
        if (!pages.empty() && pages.back().use_count() == 1) trim(*pages.back());
        pages.insert(pages.end(), other.pages.begin(), other.pages.end());
        return;
    }
    for (const std::shared_ptr<Page>& source : other.pages) {
        for (size_t first = 0; first < source->cells();) {
            Page& page = pageWithRoom();
            const size_t run = std::min(source->cells() - first, kPageCells - page.cells());
            appendRun(page, *source, first, run);
            first += run;
        }
    }
}

void CellStore::appendRun(Page& page, const Page& source, size_t first, size_t run) {
    const size_t begin = first == 0 ? 0 : source.end(first - 1);
    const size_t end = source.end(first + run - 1);
    const size_t base = page.text.size();
    page.text.append(source.text, begin, end - begin);
    const size_t last = base + (end - begin);
    // Offsets of one width shifted over in a loop of their own; any other
    // mix one at a time.
    if (page.width == Page::Width::narrow && source.width == Page::Width::narrow && last <= UINT16_MAX) {
        const size_t old = page.narrowEnds.size();
        page.narrowEnds.resize(old + run);
        for (size_t i = 0; i < run; ++i) {
            page.narrowEnds[old + i] = static_cast<uint16_t>(base + source.narrowEnds[first + i] - begin);
        }
        return;
    }
    if (page.width == Page::Width::normal && source.width == Page::Width::normal && last <= UINT32_MAX) {
        const size_t old = page.ends.size();
        page.ends.resize(old + run);
        for (size_t i = 0; i < run; ++i)
            page.ends[old + i] = static_cast<uint32_t>(base + source.ends[first + i] - begin);
        return;
    }
    for (size_t i = first; i < first + run; ++i) page.addEnd(base + source.end(i) - begin);
}

namespace {

// Copies the first and the last sizeof(Word) bytes of n, which overlap
// to cover them all. Precondition: sizeof(Word) <= n <= 2 * sizeof(Word).
template <typename Word>
void copyHeadAndTail(char* to, const char* from, size_t n) {
    Word head = 0;
    Word tail = 0;
    std::memcpy(&head, from, sizeof(Word));
    std::memcpy(&tail, from + n - sizeof(Word), sizeof(Word));
    std::memcpy(to, &head, sizeof(Word));
    std::memcpy(to + n - sizeof(Word), &tail, sizeof(Word));
}

// Copies n bytes, as memcpy does, with a few loads and stores of fixed
// size for the short texts most cells hold.
inline void copyText(char* to, const char* from, size_t n) {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        copyHeadAndTail<uint64_t>(to, from, n);
    } else if (n >= 4) {
        copyHeadAndTail<uint32_t>(to, from, n);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// The least shift of a count of pages that cuts them into at most
// `parts` runs of a power of two pages each.
unsigned partShift(size_t pages, size_t parts) {
    unsigned shift = 0;
    while (((pages + (size_t{1} << shift) - 1) >> shift) > parts) ++shift;
    return shift;
}

// The cells handed from one part of the source to one part of the result,
// in the order they came: each one's place in the result and its length in
// a list of their own, so that the lengths are read without the text, and
// the texts one after the other in a block that grows as they come.
class StagedCells {
public:
    // Room for `cells` cells and about `expectedText` bytes of their text.
    StagedCells(size_t cells, size_t expectedText)
        : heads(uninitialized<Head>(cells)), textRoom(expectedText), text(uninitialized<char>(expectedText)) {}

    // Precondition: fewer cells added so far than the room was made for.
    void add(uint32_t place, std::string_view cell) {
        const auto length = static_cast<uint32_t>(cell.size());
        heads[count++] = {place, length};
        if (textRoom - textUsed < length) grow(length);
        copyText(text.get() + textUsed, cell.data(), length);
        textUsed += length;
    }

    // Calls each(place, length) for the cells in the order they came.
    template <typename Each>
    void forEachLength(Each each) const {
        for (size_t k = 0; k < count; ++k) each(heads[k].place, heads[k].length);
    }

    // Calls each(place, text, length) for the cells in the order they came.
    template <typename Each>
    void forEach(Each each) const {
        const char* at = text.get();
        for (size_t k = 0; k < count; ++k) {
            each(heads[k].place, at, heads[k].length);
            at += heads[k].length;
        }
    }

private:
    struct Head {
        uint32_t place;
        uint32_t length;
    };

    void grow(size_t needed) {
        textRoom = std::max(2 * textRoom, textUsed + needed);
        std::unique_ptr<char[]> larger = uninitialized<char>(textRoom);
        std::memcpy(larger.get(), text.get(), textUsed);
        text = std::move(larger);
    }

    std::unique_ptr<Head[]> heads;
    size_t count = 0;
    size_t textRoom;
    size_t textUsed = 0;
    std::unique_ptr<char[]> text;
};

}  // namespace

void CellStore::readPagesThrough(size_t first, size_t last) const {
    constexpr size_t kLine = 64;
    unsigned sum = 0;
    const auto readLines = [&sum](const void* data, size_t bytes) {
        const auto* at = static_cast<const unsigned char*>(data);
        for (size_t b = 0; b < bytes; b += kLine) sum += at[b];
    };
    for (size_t q = first; q < last; ++q) {
        const Page& page = *pages[q];
        readLines(page.text.data(), page.text.size());
        if (page.width == Page::Width::narrow) {
            readLines(page.narrowEnds.data(), page.narrowEnds.size() * sizeof(uint16_t));
        } else if (page.width == Page::Width::normal) {
            readLines(page.ends.data(), page.ends.size() * sizeof(uint32_t));
        } else {
            readLines(page.wideEnds.data(), page.wideEnds.size() * sizeof(uint64_t));
        }
    }
    // Kept, so that the reads are made.
    volatile unsigned seen = sum;
    static_cast<void>(seen);
}

bool CellStore::gatherByPage(const CellStore& source, std::span<const RowIndex> rows, const StopRequest* stop) {
    // Three passes, each of whose reads and writes stay within a part of
    // the cells small enough for the caches: the rows are dealt out by the
    // part of the source they read; each part of the source, read in turn,
    // hands its cells to the part of the result they belong to; each part
    // of the result then lays out its cells. The second pass writes to at
    // most twice kResultParts places at once, so that their pages stay in
    // the address translation cache; the first deals to its many lists a
    // line at a time. A part is a power of two pages, so that a row's part
    // is a shift of it; every list a pass writes is small enough for the
    // heap, whose memory the next statement reuses, not a fresh mapping of
    // its own.
    constexpr size_t kSourceParts = 2048;
    constexpr size_t kResultParts = 256;
    const size_t n = rows.size();
    const size_t cells = source.size();
    if (n == 0) return true;
    const unsigned sourceShift = kPageBits + partShift(source.pages.size(), kSourceParts);
    const size_t sourceParts = cells == 0 ? 0 : ((cells - 1) >> sourceShift) + 1;
    // The last source part holds the rows past the source's end.
    const auto sourcePartOf = [&](RowIndex r) { return r < cells ? size_t{r} >> sourceShift : sourceParts; };
    const size_t resultPages = (n + kPageCells - 1) >> kPageBits;
    const unsigned resultShift = kPageBits + partShift(resultPages, kResultParts);
    const size_t partCells = size_t{1} << resultShift;
    const size_t resultParts = ((n - 1) >> resultShift) + 1;

    // 1. The positions of the result, a list for each source part they
    // read, each with its row, so that the next pass reads both in order.
    struct Position {
        uint32_t i;
        RowIndex r;
    };
    std::vector<uint32_t> counts(sourceParts + 1, 0);
    for (const RowIndex r : rows) ++counts[sourcePartOf(r)];
    DealtLists<Position> positions(counts);
    for (size_t i = 0; i < n; ++i) positions.add(sourcePartOf(rows[i]), {static_cast<uint32_t>(i), rows[i]});
    positions.finish();
    if (stopRequested(stop)) return true;

    // 2. Each cell, read with its part of the source, is staged with its
    // part of the result. A part whose cells are read in good share (as
    // they are when one gather takes all the rows, not when each thread
    // gathers a chunk of them) is read through in order first, which brings
    // it from memory at full speed; its cells then lie in the cache, not
    // nearer, so each is fetched a few positions ahead.
    constexpr size_t kAhead = 8;
    constexpr size_t kReadThroughShare = 4;  // at least a quarter of the part's cells
    std::vector<StagedCells> staged;
    staged.reserve(resultParts);
    size_t sourceText = 0;
    for (const std::shared_ptr<Page>& page : source.pages) sourceText += page->text.size();
    const size_t averageCell = cells == 0 ? 0 : sourceText / cells + 1;
    for (size_t part = 0; part < resultParts; ++part) {
        const size_t partSize = std::min(partCells, n - (part << resultShift));
        staged.emplace_back(partSize, partSize * averageCell);
    }
    for (size_t part = 0; part < positions.count(); ++part) {
        const std::span<const Position> list = positions.list(part);
        const size_t partBegin = part << sourceShift;
        const size_t partEnd = std::min(cells, (part + 1) << sourceShift);
        if (part < sourceParts && list.size() * kReadThroughShare >= partEnd - partBegin) {
            source.readPagesThrough(part << (sourceShift - kPageBits),
                                    std::min(source.pages.size(), (part + 1) << (sourceShift - kPageBits)));
        }
        const size_t count = list.size();
        for (size_t k = 0; k < count; ++k) {
            if (k + 2 * kAhead < count && list[k + 2 * kAhead].r < cells)
                source.prefetchOffsets(list[k + 2 * kAhead].r);
            if (k + kAhead < count && list[k + kAhead].r < cells) source.prefetch(list[k + kAhead].r);
            const auto [i, r] = list[k];
            staged[i >> resultShift].add(i, r < cells ? source[r] : std::string_view());
        }
        positions.release(part);
    }
    if (stopRequested(stop)) return true;

    // 3. Each part of the result: the cells' lengths, then each page's
    // offsets, then the text, each cell copied to where it begins.
    std::vector<Page> result(resultPages);
    std::vector<uint32_t> begins(partCells);  // the lengths at first
    for (size_t part = 0; part < resultParts; ++part) {
        const size_t first = part << resultShift;
        staged[part].forEachLength([&](uint32_t i, uint32_t length) { begins[i - first] = length; });
        const size_t lastPage = std::min(resultPages, (part + 1) << (resultShift - kPageBits));
        for (size_t q = first >> kPageBits; q < lastPage; ++q) {
            const size_t count = std::min(kPageCells, n - (q << kPageBits));
            if (!result[q].layOut(std::span(begins).subspan((q << kPageBits) - first, count))) return false;
        }
        staged[part].forEach([&](uint32_t i, const char* text, uint32_t length) {
            copyText(result[i >> kPageBits].text.data() + begins[i - first], text, length);
        });
        staged[part] = StagedCells(0, 0);
    }
    pages = shared(std::move(result));
    return true;
}

namespace {

// The base row of each cell of a repetition, (row / stride) % base cells,
// for rows asked for mostly in ascending order: from the row before by
// counting on, without a division, when the step is short.
class RepetitionWalk {
public:
    RepetitionWalk(size_t stride, size_t baseCells) : stride(stride), baseCells(baseCells) {}

    size_t baseRowOf(size_t row) {
        const size_t step = row - at;
        if (row < at || (step >= stride && (stride != 1 || step >= baseCells))) {
            at = row;
            within = row % stride;
            base = (row / stride) % baseCells;
            return base;
        }
        at = row;
        if (stride == 1) {
            base += step;
        } else {
            within += step;
            if (within < stride) return base;
            within -= stride;
            base += 1;
        }
        if (base >= baseCells) base -= baseCells;
        return base;
    }

private:
    size_t stride;
    size_t baseCells;
    size_t at = 0;      // the row asked for last
    size_t within = 0;  // its place in its run: at % stride
    size_t base = 0;    // its base row
};

}  // namespace

void CellStore::appendAt(const CellStore& source, std::span<const RowIndex> rows, const StopRequest* stop) {
    if (&source == this) {
        appendAt(CellStore(source), rows, stop);
        return;
    }
    integers.reset();
    writeOut();
    if (source.repeated) {
        // The rows of a repetition are rows of its base.
        const Repetition& pattern = *source.repeated;
        const size_t baseCells = pattern.base->size();
        std::vector<RowIndex> baseRows(rows.size());
        RepetitionWalk walk(pattern.stride, baseCells);
        for (size_t i = 0; i < rows.size(); ++i) {
            const size_t r = rows[i];
            baseRows[i] = static_cast<RowIndex>(r < pattern.count ? walk.baseRowOf(r) : baseCells);
        }
        appendAt(*pattern.base, baseRows, stop);
        return;
    }
    {
        // Many rows scattered over a source too large for the cache (a
        // sort's order, a join's partners) are gathered a source page at a
        // time; other rows are read where they lie.
        constexpr size_t kScatteredFrom = size_t{1} << 16;
        const bool scattered = rows.size() >= kScatteredFrom && source.bytesHeld() > kCachedBytes &&
                               !std::is_sorted(rows.begin(), rows.end());
        CellStore gathered;
        if (scattered ? gathered.gatherByPage(source, rows, stop) : gathered.gatherByRow(source, rows, stop)) {
            if (empty()) {
                swap(gathered);
            } else {
                appendPages(gathered);
            }
            return;
        }
    }
    // The rows may lie scattered through the source, so each cell is
    // fetched ahead of its copy in two steps: its offsets far ahead, then,
    // once they are in the cache, its text: the loop then seldom waits.
    const size_t n = rows.size();
    const size_t cells = source.size();
    for (size_t first = 0; first < n && !stopRequested(stop); first += kRowsPerStopCheck) {
        const size_t last = std::min(n, first + kRowsPerStopCheck);
        for (size_t i = first; i < last; ++i) {
            if (i + kOffsetsAhead < n && rows[i + kOffsetsAhead] < cells)
                source.prefetchOffsets(rows[i + kOffsetsAhead]);
            if (i + kTextAhead < n && rows[i + kTextAhead] < cells) source.prefetch(rows[i + kTextAhead]);
            const size_t r = rows[i];
            push_back(r < cells ? source[r] : std::string_view());
        }
    }
}

size_t CellStore::bytesHeld() const {
    size_t bytes = 0;
    for (const std::shared_ptr<Page>& page : pages) {
        const size_t endSize = page->width == Page::Width::narrow   ? sizeof(uint16_t)
                               : page->width == Page::Width::normal ? sizeof(uint32_t)
                                                                    : sizeof(uint64_t);
        bytes += page->text.size() + page->cells() * endSize;
    }
    return bytes;
}

namespace {

// Whether rows[first] .. rows[first + count - 1] are the cells s, s + 1, ...
// of a store of `cells` cells, in order: s then, else nothing.
std::optional<size_t> runStart(std::span<const RowIndex> rows, size_t first, size_t count, size_t cells) {
    const size_t s = rows[first];
    if (s + count > cells || rows[first + count - 1] != s + count - 1) return std::nullopt;
    for (size_t k = 1; k < count; ++k) {
        if (rows[first + k] != s + k) return std::nullopt;
    }
    return s;
}

}  // namespace

bool CellStore::gatherRun(std::shared_ptr<Page>& page, const CellStore& source, size_t first, size_t count) {
    const size_t at = first & (kPageCells - 1);
    const std::shared_ptr<Page>& holder = source.pages[first >> kPageBits];
    // A whole page of the source is shared as it is, as copies share it.
    if (at == 0 && count == kPageCells) {
        page = holder;
        return true;
    }
    const size_t run = std::min(count, kPageCells - at);
    const size_t next = first + run;
    const size_t textBytes = (holder->end(at + run - 1) - (at == 0 ? 0 : holder->end(at - 1))) +
                             (count == run ? 0 : source.pages[next >> kPageBits]->end(count - run - 1));
    if (textBytes > UINT32_MAX) return false;
    page = std::make_shared<Page>();
    if (textBytes <= UINT16_MAX) {
        page->narrowEnds.reserve(count);
    } else {
        page->width = Page::Width::normal;
        page->ends.reserve(count);
    }
    page->text.reserve(textBytes);
    appendRun(*page, *holder, at, run);
    if (count != run) appendRun(*page, *source.pages[next >> kPageBits], 0, count - run);
    return true;
}

bool CellStore::gatherByRow(const CellStore& source, std::span<const RowIndex> rows, const StopRequest* stop) {
    const size_t n = rows.size();
    const size_t cells = source.size();
    const auto cellAt = [&](RowIndex r) { return r < cells ? source[r] : std::string_view(); };
    std::vector<std::shared_ptr<Page>> result((n + kPageCells - 1) >> kPageBits);
    for (size_t q = 0; q < result.size(); ++q) {
        if (stopRequested(stop)) return true;
        const size_t first = q << kPageBits;
        const size_t count = std::min(kPageCells, n - first);
        // A page of the result that takes a run of the source's cells in
        // order (a selection or distinct keeping every row of a stretch)
        // shares the source's page or copies the run whole.
        if (const std::optional<size_t> run = runStart(rows, first, count, cells)) {
            if (!gatherRun(result[q], source, *run, count)) return false;
            continue;
        }
        result[q] = std::make_shared<Page>();
        Page& page = *result[q];
        // The lengths first, which read only the source's offsets ...
        page.width = Page::Width::normal;
        page.ends.resize(count);
        uint64_t total = 0;
        for (size_t k = 0; k < count; ++k) {
            const size_t i = first + k;
            if (i + kOffsetsAhead < n && rows[i + kOffsetsAhead] < cells)
                source.prefetchOffsets(rows[i + kOffsetsAhead]);
            total += cellAt(rows[i]).size();
            if (total > UINT32_MAX) return false;
            page.ends[k] = static_cast<uint32_t>(total);
        }
        // ... then the text, each cell straight to its place.
        page.text.resize(total);
        char* text = page.text.data();
        uint32_t begin = 0;
        for (size_t k = 0; k < count; ++k) {
            const size_t i = first + k;
            if (i + kTextAhead < n && rows[i + kTextAhead] < cells) source.prefetch(rows[i + kTextAhead]);
            const std::string_view cell = cellAt(rows[i]);
            copyText(text + begin, cell.data(), cell.size());
            begin = page.ends[k];
        }
        page.narrowIfItFits();
    }
    pages = std::move(result);
    return true;
}

void CellStore::appendViews(std::span<const std::string_view> cells) {
    integers.reset();
    writeOut();
    for (size_t first = 0; first < cells.size();) {
        const size_t count = std::min(kPageCells, cells.size() - first);
        uint64_t total = 0;
        for (size_t k = 0; k < count; ++k) total += cells[first + k].size();
        if (size() % kPageCells != 0 || total > UINT32_MAX) {
            for (size_t k = 0; k < count; ++k) push_back(cells[first + k]);
            first += count;
            continue;
        }
        Page page;
        page.width = Page::Width::normal;
        page.ends.resize(count);
        page.text.resize(total);
        char* text = page.text.data();
        uint32_t end = 0;
        for (size_t k = 0; k < count; ++k) {
            const std::string_view cell = cells[first + k];
            copyText(text + end, cell.data(), cell.size());
            end += static_cast<uint32_t>(cell.size());
            page.ends[k] = end;
        }
        page.narrowIfItFits();
        pages.push_back(std::make_shared<Page>(std::move(page)));
        first += count;
    }
}

void CellStore::erase(size_t index) {
    writeOut();
    CellStore kept;
    const size_t cells = size();
    for (size_t i = 0; i < cells; ++i) {
        if (i != index) kept.push_back((*this)[i]);
    }
    *this = std::move(kept);
}

void CellStore::clear() {
    pages.clear();
    repeated.reset();
    integers.reset();
}

}  // namespace dbms
