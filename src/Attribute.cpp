// Attribute: the column value type and its console display.
#include "Attribute.h"

#include <iostream>
#include <utility>

namespace dbms {

Attribute::Attribute() = default;

Attribute::Attribute(std::string name, std::string type, bool key)
    : Attribute(std::move(name), std::move(type), key, 20) {}

Attribute::Attribute(std::string name, std::string type, bool key, int32_t declaredSize)
    : name(std::move(name)),
      type(std::move(type)),
      key(key),
      integer(isIntegerType(this->type)),
      declaredSize(declaredSize) {}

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
    std::string piece;
    piece.reserve(kPiece + 64);
    for (size_t i = 0; i < values.size(); ++i) {
        piece.append(values[i]);
        piece.push_back('\n');
        if (piece.size() >= kPiece) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            piece.clear();
            // A piece holds at most kPiece cells: the request is seen often enough.
            if (stopRequested(stop)) return;
        }
    }
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    out << "-------------\n";
}

std::string Attribute::cellOrEmpty(RowIndex index) const {
    if (index >= values.size()) return {};
    return std::string(values[index]);
}

CellStore Attribute::takeValues() {
    CellStore taken = std::move(values);
    values.clear();
    return taken;
}

void Attribute::appendCells(CellStore&& cells) {
    if (values.empty()) {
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
