// Table: a read-only table handed out by the engine, and the relational
// algebra on such tables.
#pragma once

#include <dbms/status.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dbms {

class Relation;

/// One column of a table as it is declared: its name, its type text (such
/// as "INTEGER" or "VARCHAR(20)") and whether it is part of the key.
struct Column {
    std::string name;                  ///< The column's name.
    std::string type = "VARCHAR(20)";  ///< Its type text, as CREATE TABLE writes it.
    bool key = false;                  ///< True for a column of the primary key.
};

/// A table: a name, columns in order and rows of text cells. Immutable: a
/// copy is cheap and shares the cells with the original, and nothing a
/// session does later changes a Table already handed out. A default-made
/// Table has no name, no columns and no rows.
class Table {
public:
    Table();

    /// Builds a table from its columns and rows. Fails with
    /// Status::invalidArgument when a row does not hold one cell per column.
    static Status make(std::string name, const std::vector<Column>& columns,
                       const std::vector<std::vector<std::string>>& rows, Table* result);

    /// The table's name; results of the algebra are named as the engine
    /// names them ("TEMP", or "NAME Projection").
    const std::string& name() const;
    /// The number of columns.
    size_t columnCount() const;
    /// The number of cells of the first column; 0 without columns.
    size_t rowCount() const;
    /// The column at `index`, counted from 0. Precondition: index < columnCount().
    Column column(size_t index) const;
    /// The cell at the row and column; empty text where a column is shorter
    /// than the first. Valid while this Table or a copy of it lives.
    /// Precondition: row < rowCount() and column < columnCount().
    std::string_view cell(size_t row, size_t column) const;

private:
    friend class TableAccess;
    explicit Table(std::shared_ptr<const Relation> relation);
    std::shared_ptr<const Relation> relation;
};

/// The rows of `table` whose cell in `column` equals `value`, byte for byte,
/// in the table's order, under the table's columns, named "TEMP". Fails with
/// Status::notFound when no column bears the name.
Status select(const Table& table, std::string_view column, std::string_view value, Table* result);

/// The named columns of `table`, in the order named, with every row (repeats
/// kept), named "NAME Projection"; a name that no column bears is left out.
/// Does not fail.
Status project(const Table& table, const std::vector<std::string>& columns, Table* result);

/// `table` with its columns renamed: `from` names every column of the table
/// in order, and each takes the name at the same place in `to`. Fails with
/// Status::invalidArgument when the lists differ in length and with
/// Status::notFound when `from` is not the table's column names in order.
Status rename(const Table& table, const std::vector<std::string>& from, const std::vector<std::string>& to,
              Table* result);

/// The rows of `first`, then the rows of `second` that neither holds
/// earlier, under the first table's columns, named "TEMP". Fails with
/// Status::invalidArgument unless the tables have the same column names in
/// the same order.
Status unite(const Table& first, const Table& second, Table* result);

/// The rows that only one of the tables holds: those of `first`, in its
/// order, then those of `second`, named "TEMP"; same columns as unite().
Status symmetricDifference(const Table& first, const Table& second, Table* result);

/// The rows of `first` that `second` lacks, in the first table's order with
/// its repeats, under the first table's columns, named "TEMP"; same columns
/// as unite().
Status difference(const Table& first, const Table& second, Table* result);

/// Every row of `first` paired with every row of `second`, the first
/// table's columns then the second's, rows in the first table's order and
/// for each the second's, named "TEMP". Does not fail; the columns share
/// the tables' cells instead of copying them.
Status product(const Table& first, const Table& second, Table* result);

}  // namespace dbms
