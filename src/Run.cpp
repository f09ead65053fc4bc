// Run: the start-up tables and the end of a console run.
#include "Run.h"

#include <cstring>
#include <vector>

#include "TableDisplay.h"

namespace dbms {

// ---------------------------------------------------------- start-up

namespace {

// Cells are added in the order given, so a cell's position in the list is its row.
Attribute filledColumn(const std::string& name, bool key, const std::vector<std::string>& cells) {
    Attribute column(name, "VARCHAR(20)", key);
    for (const std::string& cell : cells) column.addCell(cell);
    return column;
}

}  // namespace

void buildStartupTables(DBEngine& engine) {
    // Columns line up by position: the first row is Pancakes, Turkey Sandwich, Steak.
    const std::vector<Attribute> food = {
        filledColumn("Breakfast", true, {"Pancakes", "Waffles", "Biscuits"}),
        filledColumn("Lunch", false, {"Turkey Sandwich", "Caesar Salad", "Pizza"}),
        filledColumn("Dinner", false, {"Steak", "Shrimp", "Ribs"}),
    };
    engine.createTable("Food", food);
    const std::vector<Attribute> moarFood = {
        filledColumn("Dessert", true, {"Ice Cream Sundae", "Chocolate Bar"}),
        filledColumn("Midnight Snack", false, {"Hummus and Carrots", "Potato Chips"}),
    };
    engine.createTable("MoarFood", moarFood);
}

void showStartupProduct(DBEngine& engine) {
    // Both look-ups are dereferenced unchecked, which is why the tables must already exist.
    const Relation moarFood = *engine.getTableFromName("MoarFood");
    const Relation food = *engine.getTableFromName("Food");
    displayTable(engine.crossProduct(food, moarFood), engine.options(), engine.out(), nullptr);
}

// ------------------------------------------------------------ end of run

bool runGoesOn(DBEngine& engine) {
    // A status recorded earlier stands, since only the first endRun counts.
    if (!engine.out()) engine.endRun(kOutputFailedStatus);
    return !engine.runEnded();
}

void endRunOnReadError(DBEngine& engine, std::string_view source, int error) {
    // Tested before noting anything, so a run that has already ended gains no read failure for a
    // caller to report.
    if (engine.runEnded()) return;
    engine.noteReadFailure(ReadFailure{std::string(source), error});
    engine.endRun(kInputFailedStatus);
}

std::string readErrorMessage(const ReadFailure& failure) {
    return "dbms: read error: " + failure.source + ": " + std::strerror(failure.error) + "\n";
}

int finishRun(DBEngine& engine) {
    // While the run goes on, exitStatus gives 1 after a noted failure, else 0; this fixes that
    // value.
    engine.endRun(engine.exitStatus());
    engine.out().flush();
    // Tested after the flush, since buffered output may fail only there; such a failure overrides
    // the recorded status.
    return engine.out() ? engine.exitStatus() : kOutputFailedStatus;
}

}  // namespace dbms
