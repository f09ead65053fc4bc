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
void writeSqlDump(const DBEngine& engine, std::ostream& out);

// Replays NAME.txt in a session of its own, whose output is discarded and
// which has no start-up tables, then writes its catalogue to `out` as by
// writeSqlDump. The session runs with the options given (--keep-going
// counts), but never dumps again. Returns the status the program ends
// with: 2 when NAME.txt cannot be opened, or a read of it or of a file it
// opens fails (the reason is written to `err` and nothing is dumped), else
// the status of the replayed session, whose tables are dumped as far as it
// got.
int dumpSaveFile(const std::string& name, const Options& options, std::ostream& out, std::ostream& err);

// The name as an SQL quoted identifier: in double quotes, each one doubled.
std::string sqlIdentifier(std::string_view name);
// The text as an SQL string literal: in single quotes, each one doubled.
std::string sqlString(std::string_view text);
// True for the decimal form of a 64-bit integer as SQL reads it back:
// an optional "-", then digits without a leading zero ("0" itself aside),
// and never "-0".
bool isWholeNumber(std::string_view text);

}  // namespace dbms
