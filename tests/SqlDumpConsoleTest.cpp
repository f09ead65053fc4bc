// End-to-end tests of dbms --sql-dump NAME: each case runs the built program
// in a fresh directory holding some save files, and compares its standard
// output (the SQL script) and standard error byte for byte, its exit status
// and the files it leaves behind; every script written is then loaded into
// a throw-away PostgreSQL server with ON_ERROR_STOP.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ConsoleRun.h"
#include "PostgresServer.h"

namespace {

using console::ScratchDirectory;
using Files = std::map<std::string, std::string>;
// Written with the s suffix, so that a NUL byte stays in the text.
using std::string_literals::operator""s;

// The save file shared by the cases that should end in kPetsScript. Its SHOW line builds nothing,
// so it has no counterpart in the script. The nested case cuts the text at "SHOW" with rfind to
// get what SAVE should write, so SHOW must stay the last statement here.
constexpr const char* kPets =
    "CREATE TABLE Pets ( name VARCHAR(10) , legs INTEGER ) PRIMARY KEY ( name ) ;\n"
    "INSERT INTO Pets VALUES FROM ( \"Rex\" , 4 ) ;\n"
    "SHOW Pets ;\n";

// What kPets must become, byte for byte: INTEGER turns into BIGINT, the key into a constraint
// named after the table, and the double-quoted cell "Rex" into the SQL string 'Rex'. Several cases
// expect this same text, whether they name the file as pets, as pets.txt or reach it through OPEN,
// so a change in the script's form is made once here.
constexpr const char* kPetsScript =
    "BEGIN TRANSACTION;\n"
    "CREATE TABLE \"Pets\" (\"name\" VARCHAR(10), \"legs\" BIGINT, CONSTRAINT \"Pets_pkey\" PRIMARY KEY (\"name\"));\n"
    "INSERT INTO \"Pets\" VALUES ('Rex', 4);\n"
    "COMMIT;\n";

// A line that is no statement, between two tables.
constexpr const char* kBroken =
    "CREATE TABLE A ( a INTEGER ) ;\n"
    "this is no statement ;\n"
    "CREATE TABLE B ( b INTEGER ) ;\n";

// The file of a fault report: the NUL byte in the first cell made sqlite3
// drop the rest of its line and run the second cell as SQL.
const std::string kInjection =
    "CREATE TABLE T ( a VARCHAR(200) ) ;\n"
    "INSERT INTO T VALUES FROM ( \"x\0\" ) ;\n"s +
    "INSERT INTO T VALUES FROM ( \"');CREATE/**/TABLE/**/injected(a);ATTACH/**/char(112,119,110,46,100,98)/**/AS/**/"
    "p;CREATE/**/TABLE/**/p.t(a);--\" ) ;\n";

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
     .output = "BEGIN TRANSACTION;\nCREATE TABLE \"A\" (\"a\" BIGINT);\nCOMMIT;\n",
     .errors = "dbms: broken.txt:2: Not a valid command or query.\n"
               "dbms: broken.txt:2: the run ends here; tables not saved are lost (--keep-going goes on)\n",
     .status = 1,
     .created = {}},
    {.name = "NoLocationsKeepsTheDumpsStandardErrorClean",
     .files = {{"broken.txt", kBroken}},
     .arguments = {"--no-locations", "--keep-going", "--sql-dump", "broken"},
     .output = "BEGIN TRANSACTION;\nCREATE TABLE \"A\" (\"a\" BIGINT);\nCREATE TABLE \"B\" (\"b\" BIGINT);\nCOMMIT;\n",
     .errors = "",
     .status = 1,
     .created = {}},
    {.name = "KeepGoingReplaysPastTheBadLine",
     .files = {{"broken.txt", kBroken}},
     .arguments = {"--keep-going", "--sql-dump", "broken"},
     .output = "BEGIN TRANSACTION;\nCREATE TABLE \"A\" (\"a\" BIGINT);\nCREATE TABLE \"B\" (\"b\" BIGINT);\nCOMMIT;\n",
     .errors = "dbms: broken.txt:2: Not a valid command or query.\n",
     .status = 1,
     .created = {}},
    {.name = "NulInACellIsRefusedWithoutAScript",
     .files = {{"inj.txt", kInjection}},
     .arguments = {"--sql-dump", "inj"},
     .output = "",
     .errors = "dbms: cannot dump T: a NUL byte in row 1\n",
     .status = 2,
     .created = {}},
    {.name = "NulInALaterRowAfterAGoodTableIsRefused",
     .files = {{"late.txt",
                "CREATE TABLE A ( a INTEGER ) ;\nINSERT INTO A VALUES FROM ( 1 ) ;\n"
                "CREATE TABLE T ( t VARCHAR(3) ) ;\nINSERT INTO T VALUES FROM ( \"a\" ) ;\n"
                "INSERT INTO T VALUES FROM ( \"b\0\" ) ;\nthis is no statement ;\n"s}},
     .arguments = {"--keep-going", "--sql-dump", "late"},
     .output = "",
     .errors = "dbms: late.txt:6: Not a valid command or query.\ndbms: cannot dump T: a NUL byte in row 2\n",
     .status = 2,
     .created = {}},
    {.name = "NulInAColumnNameIsRefused",
     .files = {{"column.txt", "CREATE TABLE T ( a\0b INTEGER ) ;\n"s}},
     .arguments = {"--sql-dump", "column"},
     .output = "",
     .errors = "dbms: cannot dump T: a NUL byte in a column name\n",
     .status = 2,
     .created = {}},
    {.name = "NulInATableNameIsRefused",
     .files = {{"table.txt", "CREATE TABLE T\0x ( a INTEGER ) ;\n"s}},
     .arguments = {"--sql-dump", "table"},
     .output = "",
     .errors = "dbms: cannot dump a table: a NUL byte in its name\n",
     .status = 2,
     .created = {}},
    {.name = "ControlBytesAndWellFormedUtf8AreWrittenAsTheyAre",
     .files = {{"bytes.txt",
                "CREATE TABLE T ( t VARCHAR(9) ) ;\nINSERT INTO T VALUES FROM ( \"\x1a\x7f\x01\" ) ;\n"
                "INSERT INTO T VALUES FROM ( \"caf\xc3\xa9\" ) ;\nINSERT INTO T VALUES FROM ( \"\xc2\x85\" ) ;\n"
                "INSERT INTO T VALUES FROM ( \"\xf0\x9f\x90\x95\" ) ;\n"}},
     .arguments = {"--sql-dump", "bytes"},
     .output = "BEGIN TRANSACTION;\nCREATE TABLE \"T\" (\"t\" VARCHAR(9));\n"
               "INSERT INTO \"T\" VALUES ('\x1a\x7f\x01');\n"
               "INSERT INTO \"T\" VALUES ('caf\xc3\xa9');\n"
               "INSERT INTO \"T\" VALUES ('\xc2\x85');\n"
               "INSERT INTO \"T\" VALUES ('\xf0\x9f\x90\x95');\nCOMMIT;\n",
     .errors = "",
     .status = 0,
     .created = {}},
    {.name = "BrokenUtf8IsRefusedWithoutAScript",
     .files = {{"broken.txt",
                "CREATE TABLE T ( t VARCHAR(9) ) ;\nINSERT INTO T VALUES FROM ( \"caf\xc3\xa9\" ) ;\n"
                "INSERT INTO T VALUES FROM ( \"caf\xe9\" ) ;\n"}},
     .arguments = {"--sql-dump", "broken"},
     .output = "",
     .errors = "dbms: cannot dump T: invalid UTF-8 in row 2\n",
     .status = 2,
     .created = {}},
    // What PostgreSQL refused statement by statement: a cell longer than
    // its VARCHAR(3), and an INTEGER past 32 bits.
    {.name = "LongCellsMakeTextAndIntegersAreBigint",
     .files = {{"zoo.txt",
                "CREATE TABLE Zoo ( name VARCHAR(3) , count INTEGER ) PRIMARY KEY ( name ) ;\n"
                "INSERT INTO Zoo VALUES FROM ( \"toolong\" , 3000000000 ) ;\n"}},
     .arguments = {"--sql-dump", "zoo.txt"},
     .output =
         "BEGIN TRANSACTION;\n"
         "-- column \"name\" of \"Zoo\" is TEXT: a cell is longer than its VARCHAR(3) allows\n"
         "CREATE TABLE \"Zoo\" (\"name\" TEXT, \"count\" BIGINT, CONSTRAINT \"Zoo_pkey\" PRIMARY KEY (\"name\"));\n"
         "INSERT INTO \"Zoo\" VALUES ('toolong', 3000000000);\nCOMMIT;\n",
     .errors = "",
     .status = 0,
     .created = {}},
    {.name = "NameWithTxtIsTheFileItself",
     .files = {{"pets.txt", kPets}},
     .arguments = {"--sql-dump=pets.txt"},
     .output = kPetsScript,
     .errors = "",
     .status = 0,
     .created = {}},
    {.name = "MissingFileNamedWithTxt",
     .files = {},
     .arguments = {"--sql-dump", "nothing.txt"},
     .output = "",
     .errors = "dbms: cannot read nothing.txt: No such file or directory\n",
     .status = 2,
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

// GoogleTest finds this through the namespace of DumpCase, so both must stay in the same one.
// Without it a failing case would be shown as raw bytes instead of its name.
void PrintTo(const DumpCase& c, std::ostream* out) { *out << c.name; }

class SqlDumpRun : public ::testing::TestWithParam<DumpCase> {};

// Regular files below the directory, by relative path, with their content.
Files filesBelow(const std::filesystem::path& root) {
    Files found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // The iterator still descends into directories; they are just not recorded, so only files
        // take part in the comparison.
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream content;
        // An empty file inserts no characters, which sets the fail bit on `content`; str() still
        // gives "", the value expected for empty.txt.
        content << file.rdbuf();
        // The relative path has the same form as the keys of DumpCase::files, so the two maps
        // compare directly. The map sorts by key, so the unspecified order of the directory walk
        // does not matter.
        found[std::filesystem::relative(entry.path(), root).string()] = content.str();
    }
    return found;
}

TEST_P(SqlDumpRun, WritesTheScriptOrTheReason) {
    const DumpCase& c = GetParam();
    const ScratchDirectory directory;
    for (const auto& [name, content] : c.files) {
        // Opening a file for writing does not create its parent directories, and write() reports
        // no failure, so the parents have to exist first. For a plain name the parent is the
        // scratch directory itself and nothing is made.
        std::filesystem::create_directories((directory.path() / name).parent_path());
        directory.write(name, content);
    }
    // Standard input is not read: these statements must not run.
    const console::RunResult run =
        console::runWithInput(directory.path(), "CREATE TABLE Typed ( t INTEGER ) ;\n", c.arguments);
    // These checks are EXPECT, not ASSERT, so one run of a failing case shows the differences in
    // output, errors, status and files together.
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_TRUE(run.ending.exited) << run.ending;
    EXPECT_EQ(run.ending.status, c.status);
    Files expected = c.files;
    // insert() keeps the entry already there when a key repeats, so the save files are expected
    // back with their original content, and `created` can only add new paths.
    expected.insert(c.created.begin(), c.created.end());
    // Equality of the whole maps catches a missing file, an extra one and a changed one alike. The
    // nested case expects three: main.txt, pets.txt and copy.txt.
    EXPECT_EQ(filesBelow(directory.path()), expected);
}

// The case name becomes the end of the test name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(SqlDump, SqlDumpRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DumpCase>& info) { return std::string(info.param.name); });

// The cases that write a script.
std::vector<DumpCase> casesWithScripts() {
    std::vector<DumpCase> cases;
    for (const DumpCase& c : kCases) {
        // The expected output decides, not the status: runs with status 1 still write a script and
        // are kept, and so is the empty file, whose script is BEGIN and COMMIT.
        if (!c.output.empty()) cases.push_back(c);
    }
    return cases;
}

// A fixture of its own, because a parameterized test runs for every case its fixture is
// instantiated with, and the refused cases have nothing to load.
class SqlDumpScript : public ::testing::TestWithParam<DumpCase> {};

// The script loads into PostgreSQL as it is.
TEST_P(SqlDumpScript, LoadsIntoPostgresql) {
    const DumpCase& c = GetParam();
    std::string whyNot;
    console::PostgresServer* server = console::PostgresServer::shared(whyNot);
    // Without a server the test is skipped with the reason, not failed. GTEST_SKIP returns from
    // the test, so `server` is not null below.
    if (server == nullptr) GTEST_SKIP() << whyNot;
    // This loads the expected text, not the output of a new run. SqlDumpRun checks that the
    // program writes exactly this text, so the two tests together cover the real script.
    const console::PsqlRun run = server->run(c.output);
    EXPECT_EQ(run.status, 0) << run.output;
    // Printed text fails the case even when the status is 0, so a script that loads with a message
    // is caught too.
    EXPECT_EQ(run.output, "");
}

// The names match those of the first suite, so a script that fails to load can be traced to its
// run by name.
INSTANTIATE_TEST_SUITE_P(SqlDump, SqlDumpScript, ::testing::ValuesIn(casesWithScripts()),
                         [](const ::testing::TestParamInfo<DumpCase>& info) { return std::string(info.param.name); });

}  // namespace
