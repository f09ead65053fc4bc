// TableAccess: the engine's side of the public Table — the table it wraps,
// and a Table made from an engine table.
#pragma once

#include <dbms/table.h>

#include "Relation.h"

namespace dbms {

// Reaches inside a Table for the engine. Holds nothing; not meant to be made.
class TableAccess {
public:
    TableAccess() = delete;
    // The engine table the Table wraps; valid while the Table lives.
    static const Relation& relationOf(const Table& table) { return *table.relation; }
    static Table tableOf(Relation relation) { return Table(std::make_shared<const Relation>(std::move(relation))); }
};

}  // namespace dbms
