// Query: evaluation of the query language — `NAME <- EXPRESSION ;` read,
// checked against the catalogue and evaluated, its result stored and shown —
// and the UPDATE and DELETE statements carried out on a table.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "DBEngine.h"

namespace dbms {

// Evaluates the query `words` (the whole statement, `NAME <- ... ;`): the
// result replaces the earliest table named NAME, or follows the last table
// when none bears the name, and is displayed on `out` as SHOW displays it.
// A query that cannot be evaluated prints one "Query error: ..." line on
// `out`, changes nothing and gives false. A query stopped by the engine's
// stop request, in its evaluation or its display, stores nothing and gives
// true.
bool evaluateQuery(const std::vector<std::string>& words, DBEngine& engine, std::ostream& out);

// Carries out `UPDATE` given the words after the command word
// (`T SET ( a = v ... ) [ WHERE ( condition ) ] ;`): sets the named columns
// of every row for which the condition holds. A statement that cannot be
// carried out prints one "Query error: ..." line, changes nothing and gives
// false. Prints nothing otherwise. The rows are chosen before any is
// changed; a stop request raised meanwhile leaves the table as it was.
bool applyUpdate(const std::vector<std::string>& words, DBEngine& engine, std::ostream& out);

// Carries out `DELETE` given the words after the command word
// (`FROM T [ WHERE ( condition ) ] ;`): removes the rows for which the
// condition holds, every row without WHERE. Errors as for applyUpdate.
bool applyDelete(const std::vector<std::string>& words, DBEngine& engine, std::ostream& out);

}  // namespace dbms
