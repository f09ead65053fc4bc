// TableDisplay: the ways a table is shown on the console — column after
// column, in a box of rows, as comma-separated values or as a Markdown
// table — chosen by the session's options.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "Options.h"
#include "Relation.h"
#include "StopRequest.h"
#include "ThreadPool.h"

namespace dbms {

// Writes the table to `out` in the options' display mode; once `stop` is
// requested, the rest of it is left out.
//   - columns: Relation::display, byte for byte.
//   - box: the table's name, then a grid of ASCII lines: a line of column
//     names, one of type texts, then one line per row, and below it the
//     row count, "(1 row)" or "(N rows)". With options.maxRows M > 0 and
//     more rows than M, only the first M are shown and the count says
//     "(N rows, K of them not shown: --max-rows 0 shows all)".
//   - csv: a header line of column names, then one line per row, each
//     line ended by CR LF; a field is quoted, its quotes doubled, when it
//     holds a comma, a quote, a CR or an LF, or when it is the one empty
//     field of its line. Cells are written byte for byte.
//   - markdown: the table's name, an empty line, a Markdown table of the
//     names and the rows, and an empty line.
// A table's rows are as many as its longest column has cells; a shorter
// column shows empty cells below its last. In box and markdown, text is
// shown as it is where it is printable, well-formed UTF-8; a control
// byte, a C1 control or a byte of no well-formed sequence shows as \xHH,
// so that no cell can send a terminal a command. Widths count characters.
// With a pool, a large table's lines are formatted a chunk of rows a
// thread, into buffers written in row order.
void displayTable(const Relation& table, const Options& options, std::ostream& out, const StopRequest* stop,
                  ThreadPool* pool = nullptr);

// The text as box and markdown show it: printable UTF-8 as it is, every
// other byte as \xHH.
std::string shownText(std::string_view text);

// The field as CSV writes it, without the line's other fields: quoted
// when it holds a comma, a quote, a CR or an LF.
std::string csvField(std::string_view field);

}  // namespace dbms
