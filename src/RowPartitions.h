// RowPartitions: the row sets of intersection, union, difference and distinct worked out in
// parts small enough for the caches. A large table's rows are scattered by
// their hashes into parts, each part's rows copied into one buffer; a set
// of one part's rows at a time is then built and probed, the parts spread
// over the pool's threads.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "RowSet.h"
#include "StopRequest.h"
#include "ThreadPool.h"

namespace dbms {

// True when tables of `rows` rows (the rows of both, for two) are worked in
// parts: when the pool shares that many rows out among its threads. On one
// thread the row sets over the columns in place (RowSet) are kept: they
// were as fast or faster up to some 2M rows, and on larger tables faster
// for rows that follow their matches (a table and a changed copy of it),
// slower only for rows in no such order (bench/OperatorBenchmark.cpp,
// "distinct", "intersect" and "shuffled").
inline bool workedInParts(size_t rows, const ThreadPool* pool) { return chunkCount(pool, rows) > 1; }

// The rows of `first`, ascending and with repetitions, equal to some row of
// `second` (tuple equality, byte for byte; a missing cell reads as empty
// text; tables of different column counts hold no equal rows). Partial
// once `stop` is requested. Nothing when a row or a part is too large for
// the parts (over 4 GiB), for the caller to use a RowSet instead.
std::optional<std::vector<RowIndex>> rowsHeldIn(const RowsView& first, const RowsView& second, const StopRequest* stop,
                                                ThreadPool* pool);

// The rows of `first`, ascending and with repetitions, equal to no row of
// `second`: the rows a difference keeps. Partial (or none) once `stop` is
// requested; nothing as for rowsHeldIn.
std::optional<std::vector<RowIndex>> rowsNotHeldIn(const RowsView& first, const RowsView& second,
                                                   const StopRequest* stop, ThreadPool* pool);

// The first row of each set of equal rows of the table, ascending.
// Partial once `stop` is requested; nothing as for rowsHeldIn.
std::optional<std::vector<RowIndex>> firstOfEqualRows(const RowsView& table, const StopRequest* stop, ThreadPool* pool);

// The first row of each set of equal rows of the table that `other` holds
// none of, ascending: the rows a union takes from its second table.
// Partial once `stop` is requested; nothing as for rowsHeldIn.
std::optional<std::vector<RowIndex>> firstOfEqualRowsNotIn(const RowsView& table, const RowsView& other,
                                                           const StopRequest* stop, ThreadPool* pool);

}  // namespace dbms
