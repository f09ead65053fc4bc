// Listing: TABLES and DESCRIBE read from their words, and what they print —
// the catalogue's tables with their column and row counts, and a table's
// columns with their types and key — as aligned text.
#pragma once

#include <dbms/status.h>

#include <ostream>
#include <string>
#include <vector>

#include "Relation.h"

namespace dbms {

// One line "table  columns  rows", then one line per table in catalogue
// order: its name, then its column and row counts right-aligned under
// their heads. Names are padded to the widest, counted in UTF-8
// characters; columns stand two blanks apart and no line ends in a blank.
void listTables(const std::vector<Relation>& tables, std::ostream& out);

// One line "column  type  key", then one line per column in the table's
// order: its name, its type as SHOW gives it (such as VARCHAR(20)), and
// "yes" when it is part of the primary key; aligned as listTables aligns.
void describeTable(const Relation& table, std::ostream& out);

// TABLES given the words after its command word: with nothing but the ";",
// lists `tables` on `out` and is ok; else prints nothing and gives the
// query error, "Query error: expected \";\" at 'WORD'".
Status runTables(const std::vector<std::string>& words, const std::vector<Relation>& tables, std::ostream& out);

// DESCRIBE given the words after its command word (`T ;`): describes the
// first of `tables` named T on `out` and is ok; else prints nothing and
// gives the query error (expected a table, unknown table, expected ";").
Status runDescribe(const std::vector<std::string>& words, const std::vector<Relation>& tables, std::ostream& out);

}  // namespace dbms
