// Attribute: the column value type and its console display.
#include "Attribute.h"

#include <iostream>
#include <utility>

namespace dbms {

Attribute::Attribute() = default;

Attribute::Attribute(std::string name, std::string type, bool key)
    : Attribute(std::move(name), std::move(type), key, 20) {}

Attribute::Attribute(std::string name, std::string type, bool key, int32_t declaredSize)
    : name(std::move(name)), type(std::move(type)), key(key), declaredSize(declaredSize) {}

void Attribute::addCell(std::string value) {
    values.push_back(std::move(value));
    ++size;
}

void Attribute::removeCell(int32_t index) {
    values.erase(values.begin() + index);
    --size;
}

const std::string& Attribute::operator[](int32_t index) const { return values[static_cast<size_t>(index)]; }

std::vector<std::string> Attribute::getValues() const { return {values.begin(), values.end()}; }

void Attribute::clearAllValues() {
    values.clear();
    size = 0;
}

const std::string& Attribute::getName() const { return name; }
void Attribute::setName(std::string newName) { name = std::move(newName); }
const std::string& Attribute::getType() const { return type; }
bool Attribute::isKey() const { return key; }
int32_t Attribute::getSize() const { return size; }
int32_t Attribute::getDeclaredSize() const { return declaredSize; }

std::string Attribute::typeWithSize() const {
    if (type != "VARCHAR") return type;
    return type + "(" + std::to_string(declaredSize) + ")";
}

void Attribute::display() const { display(std::cout); }

void Attribute::display(std::ostream& out) const {
    out << "-------------\n" << name << '\n' << typeWithSize() << "\n\n";
    // Cells are gathered into large pieces: one stream write per piece
    // instead of two per cell.
    constexpr size_t kPiece = size_t{1} << 16;
    std::string piece;
    piece.reserve(kPiece + 64);
    for (const std::string& cell : values) {
        piece.append(cell);
        piece.push_back('\n');
        if (piece.size() >= kPiece) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            piece.clear();
        }
    }
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    out << "-------------\n";
}

std::string Attribute::cellOrEmpty(int64_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= values.size()) return {};
    return values[static_cast<size_t>(index)];
}

std::deque<std::string> Attribute::takeValues() {
    std::deque<std::string> taken;
    taken.swap(values);
    size = 0;
    return taken;
}

void Attribute::appendCells(std::deque<std::string> cells) {
    if (values.empty()) {
        values.swap(cells);
    } else {
        for (std::string& cell : cells) values.push_back(std::move(cell));
    }
    size = static_cast<int32_t>(values.size());
}

void Attribute::appendCellsAt(std::deque<std::string>& source, const std::vector<size_t>& rows) {
    // The rows lie scattered through the source, so each cell is fetched a
    // few rows ahead of its move: the loop then seldom waits for memory.
    constexpr size_t kFetchAhead = 16;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i + kFetchAhead < rows.size() && rows[i + kFetchAhead] < source.size()) {
            __builtin_prefetch(&source[rows[i + kFetchAhead]]);
        }
        const size_t r = rows[i];
        addCell(r < source.size() ? std::move(source[r]) : std::string());
    }
}

}  // namespace dbms
