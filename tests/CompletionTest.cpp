// Tests of completion: the words Tab offers for a typed line, given the
// start-up catalogue and a made-up directory listing.
#include <dbms/Completion.h>
#include <dbms/Console.h>
#include <dbms/DBEngine.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace dbms {
namespace {

// The working directory ("") and one directory below it.
const std::map<std::string, std::vector<DirectoryEntry>> kListing = {
    {"",
     {{"zoo.txt", false},
      {"zebra.txt", false},
      {"notes.md", false},
      {".txt", false},
      {"sub", true},
      {"my dir", true},
      {"old.txt", true}}},
    {"sub/", {{"inner.txt", false}, {"deeper", true}}},
};

std::vector<DirectoryEntry> listMadeUp(const std::string& directory) {
    const auto found = kListing.find(directory);
    return found == kListing.end() ? std::vector<DirectoryEntry>{} : found->second;
}

struct CompletionCase {
    const char* typed;
    Words choices;
};

const CompletionCase kCases[] = {
    {"S", {"SAVE", "SHOW"}},
    {"SHOW ", {"Food", "MoarFood"}},
    {"SHOW M", {"MoarFood"}},
    {"SHOW Food ", {}},
    {"INSERT INTO ", {"Food", "MoarFood"}},
    {"CREATE TABLE T ( a INTEGER ) ", {"PRIMARY"}},
    // Save files without ".txt", and directories to go on into; a name with
    // a blank cannot be typed as one word, and a directory is no save file.
    {"OPEN ", {"old.txt/", "sub/", "zebra", "zoo"}},
    {"OPEN su", {"sub/"}},
    {"OPEN sub/", {"sub/deeper/", "sub/inner"}},
    {"SAVE z", {"zebra", "zoo"}},
    {"OPEN my", {}},
    {"OPEN nowhere/", {}},
    // Columns: the start-up table's "Midnight Snack" is never offered.
    {"UPDATE MoarFood SET ( ", {"Dessert"}},
    {"UPDATE MoarFood SET ( M", {}},
    {"DELETE FROM MoarFood WHERE ( ", {"Dessert"}},
    {"UPDATE Food SET ( Lunch = Soup , ", {"Breakfast", "Dinner", "Lunch"}},
    {"UPDATE Food SET ( Lunch = Soup ) WHERE ( Breakfast = x AND D", {"Dinner"}},
};

TEST(Completion, OffersTheWordsThatMayFollow) {
    std::ostringstream discarded;
    DBEngine engine(discarded);
    buildStartupTables(engine);
    for (const CompletionCase& c : kCases) {
        EXPECT_EQ(completionsFor(c.typed, engine, listMadeUp), c.choices) << '"' << c.typed << '"';
    }
}

}  // namespace
}  // namespace dbms
