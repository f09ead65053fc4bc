// Query: evaluation of the query language — `NAME <- EXPRESSION ;` read,
// checked against the catalogue and evaluated, its result stored and shown —
// and the UPDATE and DELETE statements carried out on a table.
#pragma once

#include <dbms/status.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "Condition.h"
#include "DBEngine.h"

namespace dbms {

// Evaluates the query `words` (the whole statement, `NAME <- ... ;`): the
// result replaces the earliest table named NAME, or follows the last table
// when none bears the name, and is displayed on `out` as SHOW displays it.
// A query that cannot be evaluated prints one "Query error: ..." line on
// `out`, changes nothing and gives Status::queryError with that line. A
// query stopped by the engine's stop request, in its evaluation or its
// display, stores nothing and gives Status::stopped().
Status evaluateQuery(const std::vector<std::string>& words, DBEngine& engine, std::ostream& out);

// Evaluates `EXPRESSION ;` (the words after SHOW) and displays the result
// on `out` as SHOW displays a table, under the expression's words as its
// name, without storing it. Fails, and is stopped, as evaluateQuery. When
// `shown` is given, the result displayed is moved there.
Status showExpression(const std::vector<std::string>& words, DBEngine& engine, std::ostream& out,
                      std::optional<Relation>* shown = nullptr);

// Evaluates `EXPRESSION ;` or `NAME <- EXPRESSION ;` (the words after
// EXPLAIN) and prints its operator tree on `out`, one node a line, the
// root first and each operand two blanks deeper than its operator: the
// operator's words, its result's columns in brackets and the number of
// rows it gave. Stores nothing. Fails, and is stopped, as evaluateQuery.
Status explainQuery(const std::vector<std::string>& words, DBEngine& engine, std::ostream& out);

// UPDATE or DELETE read once, from the words after its command word: the
// syntax errors the statement prints, and what --evaluate carries out. A
// value type; it names its table and columns, and is carried out on the
// catalogue it was read against, unchanged since.
struct ChangeStatement {
    enum class Kind : uint8_t { update, remove };
    // One column = value of a SET list.
    struct Assignment {
        size_t column = 0;  // the table's first column of the name
        std::string value;  // without its quotes
    };

    Kind kind = Kind::update;
    // The number of each "Syntax error!" message the statement prints, in
    // order; empty text for the message that carries none.
    std::vector<std::string> syntaxErrors;
    // ok when the statement can be carried out; else the query error,
    // "Query error: ..." with the word where it was found.
    Status status;
    std::string table;
    std::vector<Assignment> assignments;  // UPDATE's SET list
    std::optional<Condition> where;       // no WHERE: every row
    // How many of the words the statement's syntax takes up: the table
    // name, SET, the SET list without its ")"; FROM for DELETE. The WHERE
    // clause stays, as the list's ")" does.
    size_t wordsRead = 0;
};

// Reads `UPDATE` given the words after the command word
// (`T SET ( a = v ... ) [ WHERE ( condition ) ] ;`), checking the table,
// its columns and the condition against the catalogue. Prints nothing.
ChangeStatement readUpdate(const std::vector<std::string>& words, const DBEngine& engine);

// Reads `DELETE` given the words after the command word
// (`FROM T [ WHERE ( condition ) ] ;`), as readUpdate does.
ChangeStatement readDelete(const std::vector<std::string>& words, const DBEngine& engine);

// Carries out a statement whose status is ok (any other does nothing):
// UPDATE sets the named columns of every row for which the condition holds,
// DELETE removes those rows. Prints nothing. The rows are chosen before any
// is changed; a stop request raised meanwhile leaves the table as it was.
void carryOut(const ChangeStatement& statement, DBEngine& engine);

// Reads and carries out `UPDATE` (readUpdate, carryOut), whatever its
// syntax errors. A statement that cannot be carried out prints its one
// "Query error: ..." line on `out`, changes nothing and gives its
// Status::queryError; one stopped by the stop request changes nothing and
// gives Status::stopped().
Status applyUpdate(const std::vector<std::string>& words, DBEngine& engine, std::ostream& out);

// As applyUpdate, for `DELETE`.
Status applyDelete(const std::vector<std::string>& words, DBEngine& engine, std::ostream& out);

}  // namespace dbms
