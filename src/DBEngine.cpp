// DBEngine: catalogue, command log and the relational algebra; save files
// are written by SaveFile.
#include "DBEngine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "Condition.h"
#include "Keywords.h"
#include "SaveFile.h"

namespace dbms {

// --------------------------------------------------------------- replay stack

bool ReplayStack::holds(const ReplayedFile& file) const {
    return identities.contains({file.device, file.inode}) || (!file.path.empty() && paths.contains(file.path));
}

void ReplayStack::push(ReplayedFile file) {
    identities.emplace(file.device, file.inode);
    if (!file.path.empty()) paths.insert(file.path);
    files.push_back(std::move(file));
}

void ReplayStack::pop() {
    const ReplayedFile& file = files.back();
    identities.erase({file.device, file.inode});
    if (!file.path.empty()) paths.erase(file.path);
    files.pop_back();
}

void ReplayStack::clear() {
    files.clear();
    identities.clear();
    paths.clear();
}

// ------------------------------------------------------------------ catalogue

DBEngine::DBEngine() : DBEngine(std::cout) {}

DBEngine::DBEngine(std::ostream& output) : output(&output), ownEnv(newDefaultEnv()), platform(ownEnv.get()) {}

void DBEngine::endRun(int status) {
    if (ended) return;
    ended = true;
    endStatus = status;
}

int DBEngine::exitStatus() const {
    if (ended) return endStatus;
    return failed ? 1 : 0;
}

void DBEngine::createTable(std::string name) { createTable(Relation(std::move(name))); }

void DBEngine::createTable(std::string name, std::vector<Attribute> columns) {
    createTable(Relation(std::move(name), std::move(columns)));
}

void DBEngine::createTable(Relation table) {
    relations.push_back(std::move(table));
    ++tableCount;
}

void DBEngine::insertValues(const std::string& name, Tuple tuple) {
    const std::vector<std::string_view> cells(tuple.begin(), tuple.end());
    insertRow(name, cells);
}

void DBEngine::insertRow(std::string_view name, std::span<const std::string_view> cells) {
    for (Relation& table : relations) {
        if (!table.hasName(name)) continue;
        if (table.columnCount() != cells.size()) {
            out() << "Failure to insert: the sizes do not match.";
            continue;
        }
        table.appendRow(cells);
    }
}

void DBEngine::storeCommands(std::string_view line) { commands.append(line); }

void DBEngine::deleteRelation(const std::string& name) {
    std::erase_if(relations, [&name](const Relation& table) { return table.hasName(name); });
}

std::vector<Relation> DBEngine::getRelations() const { return relations; }

Relation* DBEngine::getTableFromName(std::string_view name) {
    for (Relation& table : relations) {
        if (table.hasName(name)) return &table;
    }
    out() << "FAILURE TO FIND: could not locate a Relation with this name.";
    return relations.empty() ? nullptr : &relations.front();
}

std::vector<std::string> DBEngine::getTableNames() const {
    std::vector<std::string> names;
    names.reserve(relations.size());
    for (const Relation& table : relations) names.push_back(table.getTableName());
    return names;
}

std::vector<std::string> DBEngine::getColumnNames(const std::string& tableName) const {
    for (const Relation& table : relations) {
        if (table.hasName(tableName)) return table.getAttributeNames();
    }
    return {};
}

const Relation* DBEngine::findTable(const std::string& name) const {
    for (const Relation& table : relations) {
        if (table.hasName(name)) return &table;
    }
    return nullptr;
}

Relation* DBEngine::findTable(const std::string& name) {
    return const_cast<Relation*>(static_cast<const DBEngine&>(*this).findTable(name));
}

Relation& DBEngine::storeTable(Relation table) {
    if (Relation* existing = findTable(table.getTableName())) {
        *existing = std::move(table);
        return *existing;
    }
    createTable(std::move(table));
    return relations.back();
}

std::vector<std::string> DBEngine::getCommands() const {
    std::vector<std::string> lines;
    lines.reserve(commands.size());
    CommandLog::Reader reader(commands);
    for (std::string_view line; reader.next(line);) lines.emplace_back(line);
    return lines;
}

size_t DBEngine::commandCount() const { return commands.size(); }

void DBEngine::forgetLastCommand() { commands.removeLast(); }

int32_t DBEngine::getTableCount() const { return tableCount; }

// ----------------------------------------------------------------- save files

bool DBEngine::save(const std::string& name) const {
    return writeSaveFile(*platform, name + ".txt", commands, SaveSelection::kReplayable, settings.syncToDisk).ok();
}

bool DBEngine::save() const {
    return writeSaveFile(*platform, "savefile.txt", commands, SaveSelection::kWholeLog, settings.syncToDisk).ok();
}

// ------------------------------------------------------ relational algebra

namespace {

// A table taken apart for reading rows without copying cells: the columns
// keep their names, types, keys and sizes but hand their cells over.
struct ColumnCells {
    std::vector<Attribute> columns;
    std::vector<CellStore> cells;
    size_t rows = 0;  // the tuple count: the cell count of the first column
};

ColumnCells takeCells(Relation& table) {
    ColumnCells taken;
    taken.columns = table.takeAttributes();
    for (Attribute& column : taken.columns) taken.cells.push_back(column.takeValues());
    taken.rows = taken.cells.empty() ? 0 : taken.cells.front().size();
    return taken;
}

// Guarded read: a column shorter than the first one gives empty text.
std::string_view cellAt(const ColumnCells& table, size_t column, size_t row) {
    const CellStore& cells = table.cells[column];
    return row < cells.size() ? cells[row] : std::string_view();
}

// The hashes of a table's rows for one pass over them in order. They are
// computed a block of rows at a time, column by column, so that each
// column's cells are read in order, and only the two latest blocks are
// kept: the pass holds no hash per row of the table, and a block whose
// rows it never asks for is never computed. A short column's missing cells
// hash as empty text. Not copied: it points into the table.
class RowHashes {
public:
    static constexpr size_t kBlock = 256;

    explicit RowHashes(const ColumnCells& table) : table(table) {}
    RowHashes(const RowHashes&) = delete;
    RowHashes& operator=(const RowHashes&) = delete;

    // Precondition: row < the table's rows, and the pass asked for no row
    // kBlock or more rows past this one.
    uint64_t operator[](size_t row) {
        const size_t block = row / kBlock;
        if (held[block & 1] != block) compute(block);
        return hashes[row % (2 * kBlock)];
    }

private:
    static constexpr uint64_t kSeed = 0x9E3779B97F4A7C15ULL;

    void compute(size_t block) {
        const size_t first = block * kBlock;
        const size_t last = std::min(first + kBlock, table.rows);
        uint64_t* const out = hashes.data() + (block & 1) * kBlock;
        std::fill(out, out + kBlock, kSeed);
        const std::hash<std::string_view> hasher;
        for (const CellStore& cells : table.cells) {
            const size_t present = std::min(cells.size(), last);
            for (size_t r = first; r < last; ++r) {
                const uint64_t cellHash = hasher(r < present ? cells[r] : std::string_view());
                uint64_t& hash = out[r - first];
                hash ^= cellHash + kSeed + (hash << 6) + (hash >> 2);
            }
        }
        for (size_t i = 0; i < kBlock; ++i) {
            out[i] *= 0xBF58476D1CE4E5B9ULL;
            out[i] ^= out[i] >> 31;
        }
        held[block & 1] = block;
    }

    const ColumnCells& table;
    std::array<size_t, 2> held = {SIZE_MAX, SIZE_MAX};  // the block in each half
    std::array<uint64_t, 2 * kBlock> hashes{};
};

// A column's cells cut or padded with empty text to the table's row count.
CellStore exactRows(ColumnCells& table, size_t column) {
    CellStore& cells = table.cells[column];
    if (cells.size() == table.rows) return std::move(cells);
    CellStore exact;
    for (size_t r = 0; r < table.rows; ++r) exact.push_back(cellAt(table, column, r));
    return exact;
}

bool sameRow(const ColumnCells& a, size_t rowA, const ColumnCells& b, size_t rowB) {
    if (a.cells.size() != b.cells.size()) return false;
    for (size_t c = 0; c < a.cells.size(); ++c) {
        if (cellAt(a, c, rowA) != cellAt(b, c, rowB)) return false;
    }
    return true;
}

// Zeroed memory for the slots of a row set, given back when the set goes.
// A large set lies in its own mapping with huge pages asked for, so that
// probes all over it seldom miss the address translation cache. Not copyable.
class SlotMemory {
public:
    explicit SlotMemory(size_t bytes) : bytes(bytes) {
        if (bytes >= kMappedFrom) {
            void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped != MAP_FAILED) {
                ::madvise(mapped, bytes, MADV_HUGEPAGE);
                address = mapped;
                return;
            }
        }
        this->bytes = 0;
        address = std::calloc(bytes, 1);
        if (address == nullptr) throw std::bad_alloc();
    }
    ~SlotMemory() {
        if (this->bytes != 0) {
            ::munmap(address, bytes);
        } else {
            std::free(address);
        }
    }
    SlotMemory(const SlotMemory&) = delete;
    SlotMemory& operator=(const SlotMemory&) = delete;
    void* data() const { return address; }

private:
    static constexpr size_t kMappedFrom = size_t{4} << 20;
    size_t bytes;  // 0 when the memory came from calloc
    void* address = nullptr;
};

// A row of one of the two tables of a row set: the table (0 or 1) and the
// row's index in it.
struct RowRef {
    size_t table;
    size_t row;
};

// A set of rows of two tables, each row referenced by its table (0 or 1)
// and index; tuple equality decides membership. Open addressing with
// linear probing over 8-byte slots, so that a set of millions of rows stays
// compact, and the slot a row will probe can be fetched ahead of time. The
// high bits of a row's hash pick its first slot, the low bits are its tag.
// A call about a row takes the row's hash from the pass over its table.
class RowSet {
public:
    // The set never grows: `expected` bounds the rows it will hold, and the
    // slots are twice as many, so probes stay short and the set's size is
    // in step with the rows.
    RowSet(const ColumnCells& first, const ColumnCells& second, size_t expected)
        : tables{&first, &second},
          capacity(std::max<size_t>(16, expected * 2)),
          memory(capacity * sizeof(Slot)),
          slots(static_cast<Slot*>(memory.data())) {}

    // Loads the slot where a row's probe starts into the cache.
    void prefetch(uint64_t hash) const { __builtin_prefetch(&slots[firstSlot(hash)]); }

    // Once that slot is in the cache: loads the cells of the row it holds
    // when that row may equal this one, so that the comparison finds them.
    void prefetchCandidate(uint64_t hash) const {
        const Slot& slot = slots[firstSlot(hash)];
        if (slot.ref == 0 || slot.tag != tagOf(hash)) return;
        const size_t candidate = rowOf(slot.ref);
        for (const CellStore& cells : tables[tableOf(slot.ref)]->cells) {
            if (candidate < cells.size()) cells.prefetch(candidate);
        }
    }

    // The row of the set equal to the given one, if any.
    std::optional<RowRef> find(size_t table, size_t row, uint64_t hash) const {
        return refAt(slots[findSlot(table, row, hash)]);
    }

    // Adds the row unless an equal one is present; returns that equal row,
    // or nothing when the row was added.
    std::optional<RowRef> insert(size_t table, size_t row, uint64_t hash) {
        Slot& slot = slots[findSlot(table, row, hash)];
        if (slot.ref != 0) return refAt(slot);
        slot = {tagOf(hash), refOf(table, row)};
        return std::nullopt;
    }

    // The row after `held` in its table, if it has one.
    std::optional<RowRef> after(RowRef held) const {
        if (held.row + 1 >= tables[held.table]->rows) return std::nullopt;
        return RowRef{held.table, held.row + 1};
    }

    bool equal(RowRef held, size_t table, size_t row) const {
        return sameRow(*tables[held.table], held.row, *tables[table], row);
    }

private:
    // tag: the low half of the row's hash; ref: 0 for an empty slot, else
    // the table in the top bit and the row index plus one below it (a
    // table's row count fits 31 bits).
    struct Slot {
        uint32_t tag;
        uint32_t ref;
    };

    static uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash); }
    static uint32_t refOf(size_t table, size_t row) { return static_cast<uint32_t>((table << 31) | (row + 1)); }
    static size_t tableOf(uint32_t ref) { return ref >> 31; }
    static size_t rowOf(uint32_t ref) { return (ref & 0x7FFFFFFFU) - 1; }
    static std::optional<RowRef> refAt(const Slot& slot) {
        if (slot.ref == 0) return std::nullopt;
        return RowRef{tableOf(slot.ref), rowOf(slot.ref)};
    }

    // The hash's high half scaled to the slot count.
    size_t firstSlot(uint64_t hash) const { return static_cast<size_t>(((hash >> 32) * capacity) >> 32); }

    // The slot holding an equal row, or the empty slot where it belongs.
    size_t findSlot(size_t table, size_t row, uint64_t hash) const {
        const uint32_t tag = tagOf(hash);
        for (size_t i = firstSlot(hash);; i = i + 1 == capacity ? 0 : i + 1) {
            const Slot& slot = slots[i];
            if (slot.ref == 0) return i;
            if (slot.tag == tag && sameRow(*tables[tableOf(slot.ref)], rowOf(slot.ref), *tables[table], row)) {
                return i;
            }
        }
    }

    const ColumnCells* tables[2];
    size_t capacity;
    SlotMemory memory;
    Slot* slots;
};

// The loops over a table's rows below fetch, ahead of the row they probe,
// the slot a later row will probe and, nearer, the cells it will compare.
constexpr size_t kSlotDistance = 16;
constexpr size_t kCellDistance = 8;
static_assert(kCellDistance < kSlotDistance && kSlotDistance < RowHashes::kBlock);

// Tables often hold the same rows in the same order, as a table and a
// changed copy of it do. Once a row has matched a row of the set, the next
// row is therefore first compared with the row after that match; when the
// two are equal, the next row is known to be held without a probe of the
// set. (The row after a match was added or matched before, so it is held
// or equal to a held row.) While rows follow their matches, the rows ahead
// likely will too, and the slots they would probe are not fetched.
//
// Goes through the rows of `cells`, the set's table `table`, in order:
// probe(row, hash) is called for each row that does not follow the match
// of the row before, probes the set for the row (and may add it) and
// returns the equal row held, or nothing; seen(row, match) is then called
// for every row with the equal row held, or nothing. Once `stop` is
// requested the pass ends, its work partial.
template <typename Probe, typename Seen>
void passRows(const RowSet& set, size_t table, const ColumnCells& cells, const StopRequest* stop, Probe probe,
              Seen seen) {
    RowHashes hashes(cells);
    const size_t count = cells.rows;
    std::optional<RowRef> next;  // the row after the latest match
    bool following = false;      // the latest row followed its match
    for (size_t first = 0; first < count && !stopRequested(stop); first += kRowsPerStopCheck) {
        const size_t last = std::min(count, first + kRowsPerStopCheck);
        for (size_t r = first; r < last; ++r) {
            if (!following) {
                if (r + kSlotDistance < count) set.prefetch(hashes[r + kSlotDistance]);
                if (r + kCellDistance < count) set.prefetchCandidate(hashes[r + kCellDistance]);
            }
            following = next && set.equal(*next, table, r);
            const std::optional<RowRef> match = following ? next : probe(r, hashes[r]);
            seen(r, match);
            next = match ? set.after(*match) : std::nullopt;
        }
    }
}

// Inserts the rows of `cells`, the set's table `table`, in order, calling
// `added` with the index of each row the set did not hold yet.
template <typename Added>
void insertRows(RowSet& set, size_t table, const ColumnCells& cells, const StopRequest* stop, Added added) {
    passRows(
        set, table, cells, stop, [&](size_t r, uint64_t hash) { return set.insert(table, r, hash); },
        [&](size_t r, std::optional<RowRef> match) {
            if (!match) added(r);
        });
}

// Union and difference need tables with the same column names in the same
// order; otherwise the refusal is printed, naming the operation.
bool unionCompatible(const Relation& first, const Relation& second, std::string_view operation, std::ostream& out) {
    if (first.getAttributeNames() == second.getAttributeNames()) return true;
    out << "Failure to " << operation << ": the relations are not union-compatible.\nreturning the first relation.\n";
    return false;
}

// Appends the given rows of a taken-apart table to the result columns. A
// source column is let go once copied, so that the statement never holds
// two copies of a table's cells.
void appendRows(std::vector<Attribute>& result, ColumnCells& source, const std::vector<RowIndex>& rows,
                const StopRequest* stop) {
    for (size_t c = 0; c < result.size(); ++c) {
        result[c].appendCellsAt(source.cells[c], rows, stop);
        source.cells[c].clear();
    }
}

// Rows of `table`, in order and with repetitions, that `other` lacks.
std::vector<RowIndex> rowsMissingFrom(const ColumnCells& table, const ColumnCells& other, const StopRequest* stop) {
    RowSet otherRows(other, table, other.rows);
    insertRows(otherRows, 0, other, stop, [](size_t) {});
    std::vector<RowIndex> missing;
    missing.reserve(table.rows);
    passRows(
        otherRows, 1, table, stop, [&](size_t r, uint64_t hash) { return otherRows.find(1, r, hash); },
        [&](size_t r, std::optional<RowRef> match) {
            if (!match) missing.push_back(static_cast<RowIndex>(r));
        });
    return missing;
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
RowsInOneOnly rowsInOneOnly(const ColumnCells& a, const ColumnCells& b, const StopRequest* stop) {
    RowSet aRows(a, b, a.rows);
    // (row, an earlier row equal to it).
    std::vector<std::pair<RowIndex, RowIndex>> earlierEqual;
    passRows(
        aRows, 0, a, stop, [&](size_t r, uint64_t hash) { return aRows.insert(0, r, hash); },
        [&](size_t r, std::optional<RowRef> match) {
            if (match) earlierEqual.emplace_back(static_cast<RowIndex>(r), static_cast<RowIndex>(match->row));
        });
    RowsInOneOnly rows;
    rows.second.reserve(b.rows);
    std::vector<bool> matched(a.rows, false);
    passRows(
        aRows, 1, b, stop, [&](size_t r, uint64_t hash) { return aRows.find(1, r, hash); },
        [&](size_t r, std::optional<RowRef> match) {
            if (match) {
                matched[match->row] = true;
            } else {
                rows.second.push_back(static_cast<RowIndex>(r));
            }
        });
    // Equal rows link each later one to an earlier one: the marks gather
    // from the last links to the first, then spread back along them.
    for (size_t link = earlierEqual.size(); link-- > 0;) {
        if (matched[earlierEqual[link].first]) matched[earlierEqual[link].second] = true;
    }
    for (const auto& [row, earlier] : earlierEqual) matched[row] = matched[earlier];
    rows.first.reserve(a.rows);
    for (size_t r = 0; r < a.rows; ++r) {
        if (!matched[r]) rows.first.push_back(static_cast<RowIndex>(r));
    }
    return rows;
}

}  // namespace

Relation DBEngine::selection(std::string columnName, std::string value, Relation table) const {
    return equality(std::move(columnName), std::move(value), std::move(table), out(), stop);
}

Relation DBEngine::projection(std::vector<std::string> names, Relation table) const {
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

void DBEngine::rename(Relation& table, std::vector<std::string> currentNames, std::vector<std::string> newNames) const {
    if (currentNames.size() != newNames.size()) {
        out() << "FAILURE TO RENAME: number of attributes do not match.\n";
        return;
    }
    if (currentNames != table.getAttributeNames()) {
        out() << "FAILURE TO RENAME: the attributes to be renamed do not exist in the relation.\n";
        return;
    }
    for (size_t i = 0; i < currentNames.size(); ++i) table.renameAttribute(currentNames[i], std::move(newNames[i]));
}

Relation DBEngine::setUnion(Relation first, Relation second) const {
    if (!unionCompatible(first, second, "union", out())) return first;
    ColumnCells a = takeCells(first);
    ColumnCells b = takeCells(second);
    // The first table's rows all stay; a row of the second joins the result
    // unless an equal row is already there, from either table.
    RowSet present(a, b, a.rows + b.rows);
    insertRows(present, 0, a, stop, [](size_t) {});
    std::vector<RowIndex> added;
    added.reserve(b.rows);
    insertRows(present, 1, b, stop, [&added](size_t r) { added.push_back(static_cast<RowIndex>(r)); });
    std::vector<Attribute> columns = std::move(a.columns);
    for (size_t c = 0; c < columns.size(); ++c) columns[c].appendCells(std::move(a.cells[c]));
    appendRows(columns, b, added, stop);
    return Relation("TEMP", std::move(columns));
}

Relation DBEngine::setDiff(Relation first, Relation second) const {
    if (!unionCompatible(first, second, "diff", out())) return first;
    ColumnCells a = takeCells(first);
    ColumnCells b = takeCells(second);
    const RowsInOneOnly unmatched = rowsInOneOnly(a, b, stop);
    std::vector<Attribute> columns = a.columns;
    appendRows(columns, a, unmatched.first, stop);
    appendRows(columns, b, unmatched.second, stop);
    return Relation("TEMP", std::move(columns));
}

Relation DBEngine::difference(Relation first, Relation second) const {
    if (!unionCompatible(first, second, "diff", out())) return first;
    ColumnCells a = takeCells(first);
    const ColumnCells b = takeCells(second);
    std::vector<Attribute> columns = std::move(a.columns);
    appendRows(columns, a, rowsMissingFrom(a, b, stop), stop);
    return Relation("TEMP", std::move(columns));
}

Relation DBEngine::crossProduct(Relation first, Relation second) const {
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
