// ConsoleTexts: what the console prints, written once for every test that
// reads its output — the prompt, the echoes and messages of statements, a
// table's display and the start-up display of Food and MoarFood.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace console {

using Cells = std::vector<std::string>;
using Rows = std::vector<Cells>;

inline const std::string kPrompt = "Enter DBMS Commands: ";
inline const std::string kQuery = "Passing query to dbEngine.\n";
inline const std::string kInvalid = "Not a valid command or query.\n";
inline const std::string kMissingSemicolon = "ERROR! missing semicolon \n";
inline const std::string kSyntax = "Syntax error!\n";
inline const std::string kNotFound = "FAILURE TO FIND: could not locate a Relation with this name.";

// The echo printed before a statement's handler runs.
inline std::string echo(std::string_view keyword) {
    return "\nPassing the following arguments to dbEngine: \nCommand: " + std::string(keyword) + "\n";
}

// One column of a table's display: name, type, a blank line, the cells.
inline std::string column(const std::string& name, const std::string& type, const Cells& cells = {}) {
    std::string text = "-------------\n" + name + "\n" + type + "\n\n";
    for (const std::string& cell : cells) text += cell + "\n";
    return text + "-------------\n";
}

// A table's display around its columns' displays.
inline std::string table(const std::string& name, const std::vector<std::string>& columns = {}) {
    std::string text = "--------------------------\n" + name + "\n";
    for (const std::string& c : columns) text += c;
    return text + "--------------------------\n";
}

// Cells of one column of a table given by rows.
inline Cells columnOf(const Rows& rows, size_t index) {
    Cells cells;
    for (const Cells& row : rows) cells.push_back(row[index]);
    return cells;
}

// The display of Food as the start-up builds it, with rows added after.
inline std::string food(const Rows& added = {}) {
    Rows rows = {
        {"Pancakes", "Turkey Sandwich", "Steak"}, {"Waffles", "Caesar Salad", "Shrimp"}, {"Biscuits", "Pizza", "Ribs"}};
    rows.insert(rows.end(), added.begin(), added.end());
    return table("Food", {column("Breakfast", "VARCHAR(20)", columnOf(rows, 0)),
                          column("Lunch", "VARCHAR(20)", columnOf(rows, 1)),
                          column("Dinner", "VARCHAR(20)", columnOf(rows, 2))});
}

inline std::string moarFood() {
    return table("MoarFood", {column("Dessert", "VARCHAR(20)", {"Ice Cream Sundae", "Chocolate Bar"}),
                              column("Midnight Snack", "VARCHAR(20)", {"Hummus and Carrots", "Potato Chips"})});
}

// The cross product of Food and MoarFood, shown before the first prompt.
inline const std::string kStartup = R"(--------------------------
TEMP
-------------
Breakfast
VARCHAR(20)

Pancakes
Pancakes
Waffles
Waffles
Biscuits
Biscuits
-------------
-------------
Lunch
VARCHAR(20)

Turkey Sandwich
Turkey Sandwich
Caesar Salad
Caesar Salad
Pizza
Pizza
-------------
-------------
Dinner
VARCHAR(20)

Steak
Steak
Shrimp
Shrimp
Ribs
Ribs
-------------
-------------
Dessert
VARCHAR(20)

Ice Cream Sundae
Chocolate Bar
Ice Cream Sundae
Chocolate Bar
Ice Cream Sundae
Chocolate Bar
-------------
-------------
Midnight Snack
VARCHAR(20)

Hummus and Carrots
Potato Chips
Hummus and Carrots
Potato Chips
Hummus and Carrots
Potato Chips
-------------
--------------------------
)";

}  // namespace console
