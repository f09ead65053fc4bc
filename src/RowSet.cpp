// RowSet: taking tables apart into their cells, and the memory of a row
// set's slots.
#include "RowSet.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "Integer.h"

namespace dbms {

// Cells and columns stay parallel: cells[c] came out of columns[c]. The row count is the first
// column's cell count, or 0 for a table of no columns, so later columns may be shorter or longer
// than it.
ColumnCells takeCells(Relation& table) {
    ColumnCells taken;
    taken.columns = table.takeAttributes();
    for (Attribute& column : taken.columns) taken.cells.push_back(column.takeValues());
    taken.rows = taken.cells.empty() ? 0 : taken.cells.front().size();
    return taken;
}

RowsView::RowsView(const ColumnCells& table) : rows(table.rows) {
    cells.reserve(table.cells.size());
    for (const CellStore& column : table.cells) cells.push_back(&column);
}

RowsView viewOf(const Relation& table) {
    RowsView view;
    view.rows = table.tupleCount();
    for (const Attribute& column : table.columns()) view.cells.push_back(&column.cells());
    return view;
}

RowsView viewOf(const Relation& table, const std::vector<size_t>& columns) {
    RowsView view;
    view.rows = table.tupleCount();
    for (const size_t c : columns) view.cells.push_back(&table.columns()[c].cells());
    return view;
}

// The cells are taken when the column has the table's row count already.
CellStore exactRows(ColumnCells& table, size_t column) {
    // When the sizes match, the cells are moved out of `table`, so ask for each column only once
    // and read nothing from it afterwards. Otherwise the table keeps its cells and a new store of
    // exactly table.rows cells is built through cellAt.
    CellStore& cells = table.cells[column];
    if (cells.size() == table.rows) return std::move(cells);
    CellStore exact;
    for (size_t r = 0; r < table.rows; ++r) exact.push_back(cellAt(table, column, r));
    return exact;
}

std::optional<std::span<const int64_t>> canonicalValues(const RowsView& key) {
    // A column shorter than the key's rows is refused because its missing cells read as empty
    // text, which is no integer, and because the span below would run past the values. A longer
    // column is cut to key.rows.
    if (key.cells.size() != 1 || key.cells.front()->size() < key.rows) return std::nullopt;
    const std::vector<int64_t>* values = key.cells.front()->canonicalIntegers();
    if (values == nullptr) return std::nullopt;
    return std::span<const int64_t>(values->data(), key.rows);
}

ValueRange rangeOf(std::span<const int64_t> values) {
    // For no values minmax_element returns the end iterator, which must not be dereferenced.
    if (values.empty()) return {};
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    return {*least, *most};
}

bool allRowsInOrder(std::span<const RowIndex> rows, size_t count) {
    // The size is compared first, so a selection of fewer rows costs no scan. With equal sizes the
    // loop ends at the first row out of place: {0, 2, 1} of 3 fails at i = 1.
    if (rows.size() != count) return false;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] != i) return false;
    }
    return true;
}

Attribute gatheredColumn(const Attribute& column, std::span<const RowIndex> rows, const StopRequest* stop) {
    Attribute gathered(column.getName(), column.getType(), column.isKey(), column.getDeclaredSize());
    // The test is against the column's own cell count, not the table's. A column of 5 cells asked
    // for rows 0 to 5 fails it and goes through appendCellsAt, which pads the sixth with empty
    // text.
    if (allRowsInOrder(rows, column.cells().size())) {
        gathered.appendCells(column.cells());
    } else {
        gathered.appendCellsAt(column.cells(), rows, stop);
    }
    return gathered;
}

void appendColumnsAt(std::vector<Attribute>& columns, const Relation& table, const std::vector<size_t>& picked,
                     std::span<const RowIndex> rows, const StopRequest* stop, ThreadPool* pool) {
    std::vector<Attribute> gathered;
    std::vector<const CellStore*> sources;
    std::vector<size_t> places;  // where each gathered column goes in `columns`
    for (const size_t c : picked) {
        const Attribute& column = table.columns()[c];
        if (allRowsInOrder(rows, column.cells().size())) {
            columns.push_back(gatheredColumn(column, rows, stop));
            continue;
        }
        // An empty column holds the place in `columns`, so the picked order survives although the
        // whole-page columns are filled now and the others only after the loop. The place is kept
        // as an index because `columns` may reallocate as it grows.
        places.push_back(columns.size());
        columns.emplace_back(column.getName(), column.getType(), column.isKey(), column.getDeclaredSize());
        gathered.emplace_back(column.getName(), column.getType(), column.isKey(), column.getDeclaredSize());
        sources.push_back(&column.cells());
    }
    if (gathered.empty()) return;
    gatherColumns(gathered, sources, rows, stop, pool);
    for (size_t g = 0; g < gathered.size(); ++g) columns[places[g]] = std::move(gathered[g]);
}

std::vector<size_t> allColumnsOf(const Relation& table) {
    std::vector<size_t> columns(table.columnCount());
    for (size_t c = 0; c < columns.size(); ++c) columns[c] = c;
    return columns;
}

std::vector<RowIndex> rowsInOrder(size_t rows) {
    std::vector<RowIndex> all(rows);
    for (size_t r = 0; r < rows; ++r) all[r] = static_cast<RowIndex>(r);
    return all;
}

Relation rowsAt(const Relation& table, std::span<const RowIndex> rows, const StopRequest* stop, ThreadPool* pool) {
    std::vector<Attribute> columns;
    columns.reserve(table.columnCount());
    appendColumnsAt(columns, table, allColumnsOf(table), rows, stop, pool);
    return Relation("TEMP", std::move(columns));
}

std::vector<const CellStore*> cellsOf(const ColumnCells& table) {
    std::vector<const CellStore*> sources;
    sources.reserve(table.cells.size());
    for (const CellStore& cells : table.cells) sources.push_back(&cells);
    return sources;
}

namespace {

// Where chunk i of the rows begins when they are cut into `chunks`: on a
// page's first cell, so that joining the chunks takes their pages whole.
size_t pageAlignedStart(size_t rows, size_t chunks, size_t i) {
    // The last boundary must be the row count itself, since rounding it down would drop the rows
    // of an unfilled last page. Each chunk ends where this function starts the next, so chunks
    // neither overlap nor leave gaps, though some may be empty.
    if (i == chunks) return rows;
    const size_t start = ThreadPool::chunkOf(rows, chunks, i).first;
    return std::min(rows, start / CellStore::kPageCells * CellStore::kPageCells);
}

// As gatherColumns, with the rows of each column cut into `chunks` chunks
// gathered by tasks of their own and then joined a column a task.
void gatherInChunks(std::vector<Attribute>& columns, const std::vector<const CellStore*>& sources,
                    std::span<const RowIndex> rows, size_t chunks, const StopRequest* stop, ThreadPool& pool,
                    std::vector<CellStore>* taken) {
    // The parts lie column by column: with 3 chunks, task 7 gathers chunk 1 of column 2. Each task
    // writes only its own part, so the tasks need no lock.
    std::vector<CellStore> parts(columns.size() * chunks);
    pool.run(parts.size(), stop, [&](size_t task, const StopRequest* taskStop) {
        const size_t c = task / chunks;
        const size_t first = pageAlignedStart(rows.size(), chunks, task % chunks);
        const size_t last = pageAlignedStart(rows.size(), chunks, task % chunks + 1);
        CellStore part;
        part.appendAt(*sources[c], rows.subspan(first, last - first), taskStop);
        parts[task] = std::move(part);
    });
    // The sources point into `taken`, so it can be cleared only once the gathering run is over;
    // `sources` must not be read after this.
    if (taken != nullptr) taken->clear();
    pool.run(columns.size(), stop, [&](size_t c, const StopRequest* /*taskStop*/) {
        // One task joins all of a column's chunks, in ascending order, which keeps the rows in the
        // order asked for.
        for (size_t k = 0; k < chunks; ++k) {
            CellStore& part = parts[c * chunks + k];
            columns[c].appendCells(std::move(part));
            part = CellStore();
        }
    });
}

}  // namespace

void gatherColumns(std::vector<Attribute>& columns, const std::vector<const CellStore*>& sources,
                   std::span<const RowIndex> rows, const StopRequest* stop, ThreadPool* pool,
                   std::vector<CellStore>* taken) {
    const size_t chunks = chunkCount(pool, rows.size());
    if (chunks == 1 || columns.size() >= chunks) {
        runTasks(chunks == 1 ? nullptr : pool, columns.size(), stop, [&](size_t c, const StopRequest* taskStop) {
            columns[c].appendCellsAt(*sources[c], rows, taskStop);
            // Each task frees only the source it has just read, so no other task can still need
            // it.
            if (taken != nullptr) (*taken)[c] = CellStore();
        });
        return;
    }
    // Rounded up so that there are at least as many tasks as chunks: 8 chunks over 3 columns give
    // 3 a column, 9 tasks. The `max` keeps a call with no columns from dividing by zero.
    const size_t perColumn = (chunks + columns.size() - 1) / std::max<size_t>(columns.size(), 1);
    gatherInChunks(columns, sources, rows, perColumn, stop, *pool, taken);
}

RowFilter insertRowsByStretch(RowSet& set, size_t table, const RowsView& cells, const StopRequest* stop) {
    // A set this large stays in the last-level cache beside the cells being
    // read, and one stretch of slots in a core's own cache.
    constexpr size_t kCachedSetBytes = size_t{16} << 20;
    constexpr size_t kStretchBytes = size_t{512} << 10;
    // A set for 1,048,576 expected rows has twice as many 8-byte slots, exactly 16 MiB, and still
    // takes this path. The filter returned is empty and would rule out every row, so a caller must
    // check empty() before probing with it.
    if (set.slotBytes() <= kCachedSetBytes) {
        insertRows(set, table, cells, stop, [](size_t /*row*/) {});
        return {};
    }
    RowFilter filter(cells.rows);
    // Halves the set until a stretch fits: 64 MiB of slots give bits = 7, so 128 stretches of 512
    // KiB.
    unsigned bits = 0;
    while ((set.slotBytes() >> bits) > kStretchBytes) ++bits;
    // A row and its hash, in 16 bytes: four to a line.
    struct Dealt {
        uint64_t hash;
        RowIndex row;
    };
    // RowHashes keeps only its two latest blocks and so must be asked in row order, as the dealing
    // does. The hash travels with the row because the inserts below visit rows out of that order.
    RowHashes hashes(cells);
    const DealtLists<Dealt> stretches = dealtByStretch<Dealt>(
        cells.rows, size_t{1} << bits, stop,
        [&](size_t r) {
            return Dealt{hashes[r], static_cast<RowIndex>(r)};
        },
        [bits](const Dealt& dealt) { return RowSet::stretchOf(dealt.hash, bits); });
    for (size_t s = 0; s < stretches.count(); ++s) {
        // The set may be partly filled here, and the empty filter returned does not describe it.
        if (stopRequested(stop)) return {};
        const std::span<const Dealt> stretch = stretches.list(s);
        for (size_t i = 0; i < stretch.size(); ++i) {
            if (i + kSlotDistance < stretch.size()) set.prefetch(stretch[i + kSlotDistance].hash);
            set.insert(table, stretch[i].row, stretch[i].hash);
            // Rows that equal a held one are added too; that sets the same bits again and changes
            // nothing.
            filter.add(stretch[i].hash);
        }
    }
    return filter;
}

SlotMemory::SlotMemory(size_t bytes) : bytes(bytes) {
    if (bytes >= kMappedFrom) {
        void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // Anonymous pages arrive zeroed, as calloc's memory does, and a zero `ref` is what marks a
        // slot empty. A failed mapping falls through to calloc.
        if (mapped != MAP_FAILED) {
            ::madvise(mapped, bytes, MADV_HUGEPAGE);
            address = mapped;
            return;
        }
    }
    // The member becomes 0 to tell the destructor to call free, while the plain `bytes` below is
    // still the parameter with the requested size.
    this->bytes = 0;
    address = std::calloc(bytes, 1);
    if (address == nullptr) throw std::bad_alloc();
}

SlotMemory::~SlotMemory() {
    // A nonzero size means a mapping, and is also the length munmap needs.
    if (this->bytes != 0) {
        ::munmap(address, bytes);
    } else {
        std::free(address);
    }
}

}  // namespace dbms
