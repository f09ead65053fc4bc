// Attribute: the column value type and its console display.
#include "Attribute.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <utility>

#include "ThreadPool.h"

namespace dbms {

// Keeps one column's cells in a single store, with its name and type text beside it, and forwards
// cell access and changes to that store. Reading through the operator or getValues makes new
// strings. takeValues hands the whole store out, and appendCells can adopt one whole when the
// column is empty. Printing gathers cells in a buffer before they reach the stream.
Attribute::Attribute() = default;

Attribute::Attribute(std::string name, std::string type, bool key)
    : Attribute(std::move(name), std::move(type), key, 20) {}

Attribute::Attribute(std::string name, std::string type, bool key, int32_t declaredSize)
    : name(std::move(name)),
      type(std::move(type)),
      key(key),
      integer(isIntegerType(this->type)),
      declaredSize(declaredSize) {}

// The store is rebuilt without the cell, so each removal costs a pass over the column and later
// cells move down by one.
void Attribute::removeCell(RowIndex index) { values.erase(index); }

std::string Attribute::operator[](RowIndex index) const { return std::string(values[index]); }

std::vector<std::string> Attribute::getValues() const {
    std::vector<std::string> copy;
    copy.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) copy.emplace_back(values[i]);
    return copy;
}

void Attribute::clearAllValues() { values.clear(); }

const std::string& Attribute::getName() const { return name; }
void Attribute::setName(std::string newName) { name = std::move(newName); }
const std::string& Attribute::getType() const { return type; }
bool Attribute::isKey() const { return key; }
int32_t Attribute::getDeclaredSize() const { return declaredSize; }

std::string Attribute::typeWithSize() const {
    if (type != "VARCHAR") return type;
    return type + "(" + std::to_string(declaredSize) + ")";
}

void Attribute::display() const { display(std::cout); }

namespace {

// The cells a chunk of a column's display formats at once: a display holds
// some hundred kilobytes of text a thread whatever the column's size, and
// looks at the stop request after each round of chunks.
constexpr size_t kCellsPerChunk = size_t{1} << 14;

// Lines of text laid out in memory kept from round to round: `used` bytes
// of `bytes`, which grows as a round needs and is never cleared.
struct Lines {
    std::vector<char> bytes;
    size_t used = 0;
};

// Lays out the cells first .. last - 1, each on a line of its own.
void layOutLines(const CellStore& cells, size_t first, size_t last, Lines& lines) {
    lines.used = 0;
    cells.forEach(first, last, [&lines](std::string_view cell) {
        if (lines.used + cell.size() + 1 > lines.bytes.size()) {
            lines.bytes.resize(std::max(2 * lines.bytes.size(), lines.used + cell.size() + 1));
        }
        std::memcpy(lines.bytes.data() + lines.used, cell.data(), cell.size());
        lines.used += cell.size();
        lines.bytes[lines.used++] = '\n';
    });
}

}  // namespace

void Attribute::display(std::ostream& out, const StopRequest* stop, ThreadPool* pool) const {
    out << "-------------\n" << name << '\n' << typeWithSize() << "\n\n";
    // Rounds of chunks, formatted a chunk a thread and written in order.
    const size_t rows = values.size();
    const size_t chunks = chunkCount(pool, rows);
    std::vector<Lines> texts(chunks);
    for (size_t start = 0; start < rows; start += chunks * kCellsPerChunk) {
        const size_t round = std::min(rows - start, chunks * kCellsPerChunk);
        runTasks(chunks == 1 ? nullptr : pool, chunks, stop, [&](size_t i, const StopRequest* /*taskStop*/) {
            const Chunk chunk = ThreadPool::chunkOf(round, chunks, i);
            Lines text = std::move(texts[i]);
            layOutLines(values, start + chunk.first, start + chunk.last, text);
            texts[i] = std::move(text);
        });
        for (const Lines& text : texts) out.write(text.bytes.data(), static_cast<std::streamsize>(text.used));
        if (stopRequested(stop)) return;
    }
    out << "-------------\n";
}

std::string Attribute::cellOrEmpty(RowIndex index) const {
    if (index >= values.size()) return {};
    return std::string(values[index]);
}

CellStore Attribute::takeValues() {
    CellStore taken = std::move(values);
    // A moved-from store has no promised contents; clearing makes the column definitely empty.
    values.clear();
    return taken;
}

void Attribute::appendCells(CellStore&& cells) {
    if (values.empty()) {
        // The swap leaves the column's empty store in the argument.
        values.swap(cells);
    } else {
        values.append(cells);
    }
    cells.clear();
}

void Attribute::appendCells(const CellStore& cells) { values.append(cells); }

void Attribute::appendCellsAt(const CellStore& source, std::span<const RowIndex> rows, const StopRequest* stop) {
    values.appendAt(source, rows, stop);
}

}  // namespace dbms
