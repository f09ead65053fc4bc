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
// as INSERT INTO statements, all in one transaction. The script is
// lossless: every cell reads back as the text the table holds. Where SQL
// cannot say what the table says, the script says it differently and a
// "--" comment line before the table tells what changed:
//   - an INTEGER column holding a cell that is no whole number in the
//     64-bit range, or a type other than INTEGER and VARCHAR(n), is TEXT;
//   - a primary key whose values repeat is left out;
//   - a single INTEGER key column is INT, so that SQLite keeps the rows in
//     their order rather than making the key the row id;
//   - a table or column name already used (SQL compares names without
//     regard to case) or reserved by SQLite gets a suffix such as "_2";
//   - a table without columns is left out;
//   - the cells a short column lacks are NULL.
// Every byte of the script but those of names is printable ASCII or the
// line feed that ends a line, so that a loader reading it line by line
// reads it as it is meant. A name is written byte for byte, and so must
// hold no NUL and no carriage return; a cell must hold no NUL. Returns
// empty text, or, having written nothing, why the catalogue cannot be
// dumped, for the first table that cannot: "cannot dump a table: a NUL
// byte in its name", "cannot dump T: a NUL byte in a column name" (or "a
// carriage return" in either), or "cannot dump T: a NUL byte in row N", N
// the first such row of table T counted from 1.
[[nodiscard]] std::string writeSqlDump(const DBEngine& engine, std::ostream& out);

// Replays NAME.txt in a session of its own, whose output is discarded and
// which has no start-up tables, then writes its catalogue to `out` as by
// writeSqlDump. The session runs with the options given (--keep-going
// counts), but never dumps again. Returns the status the program ends
// with: 2 when NAME.txt cannot be opened, a read of it or of a file it
// opens fails, or its tables cannot be dumped (the reason is written to
// `err`, and no script to `out`), else the status of the replayed session,
// whose tables are dumped as far as it got.
int dumpSaveFile(const std::string& name, const Options& options, std::ostream& out, std::ostream& err);

// The name as an SQL quoted identifier: in double quotes, each one doubled.
std::string sqlIdentifier(std::string_view name);
// The text as an SQL string literal: in single quotes, each one doubled.
std::string sqlString(std::string_view text);
// The text as an SQL expression that gives back its bytes: the string
// literal when the text is printable ASCII and printable characters in
// well-formed UTF-8, else its bytes in hex cast to TEXT, as in
// CAST(X'0D0A' AS TEXT), so that no line break, control byte or stray byte
// of UTF-8 reaches the script itself.
std::string sqlText(std::string_view text);
// True for the decimal form of a 64-bit integer as SQL reads it back:
// an optional "-", then digits without a leading zero ("0" itself aside),
// and never "-0".
bool isWholeNumber(std::string_view text);

}  // namespace dbms
