// Grouping: the operators that work on one table's rows as a whole —
// duplicate removal, sorting, and grouping with aggregates — as free
// functions over a table read in place.
//
// Like the joins, each reads its table where it stands and builds its
// result column by column from the rows it chose, holding row indexes and
// hashed sets or sort keys, never a second copy of the table's cells. A
// result is named "TEMP"; a column taken over keeps its name, type, key
// flag and declared size. Once `stop` is requested they return early with
// a partial result, which the caller discards.
#pragma once

#include <dbms/status.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Relation.h"
#include "StopRequest.h"
#include "ThreadPool.h"

namespace dbms {

class ThreadPool;

// A 128-bit integer: a mean's sum, which cannot leave its range.
__extension__ typedef __int128 WideInteger;            // NOLINT(modernize-use-using): __extension__ needs typedef
__extension__ typedef unsigned __int128 WideUnsigned;  // NOLINT(modernize-use-using)

// The first of each set of equal rows (tuple equality, byte for byte), in
// the table's order. Tables the pool shares out are worked in hash parts,
// a part a thread at a time, with the same result.
Relation distinctRows(const Relation& table, const StopRequest* stop = nullptr, ThreadPool* pool = nullptr);

// One column a sort orders by.
struct SortKey {
    size_t column = 0;
    bool descending = false;
};

// The rows ordered by the keys, the first key first; rows that tie on
// every key keep their order (the sort is stable). A column of type
// INTEGER sorts its integer cells by value, before its other cells, which
// sort as byte strings (bytes unsigned), as every other column does. A
// descending key reverses its order entirely. With a pool and enough
// rows the work is shared out among its threads, for the same result.
Relation sortRows(const Relation& table, const std::vector<SortKey>& keys, const StopRequest* stop = nullptr,
                  ThreadPool* pool = nullptr);

// One aggregate of a group: its kind, the column it reads (not for
// count) and the name of the result column.
struct Aggregate {
    enum class Kind : uint8_t { count, sum, min, max, avg };
    Kind kind = Kind::count;
    size_t column = 0;
    std::string name;
};

// The type of an aggregate's result column: INTEGER, and for avg
// VARCHAR(27), the longest mean written with six decimals.
Attribute aggregateColumn(const Aggregate& aggregate);

// The mean sum / count written as decimal text, rounded half away from
// zero to six places, trailing zeros and a bare point left out: 2, 2.5,
// -0.333333. Precondition: count > 0.
std::string meanText(WideInteger sum, uint64_t count);

// Grouping: one row per distinct combination of the group columns' cells
// (byte for byte), in the order each first appears; the group columns
// then one column per aggregate. count counts the group's rows; sum, min,
// max and avg read integers. No group column: one group of every row,
// also of none. Over no rows count and sum give 0, min, max and avg empty
// text. InvalidArgument, naming the aggregate, when an aggregated cell is
// no integer or a group's sum (its value, whatever the order of its rows)
// leaves the signed 64-bit range. With a pool and enough rows, grouping
// by one column of integers or by none is shared out among its threads,
// for the same result. Precondition: result != nullptr.
Status groupRows(const Relation& table, const std::vector<size_t>& columns, const std::vector<Aggregate>& aggregates,
                 Relation* result, const StopRequest* stop = nullptr, ThreadPool* pool = nullptr);

// The word of an aggregate kind: count, sum, min, max, avg.
std::string aggregateWord(Aggregate::Kind kind);

}  // namespace dbms
