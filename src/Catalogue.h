// Catalogue: the tables of one engine in catalogue order, looked up by
// name, with the count of tables ever added.
#pragma once

#include <dbms/status.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Relation.h"

namespace dbms {

// The tables in the order they were added, names not necessarily unique:
// a lookup by name finds the earliest table of that name. A value type: a
// copy copies every table. Pointers and references to tables stay valid
// until a table is next added or removed.
class Catalogue {
public:
    // Appends the table after the last one, whatever its name.
    void add(Relation table);
    // Removes every table of that name, keeping the others in order.
    void remove(std::string_view name);
    // Puts the table in the place of the earliest table of its name, or
    // after the last table when none bears it; returns it where it stands.
    Relation& store(Relation table);

    // The earliest table of that name, or nullptr.
    const Relation* find(std::string_view name) const;
    Relation* find(std::string_view name);
    // The table of that name when no other bears it, else nullptr.
    Relation* findOnly(std::string_view name);
    // Points `*table` at the earliest table of that name; NotFound, with
    // `*table` untouched, when none bears it. Precondition: table != nullptr.
    Status lookup(std::string_view name, Relation** table);

    // Appends the row, read in place, to every table of that name whose
    // column count is the row's; InvalidArgument when a table of that name
    // refused it, its message the refusal once for each such table.
    Status insertRow(std::string_view name, std::span<const std::string_view> cells);

    // The first table in catalogue order, or nullptr when there is none.
    Relation* first() { return relations.empty() ? nullptr : &relations.front(); }
    // The tables in catalogue order.
    const std::vector<Relation>& tables() const { return relations; }
    // The names of the tables, in catalogue order.
    std::vector<std::string> names() const;
    // How many tables have been added since the catalogue was made; a
    // removal does not lower it.
    int32_t tablesAdded() const { return added; }

private:
    std::vector<Relation> relations;
    int32_t added = 0;
};

}  // namespace dbms
