// Condition: the selection condition — rows whose named column equals a value.
#pragma once

#include <string>

#include "Relation.h"

// A table "TEMP" holding the rows of `table` whose cell in the first column
// named `columnName` equals `value` byte for byte, in the table's row order.
Relation equality(std::string columnName, std::string value, Relation table);
