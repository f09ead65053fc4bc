// End-to-end tests of dbms --sql-dump NAME: each case runs the built program
// in a fresh directory holding some save files, and compares its standard
// output (the SQL script) and standard error byte for byte, its exit status
// and the files it leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ConsoleRun.h"

namespace {

using console::ScratchDirectory;
using Files = std::map<std::string, std::string>;

constexpr const char* kPets =
    "CREATE TABLE Pets ( name VARCHAR(10) , legs INTEGER ) PRIMARY KEY ( name ) ;\n"
    "INSERT INTO Pets VALUES FROM ( \"Rex\" , 4 ) ;\n"
    "SHOW Pets ;\n";

constexpr const char* kPetsScript =
    "BEGIN TRANSACTION;\n"
    "CREATE TABLE \"Pets\" (\"name\" VARCHAR(10), \"legs\" INTEGER, PRIMARY KEY (\"name\"));\n"
    "INSERT INTO \"Pets\" VALUES ('Rex', 4);\n"
    "COMMIT;\n";

// A line that is no statement, between two tables.
constexpr const char* kBroken =
    "CREATE TABLE A ( a INTEGER ) ;\n"
    "this is no statement ;\n"
    "CREATE TABLE B ( b INTEGER ) ;\n";

struct DumpCase {
    const char* name;
    Files files;  // the save files in the directory before the run
    std::vector<std::string> arguments;
    std::string output;
    std::string errors;
    int status;
    Files created;  // files the run leaves besides `files`
};

const DumpCase kCases[] = {
    {.name = "TablesOfTheFileWithoutTheStartupTables",
     .files = {{"pets.txt", kPets}},
     .arguments = {"--sql-dump", "pets"},
     .output = kPetsScript,
     .errors = "",
     .status = 0,
     .created = {}},
    {.name = "NestedOpenAndCloseAsInAReplay",
     .files = {{"main.txt", "OPEN pets ;\nCREATE TABLE Gone ( g INTEGER ) ;\nCLOSE Gone ;\nSAVE copy ;\n"},
               {"pets.txt", kPets}},
     .arguments = {"--sql-dump=main"},
     .output = kPetsScript,
     .errors = "",
     .status = 0,
     .created = {{"copy.txt", std::string(kPets).substr(0, std::string(kPets).rfind("SHOW")) +
                                  "CREATE TABLE Gone ( g INTEGER ) ;\n"}}},
    {.name = "EmptyFileGivesAnEmptyTransaction",
     .files = {{"empty.txt", ""}},
     .arguments = {"--sql-dump", "empty"},
     .output = "BEGIN TRANSACTION;\nCOMMIT;\n",
     .errors = "",
     .status = 0,
     .created = {}},
    {.name = "RunEndedByALineThatIsNoStatementDumpsWhatItBuilt",
     .files = {{"broken.txt", kBroken}},
     .arguments = {"--sql-dump", "broken"},
     .output = "BEGIN TRANSACTION;\nCREATE TABLE \"A\" (\"a\" INTEGER);\nCOMMIT;\n",
     .errors = "",
     .status = 1,
     .created = {}},
    {.name = "KeepGoingReplaysPastTheBadLine",
     .files = {{"broken.txt", kBroken}},
     .arguments = {"--keep-going", "--sql-dump", "broken"},
     .output =
         "BEGIN TRANSACTION;\nCREATE TABLE \"A\" (\"a\" INTEGER);\nCREATE TABLE \"B\" (\"b\" INTEGER);\nCOMMIT;\n",
     .errors = "",
     .status = 1,
     .created = {}},
    {.name = "MissingFile",
     .files = {},
     .arguments = {"--sql-dump", "nothing"},
     .output = "",
     .errors = "dbms: cannot read nothing.txt: No such file or directory\n",
     .status = 2,
     .created = {}},
    {.name = "MissingDirectory",
     .files = {},
     .arguments = {"--sql-dump", "no/such"},
     .output = "",
     .errors = "dbms: cannot read no/such.txt: No such file or directory\n",
     .status = 2,
     .created = {}},
    {.name = "Directory",
     .files = {{"folder.txt/inside.txt", kPets}},
     .arguments = {"--sql-dump", "folder"},
     .output = "",
     .errors = "dbms: cannot read folder.txt: Is a directory\n",
     .status = 2,
     .created = {}},
};

void PrintTo(const DumpCase& c, std::ostream* out) { *out << c.name; }

class SqlDumpRun : public ::testing::TestWithParam<DumpCase> {};

// Regular files below the directory, by relative path, with their content.
Files filesBelow(const std::filesystem::path& root) {
    Files found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        found[std::filesystem::relative(entry.path(), root).string()] = content.str();
    }
    return found;
}

TEST_P(SqlDumpRun, WritesTheScriptOrTheReason) {
    const DumpCase& c = GetParam();
    const ScratchDirectory directory;
    for (const auto& [name, content] : c.files) {
        std::filesystem::create_directories((directory.path() / name).parent_path());
        directory.write(name, content);
    }
    // Standard input is not read: these statements must not run.
    const console::RunResult run =
        console::runWithInput(directory.path(), "CREATE TABLE Typed ( t INTEGER ) ;\n", c.arguments);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_TRUE(run.ending.exited) << run.ending;
    EXPECT_EQ(run.ending.status, c.status);
    Files expected = c.files;
    expected.insert(c.created.begin(), c.created.end());
    EXPECT_EQ(filesBelow(directory.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(SqlDump, SqlDumpRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DumpCase>& info) { return std::string(info.param.name); });

}  // namespace
