// Attribute: the column value type and its console display.
#include "Attribute.h"

#include <cstring>
#include <iostream>
#include <utility>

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

void Attribute::display(std::ostream& out, const StopRequest* stop) const {
    out << "-------------\n" << name << '\n' << typeWithSize() << "\n\n";
    // Cells are gathered into large pieces: one stream write per piece
    // instead of two per cell.
    constexpr size_t kPiece = size_t{1} << 16;
    std::string piece(kPiece, '\0');
    size_t used = 0;
    const auto flush = [&] {
        out.write(piece.data(), static_cast<std::streamsize>(used));
        used = 0;
    };
    bool stopped = false;
    // A run of kPiece cells at a time, walked page by page: the request is
    // seen often enough.
    for (size_t first = 0; first < values.size() && !stopped; first += kPiece) {
        values.forEach(first, std::min(values.size(), first + kPiece), [&](std::string_view cell) {
            // The extra byte is the newline. With 65,530 bytes used, a 10-byte cell needs 11 and
            // would pass 65,536, so the buffer is written out first. A cell too long even for the
            // emptied buffer enlarges it.
            if (used + cell.size() + 1 > piece.size()) {
                flush();
                if (cell.size() + 1 > piece.size()) piece.resize(cell.size() + 1);
            }
            std::memcpy(piece.data() + used, cell.data(), cell.size());
            used += cell.size();
            piece[used++] = '\n';
        });
        if (used >= kPiece / 2) flush();
        stopped = stopRequested(stop);
    }
    flush();
    // A stop seen even after the last run leaves out the closing rule.
    if (stopped) return;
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
