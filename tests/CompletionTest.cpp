// Completion: the words Tab offers at a point of a typed line, from a table
// of typed lines, with and without --evaluate.
#include <dbms/Completion.h>
#include <dbms/DBEngine.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace dbms;

struct CompletionCase {
    std::string typed;
    bool evaluate;
    Words expected;
};

std::vector<DirectoryEntry> fakeListing(const std::string& directory) {
    if (!directory.empty()) return {};
    return {{"work.txt", false}, {"notes", false}, {"old.txt", true}};
}

TEST(Completion, OffersTheWordsDueAtTheCursor) {
    std::ostringstream sink;
    DBEngine engine(sink);
    Attribute name("name", "VARCHAR", true);
    Attribute legs("legs", "INTEGER", false);
    engine.createTable(Relation("Pets", {name, legs}));
    engine.createTable(Relation("Toys", {Attribute("kind", "VARCHAR", false)}));
    const Words tables = {"Pets", "Toys"};
    const Words factor = {"Pets", "Toys", "project", "rename", "select"};
    const Words columns = {"kind", "legs", "name"};

    const std::vector<CompletionCase> cases = {
        // The statement language, with or without the option.
        {"", false, {"CLOSE", "CREATE", "DELETE", "EXIT", "INSERT", "OPEN", "SAVE", "SHOW", "UPDATE"}},
        {"SH", false, {"SHOW"}},
        {"SHOW ", false, tables},
        {"OPEN ", false, {"work"}},
        {"INSERT INTO P", false, {"Pets"}},
        {"UPDATE Pets SET ( ", false, {"legs", "name"}},
        {"DELETE FROM Pets WHERE ( name = Rex AND ", false, {"legs", "name"}},
        // Queries only with --evaluate.
        {"R <- ", false, {}},
        {"R <- ", true, factor},
        {"R <- s", true, {"select"}},
        {"R <- Pets + ", true, factor},
        {"R <- Pets * ( ", true, factor},
        {"R <- Pets ", true, {}},
        {"R <- ( Pets ) ", true, {}},
        {"R <- select ( ", true, columns},
        {"R <- select ( legs > 2 OR ", true, columns},
        {"R <- select ( ( legs = ", true, columns},
        {"R <- select ( legs > 2 ) ", true, factor},
        {"R <- select ( legs > 2 ", true, {}},
        {"R <- project ( name , ", true, columns},
        {"R <- project ( name ", true, {}},
        {"R <- rename ( a , b ) ", true, factor},
        {"R <- project ( name ) select ( legs = 4 ) ", true, factor},
    };
    for (const CompletionCase& c : cases) {
        Options options;
        options.evaluate = c.evaluate;
        engine.setOptions(options);
        EXPECT_EQ(completionsFor(c.typed, engine, fakeListing), c.expected)
            << '"' << c.typed << "\" evaluate=" << c.evaluate;
    }
}

}  // namespace
