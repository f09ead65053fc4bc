// Algebra: the relational-algebra operators over taken-apart tables and
// the row sets of RowSet.
#include "Algebra.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "RowPartitions.h"
#include "RowSet.h"

namespace dbms {

namespace {

// Row indexes, in ascending order, whose cell equals the value, tested a
// chunk of rows a thread; partial once a stop is requested.
std::vector<RowIndex> matchingRows(const CellStore& cells, std::string_view value, const StopRequest* stop,
                                   ThreadPool* pool) {
    std::vector<std::vector<RowIndex>> parts(chunkCount(pool, cells.size()));
    forChunks(pool, cells.size(), stop, [&](Chunk chunk, const StopRequest* chunkStop) {
        std::vector<RowIndex> rows;
        rows.reserve(chunk.last - chunk.first);
        for (size_t first = chunk.first; first < chunk.last && !stopRequested(chunkStop); first += kRowsPerStopCheck) {
            const size_t last = std::min(chunk.last, first + kRowsPerStopCheck);
            for (size_t r = first; r < last; ++r) {
                if (cells[r] == value) rows.push_back(r);
            }
        }
        parts[chunk.index] = std::move(rows);
    });
    return concatenated(std::move(parts));
}

// Union and difference need tables with the same column names in the same
// order; otherwise the refusal names the operation.
Status unionCompatible(const Relation& first, const Relation& second, std::string_view operation) {
    if (first.getAttributeNames() == second.getAttributeNames()) return Status::okStatus();
    return Status::invalidArgument("Failure to " + std::string(operation) +
                                   ": the relations are not union-compatible.");
}

// Appends the given rows of a taken-apart table to the result columns. A
// source column is let go once copied, so that the statement never holds
// two copies of a table's cells.
void appendRows(std::vector<Attribute>& result, ColumnCells& source, const std::vector<RowIndex>& rows,
                const StopRequest* stop, ThreadPool* pool) {
    gatherColumns(result, cellsOf(source), rows, stop, pool, &source.cells);
}

// The rows of `table` that find() matches in the set, or those it does not,
// in order with repetitions: a chunk of rows a thread, the set only read.
std::vector<RowIndex> rowsFound(const RowSet& set, size_t table, const RowsView& cells, bool found,
                                const StopRequest* stop, ThreadPool* pool) {
    std::vector<std::vector<RowIndex>> parts(chunkCount(pool, cells.rows));
    forChunks(pool, cells.rows, stop, [&](Chunk chunk, const StopRequest* chunkStop) {
        std::vector<RowIndex> rows;
        rows.reserve(chunk.last - chunk.first);
        passRowsWithin(
            set, table, cells, chunk.first, chunk.last, chunkStop,
            [&](size_t r, uint64_t hash) { return set.find(table, r, hash); },
            [&](size_t r, std::optional<RowRef> match) {
                if (match.has_value() == found) rows.push_back(r);
            });
        parts[chunk.index] = std::move(rows);
    });
    return concatenated(std::move(parts));
}

// Rows of `table`, in order and with repetitions, that `other` lacks.
std::vector<RowIndex> rowsMissingFrom(const ColumnCells& table, const ColumnCells& other, const StopRequest* stop,
                                      ThreadPool* pool) {
    if (workedInParts(table.rows + other.rows, pool)) {
        if (std::optional<std::vector<RowIndex>> missing = rowsNotHeldIn(table, other, stop, pool)) return *missing;
    }
    RowSet otherRows(other, table, other.rows);
    insertRowsShared(otherRows, 0, other, stop, pool);
    return rowsFound(otherRows, 1, table, false, stop, pool);
}

// The rows of each of two tables, in order and with repetitions, that the
// other table lacks.
struct RowsInOneOnly {
    std::vector<RowIndex> first;
    std::vector<RowIndex> second;
};

// Works from one set of the first table's rows. The second table's rows
// are looked up in it, marking the first table's rows they match; a row of
// the first table is then in both when it or any row equal to it is
// marked. Each row of the first table that the set held already is equal
// to an earlier row, which the pass that filled the set names.
//
// The second table's rows are looked up a chunk a thread; with more than
// one chunk, each keeps the rows it matched in a list of its own, marked
// once all are done.
RowsInOneOnly rowsInOneOnly(const ColumnCells& a, const ColumnCells& b, const StopRequest* stop, ThreadPool* pool) {
    RowSet aRows(a, b, a.rows);
    // (row, an earlier row equal to it).
    std::vector<std::pair<RowIndex, RowIndex>> earlierEqual;
    passRows(
        aRows, 0, a, stop, [&](size_t r, uint64_t hash) { return aRows.insert(0, r, hash); },
        [&](size_t r, std::optional<RowRef> match) {
            if (match) earlierEqual.emplace_back(r, match->row);
        });
    RowsInOneOnly rows;
    std::vector<bool> matched(a.rows, false);
    const size_t chunks = chunkCount(pool, b.rows);
    std::vector<std::vector<RowIndex>> unmatched(chunks);
    std::vector<std::vector<RowIndex>> marks(chunks);
    forChunks(pool, b.rows, stop, [&](Chunk chunk, const StopRequest* chunkStop) {
        std::vector<RowIndex> second;
        std::vector<RowIndex> chunkMarks;
        second.reserve(chunk.last - chunk.first);
        passRowsWithin(
            aRows, 1, b, chunk.first, chunk.last, chunkStop,
            [&](size_t r, uint64_t hash) { return aRows.find(1, r, hash); },
            [&](size_t r, std::optional<RowRef> match) {
                if (!match) {
                    second.push_back(r);
                } else if (chunks == 1) {
                    matched[match->row] = true;
                } else {
                    chunkMarks.push_back(match->row);
                }
            });
        unmatched[chunk.index] = std::move(second);
        marks[chunk.index] = std::move(chunkMarks);
    });
    for (const std::vector<RowIndex>& chunkMarks : marks) {
        for (const RowIndex r : chunkMarks) matched[r] = true;
    }
    rows.second = concatenated(std::move(unmatched));
    // Equal rows link each later one to an earlier one: the marks gather
    // from the last links to the first, then spread back along them.
    for (size_t link = earlierEqual.size(); link-- > 0;) {
        if (matched[earlierEqual[link].first]) matched[earlierEqual[link].second] = true;
    }
    for (const auto& [row, earlier] : earlierEqual) matched[row] = matched[earlier];
    rows.first.reserve(a.rows);
    for (size_t r = 0; r < a.rows; ++r) {
        if (!matched[r]) rows.first.push_back(r);
    }
    return rows;
}

// A row of the second table of a union that the first table lacks, with
// its hash.
struct Candidate {
    RowIndex row;
    uint64_t hash;
};

// The rows of the set's second table, in order, that the set holds no
// equal row of, each added to it as it comes: the rows the result of a
// union takes from that table. With more than one chunk, the rows equal to
// none the set holds so far are found a chunk a thread and dealt by their
// hashes' high bits into lists, each in row order; equal rows have equal
// hashes, so one task adding a list in that order adds the first of equal
// rows, whatever the threads' timing. The high bits also pick a row's
// first slot, so each list's probes keep to a stretch of the set.
std::vector<RowIndex> rowsAdded(RowSet& set, const RowsView& cells, const StopRequest* stop, ThreadPool* pool) {
    const size_t chunks = chunkCount(pool, cells.rows);
    if (chunks == 1) {
        std::vector<RowIndex> added;
        added.reserve(cells.rows);
        insertRows(set, 1, cells, stop, [&added](size_t r) { added.push_back(r); });
        return added;
    }
    const size_t lists = pool->threads();
    const auto listOf = [lists](uint64_t hash) { return static_cast<size_t>(((hash >> 32) * lists) >> 32); };
    // dealt[c * lists + l]: chunk c's candidates of list l, in row order.
    std::vector<std::vector<Candidate>> dealt(chunks * lists);
    pool->forChunks(cells.rows, stop, [&](Chunk chunk, const StopRequest* chunkStop) {
        for (size_t l = 0; l < lists; ++l) dealt[chunk.index * lists + l].reserve((chunk.last - chunk.first) / lists);
        uint64_t latest = 0;  // the hash of the latest row probed
        passRowsWithin(
            set, 1, cells, chunk.first, chunk.last, chunkStop,
            [&](size_t r, uint64_t hash) {
                latest = hash;
                return set.find(1, r, hash);
            },
            [&](size_t r, std::optional<RowRef> match) {
                if (!match) dealt[chunk.index * lists + listOf(latest)].push_back({static_cast<RowIndex>(r), latest});
            });
    });
    std::vector<uint8_t> added(cells.rows, 0);
    pool->run(lists, stop, [&](size_t l, const StopRequest* taskStop) {
        for (size_t c = 0; c < chunks && !stopRequested(taskStop); ++c) {
            for (const Candidate& candidate : dealt[c * lists + l]) {
                if (!set.insertShared(1, candidate.row, candidate.hash)) added[candidate.row] = 1;
            }
        }
    });
    std::vector<std::vector<RowIndex>> parts(chunks);
    pool->forChunks(cells.rows, stop, [&](Chunk chunk, const StopRequest* /*chunkStop*/) {
        std::vector<RowIndex> rows;
        for (size_t r = chunk.first; r < chunk.last; ++r) {
            if (added[r] != 0) rows.push_back(static_cast<RowIndex>(r));
        }
        parts[chunk.index] = std::move(rows);
    });
    return concatenated(std::move(parts));
}

}  // namespace

Status selectEqual(const std::string& columnName, std::string_view value, Relation table, Relation* result,
                   const StopRequest* stop, ThreadPool* pool) {
    // A missing column leaves the result without rows.
    const Attribute* named = table.findAttribute(columnName);
    const std::vector<RowIndex> rows =
        named != nullptr ? matchingRows(named->cells(), value, stop, pool) : std::vector<RowIndex>{};
    ColumnCells source = takeCells(table);
    std::vector<Attribute> columns = std::move(source.columns);
    // Each column's cells are let go once its matching cells are copied, so
    // the table's cells are never held twice.
    gatherColumns(columns, cellsOf(source), rows, stop, pool, &source.cells);
    *result = Relation("TEMP", std::move(columns));
    if (named == nullptr) return Status::notFound("Failure to return: the requested attribute does not exist.");
    return Status::okStatus();
}

Relation project(const std::vector<std::string>& names, Relation table) {
    const std::string resultName = table.getTableName() + " Projection";
    std::vector<Attribute> source = table.takeAttributes();
    // The last request of each column may take it instead of copying it.
    std::vector<size_t> lastUse(source.size(), names.size());
    for (size_t n = 0; n < names.size(); ++n) {
        for (size_t j = 0; j < source.size(); ++j) {
            if (source[j].getName() == names[n]) lastUse[j] = n;
        }
    }
    std::vector<Attribute> columns;
    for (size_t n = 0; n < names.size(); ++n) {
        for (size_t j = 0; j < source.size(); ++j) {
            if (lastUse[j] == names.size() || source[j].getName() != names[n]) continue;
            columns.push_back(lastUse[j] == n ? std::move(source[j]) : source[j]);
        }
    }
    return Relation(resultName, std::move(columns));
}

Status renameColumns(Relation& table, const std::vector<std::string>& currentNames, std::vector<std::string> newNames) {
    if (currentNames.size() != newNames.size()) {
        return Status::invalidArgument("FAILURE TO RENAME: number of attributes do not match.");
    }
    if (currentNames != table.getAttributeNames()) {
        return Status::notFound("FAILURE TO RENAME: the attributes to be renamed do not exist in the relation.");
    }
    // Column i still bears currentNames[i] when its turn comes, so every
    // rename finds a column.
    for (size_t i = 0; i < currentNames.size(); ++i) {
        table.findAttribute(currentNames[i])->setName(std::move(newNames[i]));
    }
    return Status::okStatus();
}

Status unite(Relation first, Relation second, Relation* result, const StopRequest* stop, ThreadPool* pool) {
    if (Status status = unionCompatible(first, second, "union"); !status.ok()) {
        *result = std::move(first);
        return status;
    }
    ColumnCells a = takeCells(first);
    ColumnCells b = takeCells(second);
    // The first table's rows all stay; a row of the second joins the result
    // unless an equal row is already there, from either table.
    std::optional<std::vector<RowIndex>> added;
    if (workedInParts(a.rows + b.rows, pool)) added = firstOfEqualRowsNotIn(b, a, stop, pool);
    if (!added) {
        RowSet present(a, b, a.rows + b.rows);
        insertRowsShared(present, 0, a, stop, pool);
        added = rowsAdded(present, b, stop, pool);
    }
    std::vector<Attribute> columns = std::move(a.columns);
    for (size_t c = 0; c < columns.size(); ++c) columns[c].appendCells(std::move(a.cells[c]));
    appendRows(columns, b, *added, stop, pool);
    *result = Relation("TEMP", std::move(columns));
    return Status::okStatus();
}

Status symmetricDifference(Relation first, Relation second, Relation* result, const StopRequest* stop,
                           ThreadPool* pool) {
    if (Status status = unionCompatible(first, second, "diff"); !status.ok()) {
        *result = std::move(first);
        return status;
    }
    ColumnCells a = takeCells(first);
    ColumnCells b = takeCells(second);
    const RowsInOneOnly unmatched = rowsInOneOnly(a, b, stop, pool);
    std::vector<Attribute> columns = a.columns;
    appendRows(columns, a, unmatched.first, stop, pool);
    appendRows(columns, b, unmatched.second, stop, pool);
    *result = Relation("TEMP", std::move(columns));
    return Status::okStatus();
}

Status subtract(Relation first, Relation second, Relation* result, const StopRequest* stop, ThreadPool* pool) {
    if (Status status = unionCompatible(first, second, "diff"); !status.ok()) {
        *result = std::move(first);
        return status;
    }
    ColumnCells a = takeCells(first);
    const ColumnCells b = takeCells(second);
    std::vector<Attribute> columns = std::move(a.columns);
    appendRows(columns, a, rowsMissingFrom(a, b, stop, pool), stop, pool);
    *result = Relation("TEMP", std::move(columns));
    return Status::okStatus();
}

Relation product(Relation first, Relation second) {
    ColumnCells a = takeCells(first);
    ColumnCells b = takeCells(second);
    std::vector<Attribute> columns = std::move(a.columns);
    for (Attribute& column : b.columns) columns.push_back(column);
    // Each cell of the first table is repeated once per row of the second,
    // and the second table's rows follow one another once per row of the
    // first: both are kept as repetitions of the tables' own cells.
    const size_t rows = a.rows * b.rows;
    for (size_t c = 0; c < a.cells.size(); ++c) {
        columns[c].appendCells(CellStore::repetition(exactRows(a, c), b.rows, rows));
    }
    for (size_t c = 0; c < b.cells.size(); ++c) {
        columns[a.cells.size() + c].appendCells(CellStore::repetition(exactRows(b, c), 1, rows));
    }
    return Relation("TEMP", std::move(columns));
}

}  // namespace dbms
