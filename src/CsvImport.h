// CsvImport: turns a CSV file (RFC 4180) into a save file whose statements
// build one table holding the CSV's rows.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace dbms {

// Why a CSV cannot become a save file, and where: the line and column
// (both from 1, the column counting bytes) where the field at fault or
// the row at fault starts. A plain value type.
struct CsvRefusal {
    size_t line = 0;
    size_t column = 0;
    std::string reason;
};

// Reads the CSV text: fields apart by commas, rows ended by CR LF or LF
// (the last one may lack it), a field in double quotes holding commas,
// line breaks and quotes doubled. The first row names the columns; every
// row must have as many fields. Writes into `saveFile` the statements
// that build the table `table` and insert the rows in order: CREATE TABLE
// with a column INTEGER where every cell is a whole number in the 64-bit
// range written as it prints (no "+", no leading zero, no "-0"), else
// VARCHAR(n), n the longest cell's length in characters (at least 1); then
// one INSERT INTO per row. A name or cell the statements cannot write —
// empty or holding white space for a name, "," or ")" as a column name
// (the column list's own words), white space in a cell — is refused, as is
// a malformed CSV; `saveFile` is then left empty. Precondition: `table`
// is one word (no white space, not empty).
std::optional<CsvRefusal> saveFileFromCsv(std::string_view csv, std::string_view table, std::string& saveFile);

// True when the name can stand as one word of a statement.
bool isOneWord(std::string_view name);

// Reads the CSV file at `path` ("-" for standard input) and writes the save
// file that builds `table` to `out`. Returns 0, or 2 having written nothing
// to `out` and the reason to `err`: "dbms: read error: PATH: REASON" when
// the file cannot be read, "dbms: PATH:LINE:COLUMN: REASON" when the CSV
// is refused, "dbms: the table name ... is not one word" for `table`.
int importCsvFile(const std::string& path, const std::string& table, std::ostream& out, std::ostream& err);

}  // namespace dbms
