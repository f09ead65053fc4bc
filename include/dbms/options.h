// Options: how a database session behaves beyond the plain statement
// language.
#pragma once

#include <cstddef>

namespace dbms {

/// How tables are displayed: by SHOW, by a query's result and at start-up.
enum class DisplayMode {
    /// Column after column, each with its name, type and cells.
    columns,
    /// One row a line in a grid drawn with ASCII lines, under the names and
    /// types, with the row count below.
    box,
    /// Comma-separated values: a header line of names, then the rows.
    csv,
    /// A Markdown table.
    markdown,
};

/// The settings of one session. Every field defaults to the plain statement
/// language: queries are accepted and not evaluated, UPDATE and DELETE change
/// nothing, an error that ends the run ends it. A plain value type; copies
/// are independent.
struct Options {
    /// Queries (NAME <- EXPRESSION ;) are evaluated and stored, and UPDATE
    /// and DELETE change tables.
    bool evaluate = false;
    /// The errors that end a run (a line that is no statement, a value that
    /// does not fit its column) are reported and the run goes on; the final
    /// status is then 1.
    bool keepGoing = false;
    /// No prompt, no echo of statements, no display of the start-up product.
    bool quiet = false;
    /// SAVE syncs the new file and its directory to disk before it reports
    /// success, so that a save survives a power loss. Turn it off only where
    /// that safety costs more than it is worth, such as runs under a fuzzer.
    bool syncToDisk = true;
    /// How tables are displayed.
    DisplayMode displayMode = DisplayMode::columns;
    /// The most rows a box display shows of a table, the rest counted
    /// below it; 0 shows all. The program sets it at a terminal only.
    std::size_t maxRows = 0;
    /// The threads a large operation (a selection, UPDATE and DELETE's
    /// choice of rows, a union or difference, the display of a table as a
    /// box, CSV or Markdown, over some 64K rows or more) shares its rows out
    /// among; 1 (and 0) keeps every operation on the calling thread, and
    /// no more than 256 are started. Results and output are the same for
    /// every count.
    std::size_t threads = 1;
};

}  // namespace dbms
