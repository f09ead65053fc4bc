// Condition: the selection condition — rows whose named column equals a value.
#pragma once

#include <ostream>
#include <string>

#include "Relation.h"

namespace dbms {

// A table "TEMP" holding the rows of `table` whose cell in the first column
// named `columnName` equals `value` byte for byte, in the table's row order.
// A missing column is reported on standard output, or on `out`.
Relation equality(std::string columnName, std::string value, Relation table);
Relation equality(std::string columnName, std::string value, Relation table, std::ostream& out);

}  // namespace dbms
