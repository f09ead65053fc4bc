// Catalogue: adding, removing, storing and finding tables by name.
#include "Catalogue.h"

#include <algorithm>
#include <utility>

namespace dbms {

void Catalogue::add(Relation table) {
    relations.push_back(std::move(table));
    // Counted only here, so a store() that replaces an existing table leaves the count unchanged.
    ++added;
}

// `name` must not view text owned by a table held here: erasing moves and destroys tables while
// later ones are still being compared with it.
void Catalogue::remove(std::string_view name) {
    std::erase_if(relations, [name](const Relation& table) { return table.hasName(name); });
}

Relation& Catalogue::store(Relation table) {
    if (Relation* existing = find(table.getTableName())) {
        *existing = std::move(table);
        return *existing;
    }
    add(std::move(table));
    // add() appends, so the last element is the table just stored.
    return relations.back();
}

const Relation* Catalogue::find(std::string_view name) const {
    for (const Relation& table : relations) {
        if (table.hasName(name)) return &table;
    }
    return nullptr;
}

Relation* Catalogue::find(std::string_view name) {
    // The cast to const picks the other overload; without it this would call itself forever.
    // Casting const away again is sound because this catalogue is not const.
    return const_cast<Relation*>(static_cast<const Catalogue&>(*this).find(name));
}

Relation* Catalogue::findOnly(std::string_view name) {
    Relation* found = nullptr;
    for (Relation& table : relations) {
        if (!table.hasName(name)) continue;
        // With tables A, B, A, the second A ends the search with nullptr, while B is still found.
        if (found != nullptr) return nullptr;
        found = &table;
    }
    return found;
}

Status Catalogue::lookup(std::string_view name, Relation** table) {
    Relation* found = find(name);
    if (found == nullptr) return Status::notFound("FAILURE TO FIND: could not locate a Relation with this name.");
    *table = found;
    return Status::okStatus();
}

Status Catalogue::insertRow(std::string_view name, std::span<const std::string_view> cells) {
    std::string refusals;
    for (Relation& table : relations) {
        if (!table.hasName(name)) continue;
        if (table.columnCount() != cells.size()) {
            refusals += "Failure to insert: the sizes do not match.";
            // Other tables still get the row: two cells offered to namesakes of two and three
            // columns are appended to the first and refused by the second.
            continue;
        }
        table.appendRow(cells);
    }
    // Also reached when no table bears the name, which therefore counts as success.
    if (refusals.empty()) return Status::okStatus();
    return Status::invalidArgument(std::move(refusals));
}

std::vector<std::string> Catalogue::names() const {
    std::vector<std::string> names;
    names.reserve(relations.size());
    for (const Relation& table : relations) names.push_back(table.getTableName());
    return names;
}

}  // namespace dbms
