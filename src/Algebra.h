// Algebra: the relational-algebra operators — selection, projection,
// renaming, union, the two differences and the cross product — as free
// functions over tables.
//
// Every operator takes its input tables by value and so owns them: it may
// take their cells instead of copying them, and the caller's tables are
// never changed (renameColumns excepted, which changes the table it is
// given in place). A result belongs to the caller. The operators that take
// a stop request look at it every kRowsPerStopCheck rows of work; once it
// is raised they return early with a partial result, still ok, which the
// caller discards. Those that take a pool share their rows out among its
// threads; their results are the same for any pool, or none.
#pragma once

#include <dbms/status.h>

#include <string>
#include <string_view>
#include <vector>

#include "Relation.h"
#include "StopRequest.h"
#include "ThreadPool.h"

namespace dbms {

// Selection: a table "TEMP" with every column of `table` (names, types,
// keys and declared sizes kept) holding the rows whose cell in the first
// column named `columnName` equals `value` byte for byte, in the table's
// row order. NotFound when no column bears the name; `*result` then holds
// the columns without rows. Precondition: result != nullptr.
Status selectEqual(const std::string& columnName, std::string_view value, Relation table, Relation* result,
                   const StopRequest* stop = nullptr, ThreadPool* pool = nullptr);

// Projection: a table named after `table` with " Projection" appended, one
// column for each pair of a requested name (outer order) and a column of
// that name (inner order, column order), with all its cells in row order.
// A name that no column bears adds nothing; one requested twice is there
// twice. Never fails.
Relation project(const std::vector<std::string>& names, Relation table);

// Renaming: gives column i of `table` the name newNames[i], one after the
// other, each rename taking the first column that bears currentNames[i]
// at that moment; the table keeps its name, rows and order.
// InvalidArgument when the lists differ in length, NotFound when
// `currentNames` is not the table's column names in order; the table is
// then unchanged.
Status renameColumns(Relation& table, const std::vector<std::string>& currentNames, std::vector<std::string> newNames);

// Union: a table "TEMP" under the first table's columns with every row of
// the first table in its order, repeats kept, then each row of the second
// in its order that equals no row already in the result. InvalidArgument
// when the tables' column names differ (in name or order); `*result` then
// holds `first` unchanged. Precondition: result != nullptr.
Status unite(Relation first, Relation second, Relation* result, const StopRequest* stop = nullptr,
             ThreadPool* pool = nullptr);

// Symmetric difference: a table "TEMP" under the first table's columns
// with the rows of the first table that the second lacks, in order with
// repeats, then those of the second that the first lacks, likewise.
// InvalidArgument as for unite, with `*result` holding `first` unchanged.
// Precondition: result != nullptr.
Status symmetricDifference(Relation first, Relation second, Relation* result, const StopRequest* stop = nullptr,
                           ThreadPool* pool = nullptr);

// Difference: a table "TEMP" under the first table's columns with the rows
// of the first table that the second lacks, in the first table's order
// with its repeats. InvalidArgument as for unite, with `*result` holding
// `first` unchanged. Precondition: result != nullptr.
Status subtract(Relation first, Relation second, Relation* result, const StopRequest* stop = nullptr,
                ThreadPool* pool = nullptr);

// Cross product: a table "TEMP" with the first table's columns then the
// second's, one row for each pair of a row of the first (outer order) and
// a row of the second (inner order). The columns share the tables' cells
// as repetitions instead of copying them. Never fails.
Relation product(Relation first, Relation second);

}  // namespace dbms
