// SqlDump: writes the catalogue as one SQL script that recreates every
// table, with its column types, primary key and rows; and the same for the
// tables a save file builds.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "DBEngine.h"
#include "Options.h"

namespace dbms {

// Writes, in catalogue order, a CREATE TABLE for every table and its rows
// as INSERT INTO statements, all in one transaction, in the SQL that both
// SQLite and PostgreSQL read. The script is lossless: every cell reads back
// as the text the table holds. Where SQL cannot say what the table says,
// the script says it differently and a "--" comment line before the table
// tells what changed:
//   - an INTEGER column is BIGINT; one holding a cell that is no whole
//     number in the 64-bit range is TEXT;
//   - a VARCHAR(n) column is TEXT when a cell has more than n characters
//     or n is not from 1 to 10485760; a type other than INTEGER and
//     VARCHAR(n) is TEXT;
//   - a primary key whose values repeat, or one of whose columns lacks
//     cells, is left out; a key kept is named T_pkey (with a suffix when
//     a table bears that name), the name PostgreSQL gives its index;
//   - a table or column name already used (SQL compares names without
//     regard to case), reserved (SQLite's "sqlite_" tables, PostgreSQL's
//     system columns such as "ctid", the empty name) or longer than the
//     63 bytes PostgreSQL keeps gets a prefix "dbms_", a suffix such as
//     "_2", or is cut short;
//   - a table without columns is left out;
//   - the cells a short column lacks are NULL.
// Cells are string literals holding their bytes as they are, a carriage
// return before a line feed aside: the literal is closed after it and the
// rest joined with ||, since loaders reading lines drop it there. A name
// is written byte for byte. So a name must hold no NUL, no carriage return
// and nothing but well-formed UTF-8, and a cell no NUL and nothing but
// well-formed UTF-8; a table holds at most 1600 columns. Returns ok, or,
// having written nothing, Status::invalidArgument with why the catalogue
// cannot be dumped, for the first table that cannot: "cannot dump a table: a NUL byte in
// its name" (or "a carriage return", or "invalid UTF-8"), "cannot dump T:
// a NUL byte in a column name" (the same three), "cannot dump T: 2000
// columns, and PostgreSQL holds at most 1600", or "cannot dump T: a NUL
// byte in row N" (or "invalid UTF-8"), N the first such row of table T
// counted from 1.
[[nodiscard]] Status writeSqlDump(const DBEngine& engine, std::ostream& out);

// Replays NAME.txt (NAME may end in ".txt" itself) in a session of its own, whose output is discarded and
// which has no start-up tables, then writes its catalogue to `out` as by
// writeSqlDump. The session runs with the options given (--keep-going
// counts), but never dumps again. Returns the status the program ends
// with: 2 when NAME.txt cannot be opened, a read of it or of a file it
// opens fails, or its tables cannot be dumped (the reason is written to
// `err`, and no script to `out`), else the status of the replayed session,
// whose tables are dumped as far as it got.
// With `reportLocations`, each message of a replayed line is also told on
// `err` as "dbms: FILE:LINE: MESSAGE", as the console tells it.
int dumpSaveFile(const std::string& name, const Options& options, std::ostream& out, std::ostream& err,
                 bool reportLocations = false);

// The name as an SQL quoted identifier: in double quotes, each one doubled.
std::string sqlIdentifier(std::string_view name);
// The text as an SQL string literal: in single quotes, each one doubled.
std::string sqlString(std::string_view text);
// The text as an SQL string literal that gives back its bytes to a loader
// reading lines: in single quotes, each one doubled, and closed after a
// carriage return that comes before a line feed, the rest joined with ||.
std::string sqlText(std::string_view text);
// True for the decimal form of a 64-bit integer as SQL reads it back:
// an optional "-", then digits without a leading zero ("0" itself aside),
// and never "-0".
bool isWholeNumber(std::string_view text);

}  // namespace dbms
