// The program entry: builds the demonstration tables Food and MoarFood,
// shows their cross product, then reads statements at the prompt.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "Parser.h"

namespace {

Attribute filledColumn(const std::string& name, bool key, const std::vector<std::string>& cells) {
    Attribute column(name, "VARCHAR(20)", key);
    for (const std::string& cell : cells) column.addCell(cell);
    return column;
}

void buildStartupTables(DBEngine& engine) {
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
    const Relation moarFood = *engine.getTableFromName("MoarFood");
    const Relation food = *engine.getTableFromName("Food");
    engine.crossProduct(food, moarFood).display();
}

// Reads standard input line by line, after the prompt, into statement entry.
void runPromptLoop(DBEngine& engine) {
    LineReader input(STDIN_FILENO, true);
    std::string line;
    for (;;) {
        std::cout << "Enter DBMS Commands: ";
        if (!input.readLine(line)) break;
        parse(std::move(line), engine);
    }
    std::cout.flush();
}

}  // namespace

int main() {
    useBufferedStandardOutput();
    DBEngine engine;
    buildStartupTables(engine);
    showStartupProduct(engine);
    runPromptLoop(engine);
    return 0;
}
