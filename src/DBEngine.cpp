// DBEngine: catalogue, command log, save files and the relational algebra.
#include "DBEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <utility>

#include "Condition.h"

// ---------------------------------------------------------------- command log

void CommandLog::append(std::string_view line) {
    if (line.size() > kBlockSize) {
        // A line larger than a block gets a block of its own.
        blocks.emplace_back(line);
        entries.push_back({static_cast<uint32_t>(blocks.size() - 1), 0, line.size()});
        return;
    }
    // Appending within a block's reserved room never moves its text.
    if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < line.size()) {
        blocks.emplace_back();
        blocks.back().reserve(kBlockSize);
    }
    std::string& block = blocks.back();
    entries.push_back({static_cast<uint32_t>(blocks.size() - 1), static_cast<uint32_t>(block.size()), line.size()});
    block.append(line);
}

size_t CommandLog::size() const { return entries.size(); }

std::string_view CommandLog::at(size_t index) const {
    const Entry& entry = entries[index];
    return std::string_view(blocks[entry.block]).substr(entry.offset, entry.length);
}

// ------------------------------------------------------------------ catalogue

DBEngine::DBEngine() = default;

void DBEngine::createTable(std::string name) { createTable(Relation(std::move(name))); }

void DBEngine::createTable(std::string name, std::vector<Attribute> columns) {
    createTable(Relation(std::move(name), std::move(columns)));
}

void DBEngine::createTable(Relation table) {
    relations.push_back(std::move(table));
    ++tableCount;
}

void DBEngine::insertValues(const std::string& name, Tuple tuple) {
    Relation* last = nullptr;
    for (Relation& table : relations) {
        if (table.getTableName() != name) continue;
        if (last != nullptr) last->insertTuple(tuple);
        last = &table;
    }
    // The last table of the name takes the tuple itself instead of a copy.
    if (last != nullptr) last->insertTuple(std::move(tuple));
}

void DBEngine::storeCommands(std::string_view line) { commands.append(line); }

void DBEngine::deleteRelation(const std::string& name) {
    std::erase_if(relations, [&name](const Relation& table) { return table.getTableName() == name; });
}

std::vector<Relation> DBEngine::getRelations() const { return relations; }

Relation* DBEngine::getTableFromName(const std::string& name) {
    for (Relation& table : relations) {
        if (table.getTableName() == name) return &table;
    }
    std::cout << "FAILURE TO FIND: could not locate a Relation with this name.";
    return relations.empty() ? nullptr : &relations.front();
}

std::vector<std::string> DBEngine::getCommands() const {
    std::vector<std::string> lines;
    lines.reserve(commands.size());
    for (size_t i = 0; i < commands.size(); ++i) lines.emplace_back(commands.at(i));
    return lines;
}

int32_t DBEngine::getTableCount() const { return tableCount; }

// ----------------------------------------------------------------- save files

namespace {

// Gathers output into large writes to one file descriptor.
class FileWriter {
public:
    explicit FileWriter(int fd) : fd(fd) { buffer.reserve(kChunk); }
    void write(std::string_view text) {
        if (buffer.size() + text.size() > kChunk) flush();
        if (text.size() > kChunk) {
            writeAll(text);
        } else {
            buffer.append(text);
        }
    }
    // False once any write has failed.
    bool flush() {
        writeAll(buffer);
        buffer.clear();
        return ok;
    }

private:
    void writeAll(std::string_view text) {
        while (ok && !text.empty()) {
            const ssize_t written = ::write(fd, text.data(), text.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                ok = false;
                return;
            }
            text.remove_prefix(static_cast<size_t>(written));
        }
    }
    static constexpr size_t kChunk = size_t{1} << 20;
    int fd;
    bool ok = true;
    std::string buffer;
};

// Lines that ask for output or replay, and the SAVE line itself, are
// kept out of a selected save: replaying them would redo no work.
bool isLeftOutOfSave(std::string_view line) {
    return line.starts_with("SAVE") || line.starts_with("SHOW") || line.starts_with("OPEN") ||
           line.starts_with("CLOSE");
}

std::string parentDirectory(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A save through a symbolic link replaces the file it points to.
std::string resolvedTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string resolved(real);
    std::free(real);
    return resolved;
}

// An existing file keeps its permissions; a new one gets the usual ones.
mode_t modeForTarget(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes the content to a new file beside the target, syncs it and only
// then renames it over the target, so a failed save leaves the previous
// file untouched and no temporary file behind.
bool replaceFile(const std::string& name, const std::function<void(FileWriter&)>& writeContent) {
    if (name.find('\0') != std::string::npos) return false;
    const std::string target = resolvedTarget(name);
    std::string temporary = parentDirectory(target) + "/.dbms-save-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    FileWriter writer(fd);
    writeContent(writer);
    bool ok = writer.flush();
    ok = ::fchmod(fd, modeForTarget(target)) == 0 && ok;
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace

bool DBEngine::save(const std::string& name) const {
    return replaceFile(name + ".txt", [this](FileWriter& out) {
        // The last entry is the SAVE statement being carried out.
        const size_t count = commands.size() == 0 ? 0 : commands.size() - 1;
        for (size_t i = 0; i < count; ++i) {
            const std::string_view line = commands.at(i);
            if (isLeftOutOfSave(line)) continue;
            out.write(line);
            out.write("\n");
        }
    });
}

bool DBEngine::save() const {
    return replaceFile("savefile.txt", [this](FileWriter& out) {
        for (size_t i = 0; i < commands.size(); ++i) {
            out.write(commands.at(i));
            out.write("\n");
        }
    });
}

// ------------------------------------------------------ relational algebra

namespace {

// A table taken apart for reading rows without copying cells: the columns
// keep their names, types, keys and sizes but hand their cells over.
struct ColumnCells {
    std::vector<Attribute> columns;
    std::vector<std::deque<std::string>> cells;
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
const std::string& cellAt(const ColumnCells& table, size_t column, size_t row) {
    static const std::string missing;
    const std::deque<std::string>& cells = table.cells[column];
    return row < cells.size() ? cells[row] : missing;
}

std::string takeCell(ColumnCells& table, size_t column, size_t row) {
    std::deque<std::string>& cells = table.cells[column];
    return row < cells.size() ? std::move(cells[row]) : std::string();
}

size_t rowHash(const ColumnCells& table, size_t row) {
    size_t hash = 0x9E3779B97F4A7C15ULL;
    for (size_t c = 0; c < table.cells.size(); ++c) {
        hash ^= std::hash<std::string>{}(cellAt(table, c, row)) + 0x9E3779B97F4A7C15ULL + (hash << 6) + (hash >> 2);
    }
    return hash;
}

bool sameRow(const ColumnCells& a, size_t rowA, const ColumnCells& b, size_t rowB) {
    if (a.cells.size() != b.cells.size()) return false;
    for (size_t c = 0; c < a.cells.size(); ++c) {
        if (cellAt(a, c, rowA) != cellAt(b, c, rowB)) return false;
    }
    return true;
}

// A set of rows, each referenced by its table and index; tuple equality
// decides membership. Open addressing with linear probing.
class RowSet {
public:
    explicit RowSet(size_t expected) {
        size_t capacity = 16;
        while (capacity < expected * 2) capacity *= 2;
        slots.resize(capacity);
    }

    bool contains(const ColumnCells& table, size_t row) const {
        return slots[findSlot(table, row, rowHash(table, row))].table != nullptr;
    }

    // Adds the row unless an equal one is present; true when it was added.
    bool insert(const ColumnCells& table, size_t row) {
        const size_t hash = rowHash(table, row);
        Slot& slot = slots[findSlot(table, row, hash)];
        if (slot.table != nullptr) return false;
        slot = {&table, row, hash};
        if (++used * 2 > slots.size()) grow();
        return true;
    }

private:
    struct Slot {
        const ColumnCells* table = nullptr;
        size_t row = 0;
        size_t hash = 0;
    };

    // The slot holding an equal row, or the empty slot where it belongs.
    size_t findSlot(const ColumnCells& table, size_t row, size_t hash) const {
        const size_t mask = slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (slot.table == nullptr) return i;
            if (slot.hash == hash && sameRow(*slot.table, slot.row, table, row)) return i;
        }
    }

    void grow() {
        std::vector<Slot> old(slots.size() * 2);
        old.swap(slots);
        const size_t mask = slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.table == nullptr) continue;
            size_t i = slot.hash & mask;
            while (slots[i].table != nullptr) i = (i + 1) & mask;
            slots[i] = slot;
        }
    }

    std::vector<Slot> slots;
    size_t used = 0;
};

bool unionCompatible(const Relation& first, const Relation& second) {
    return first.getAttributeNames() == second.getAttributeNames();
}

// Appends the given rows of a taken-apart table to the result columns.
void appendRows(std::vector<Attribute>& result, ColumnCells& source, const std::vector<size_t>& rows) {
    for (size_t c = 0; c < result.size(); ++c) {
        for (size_t r : rows) result[c].addCell(takeCell(source, c, r));
    }
}

// Rows of `table`, in order and with repetitions, that `other` lacks.
std::vector<size_t> rowsMissingFrom(const ColumnCells& table, const ColumnCells& other) {
    RowSet otherRows(other.rows);
    for (size_t r = 0; r < other.rows; ++r) otherRows.insert(other, r);
    std::vector<size_t> missing;
    for (size_t r = 0; r < table.rows; ++r) {
        if (!otherRows.contains(table, r)) missing.push_back(r);
    }
    return missing;
}

}  // namespace

Relation DBEngine::selection(std::string columnName, std::string value, Relation table) {
    return equality(std::move(columnName), std::move(value), std::move(table));
}

Relation DBEngine::projection(std::vector<std::string> names, Relation table) {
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

void DBEngine::rename(Relation& table, std::vector<std::string> currentNames, std::vector<std::string> newNames) {
    if (currentNames.size() != newNames.size()) {
        std::cout << "FAILURE TO RENAME: number of attributes do not match.\n";
        return;
    }
    if (currentNames != table.getAttributeNames()) {
        std::cout << "FAILURE TO RENAME: the attributes to be renamed do not exist in the relation.\n";
        return;
    }
    for (size_t i = 0; i < currentNames.size(); ++i) table.renameAttribute(currentNames[i], std::move(newNames[i]));
}

Relation DBEngine::setUnion(Relation first, Relation second) {
    if (!unionCompatible(first, second)) {
        std::cout << "Failure to union: the relations are not union-compatible.\nreturning the first relation.\n";
        return first;
    }
    ColumnCells a = takeCells(first);
    ColumnCells b = takeCells(second);
    RowSet present(a.rows + b.rows);
    for (size_t r = 0; r < a.rows; ++r) present.insert(a, r);
    std::vector<size_t> added;
    for (size_t r = 0; r < b.rows; ++r) {
        if (present.insert(b, r)) added.push_back(r);
    }
    std::vector<Attribute> columns = std::move(a.columns);
    for (size_t c = 0; c < columns.size(); ++c) {
        for (std::string& cell : a.cells[c]) columns[c].addCell(std::move(cell));
    }
    appendRows(columns, b, added);
    return Relation("TEMP", std::move(columns));
}

Relation DBEngine::setDiff(Relation first, Relation second) {
    if (!unionCompatible(first, second)) {
        std::cout << "Failure to diff: the relations are not union-compatible.\nreturning the first relation.\n";
        return first;
    }
    ColumnCells a = takeCells(first);
    ColumnCells b = takeCells(second);
    const std::vector<size_t> onlyInFirst = rowsMissingFrom(a, b);
    const std::vector<size_t> onlyInSecond = rowsMissingFrom(b, a);
    std::vector<Attribute> columns = a.columns;
    appendRows(columns, a, onlyInFirst);
    appendRows(columns, b, onlyInSecond);
    return Relation("TEMP", std::move(columns));
}

Relation DBEngine::crossProduct(Relation first, Relation second) {
    ColumnCells a = takeCells(first);
    ColumnCells b = takeCells(second);
    std::vector<Attribute> columns = std::move(a.columns);
    for (Attribute& column : b.columns) columns.push_back(column);
    for (size_t c = 0; c < a.cells.size(); ++c) {
        for (size_t i = 0; i < a.rows; ++i) {
            const std::string& cell = cellAt(a, c, i);
            for (size_t j = 0; j < b.rows; ++j) columns[c].addCell(cell);
        }
    }
    for (size_t c = 0; c < b.cells.size(); ++c) {
        Attribute& column = columns[a.cells.size() + c];
        for (size_t i = 0; i < a.rows; ++i) {
            for (size_t j = 0; j < b.rows; ++j) column.addCell(cellAt(b, c, j));
        }
    }
    return Relation("TEMP", std::move(columns));
}
