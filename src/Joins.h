// Joins: the operators that match the rows of two tables — natural join,
// theta join, semi-join and anti-join — and the intersection and division
// of tables, as free functions over tables read in place.
//
// Each reads its two tables where they stand (a catalogue table is never
// copied) and builds its result column by column from the rows it chose:
// it holds the lists of chosen row indexes and a hashed set of rows, never
// a second copy of the tables' cells. A result is named "TEMP" and its
// columns keep the name, type, key flag and declared size of the column
// they came from. Once `stop` is requested they return early with a
// partial result, which the caller discards.
#pragma once

#include <dbms/status.h>

#include <cstddef>
#include <string>
#include <vector>

#include "Condition.h"
#include "Relation.h"
#include "StopRequest.h"
#include "ThreadPool.h"

namespace dbms {

// The columns of a natural join of tables with these column names: for
// each name both tables bear, in the left table's order, the first left and
// the first right column of that name; then the left's other columns and
// the right's other columns, each in order.
struct JoinColumns {
    std::vector<size_t> leftKey;
    std::vector<size_t> rightKey;
    std::vector<size_t> leftRest;
    std::vector<size_t> rightRest;
};
JoinColumns joinColumns(const std::vector<std::string>& left, const std::vector<std::string>& right);

// Natural join: for each row of the left table (outer order) and each row
// of the right (inner order) whose key cells equal the left row's byte for
// byte, one row: the key columns (the left's cells), the left's other
// columns, the right's other columns. With no key it is the cross product.
// Precondition: `columns` is joinColumns of the tables' names, and
// result != nullptr. InvalidArgument when the result would hold more than
// kMostRows rows (`*result` is then untouched). With a pool, a large join
// is shared out among its threads; the result is the same.
Status naturalJoin(const Relation& left, const Relation& right, const JoinColumns& columns, Relation* result,
                   const StopRequest* stop = nullptr, ThreadPool* pool = nullptr);

// Semi-join (anti = false): the left table's rows, in order with their
// repeats, that have a partner in the right table under the natural join's
// key; anti-join (anti = true): those that have none. The left's columns.
// With no key, a row's partner is any row of the right.
Relation semiJoin(const Relation& left, const Relation& right, const JoinColumns& columns, bool anti,
                  const StopRequest* stop = nullptr);

// Theta join: the rows of the cross product of the tables for which the
// condition holds, in the product's order, computed without the product.
// The condition is resolved against the left's columns followed by the
// right's. Its comparisons of a left column with a right column by "=" or
// "==" that all rows must meet are matched through a hashed index of the
// right table; the rest of it is tested on each pair that matches them.
// InvalidArgument as for naturalJoin. Precondition: result != nullptr.
Status thetaJoin(const Relation& left, const Relation& right, const Condition& condition, Relation* result,
                 const StopRequest* stop = nullptr);

// Intersection: the rows of the first table, in order with their repeats,
// that the second table also holds (tuple equality, byte for byte), under
// the first table's columns. Tables the pool shares out are worked in hash
// parts, a part a thread at a time, with the same result. Precondition:
// the tables have the same number of columns.
Relation intersect(const Relation& first, const Relation& second, const StopRequest* stop = nullptr,
                   ThreadPool* pool = nullptr);

// Division: the distinct rows t of the dividend's quotient columns, in the
// order each first appears, such that for every row s of the divisor the
// dividend holds a row made of t and s. divisorColumns[i] is the
// dividend's column that matches the divisor's column i; the quotient
// columns are the dividend's others, in order. A divisor without rows
// gives every distinct t; no quotient column gives a table without columns.
Relation divide(const Relation& dividend, const Relation& divisor, const std::vector<size_t>& divisorColumns,
                const std::vector<size_t>& quotientColumns, const StopRequest* stop = nullptr);

}  // namespace dbms
