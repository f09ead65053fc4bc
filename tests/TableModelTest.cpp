// Smoke test of the table model; the full suites live beside it.
#include <gtest/gtest.h>

#include "Relation.h"

TEST(TableModel, InsertTupleAppendsOneCellPerColumn) {
    Relation table("T", {Attribute("a", "INTEGER", false), Attribute("b", "VARCHAR", false)});
    table.insertTuple({"1", "x"});
    EXPECT_EQ(table.getTuple(0), (Tuple{"1", "x"}));
}
