// Tests of the SQL dump: catalogues built through statements, as a replayed
// save file builds them, are dumped and loaded, unchanged, into a real
// sqlite3 and a real PostgreSQL server (a throw-away cluster), and every
// table read back from each must hold the rows the catalogue holds, in
// their order, cell for cell.
#include <dbms/DBEngine.h>
#include <dbms/Parser.h>
#include <dbms/SqlDump.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "OutputCapture.h"
#include "PostgresServer.h"
#include "ScratchDirectory.h"

namespace dbms {
namespace {

using Lines = std::vector<std::string>;

// Runs the statement lines on the engine, as OPEN replays a save file.
void runStatements(DBEngine& engine, const Lines& lines) {
    const OutputCapture quiet;
    for (const std::string& line : lines) parse(line, engine);
}

std::string dumpOf(const DBEngine& engine) {
    std::ostringstream out;
    EXPECT_EQ(writeSqlDump(engine, out).message(), "");
    return out.str();
}

bool haveSqlite() { return std::system("command -v sqlite3 > /dev/null 2>&1") == 0; }

// The two loaders every dump must load into as it is.
enum class Loader { sqlite, postgresql };

std::string loaderName(Loader loader) { return loader == Loader::sqlite ? "Sqlite" : "Postgresql"; }

// Why the loader cannot be had here, or empty text when it can.
std::string missing(Loader loader) {
    if (loader == Loader::sqlite) return haveSqlite() ? "" : "sqlite3 is not installed";
    std::string whyNot;
    return console::PostgresServer::shared(whyNot) != nullptr ? "" : whyNot;
}

struct LoadRun {
    int status = -1;
    std::string output;  // standard output and standard error
};

// Feeds the script to `sqlite3 :memory:`, stopping at the first error, in
// a fresh working directory; a script that makes a file there (ATTACH
// does) fails the test.
LoadRun runSqlite(const std::string& script) {
    const console::ScratchDirectory directory;
    std::string path = (std::filesystem::path(::testing::TempDir()) / "dbms-sql-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return {};
    ::close(fd);
    std::ofstream(path, std::ios::binary) << script;
    LoadRun run;
    FILE* pipe = ::popen(
        ("cd '" + directory.path().string() + "' && sqlite3 -bail -batch :memory: < '" + path + "' 2>&1").c_str(), "r");
    if (pipe != nullptr) {
        char buffer[4096];
        size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, count);
        const int status = ::pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::filesystem::remove(path);
    EXPECT_EQ(directory.entries(), (std::map<std::string, std::string>{})) << "files made by the script";
    return run;
}

// Runs the dump and then the queries: in sqlite3 with rows printed one a
// line, cells apart by a blank; in a fresh database of the PostgreSQL
// server with ON_ERROR_STOP, printed the same way.
LoadRun runDump(Loader loader, const std::string& dump, const std::string& queries) {
    if (loader == Loader::sqlite) return runSqlite(dump + ".mode list\n.separator ' '\n" + queries);
    std::string whyNot;
    console::PostgresServer* server = console::PostgresServer::shared(whyNot);
    if (server == nullptr) return {-1, whyNot};
    const console::PsqlRun run = server->run(dump + queries);
    return {run.status, run.output};
}

// A query's text of a cell's bytes in hex, upper case, for either loader.
std::string hexQuery(Loader loader, const std::string& expression) {
    if (loader == Loader::sqlite) return "hex(" + expression + ")";
    return "upper(encode(convert_to(" + expression + "::text, 'UTF8'), 'hex'))";
}

std::string hexOf(const std::string& text) {
    static const char* const digits = "0123456789ABCDEF";
    std::string hex;
    for (const unsigned char c : text) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

std::string unhex(const std::string& hex) {
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return text;
}

// The tables sqlite3 made from the dump, in the order they were made, each
// with its column names.
struct LoadedTable {
    std::string name;
    Lines columns;
};

std::vector<LoadedTable> loadedTables(Loader loader, const std::string& dump) {
    const std::string query =
        loader == Loader::sqlite
            ? "SELECT hex(m.name), hex(p.name) FROM sqlite_schema AS m, pragma_table_info(m.name) AS p "
              "WHERE m.type = 'table' ORDER BY m.rowid, p.cid;\n"
            : "SELECT " + hexQuery(loader, "c.relname") + ", " + hexQuery(loader, "a.attname") +
                  " FROM pg_class AS c JOIN pg_attribute AS a ON a.attrelid = c.oid "
                  "WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'r' AND a.attnum > 0 "
                  "ORDER BY c.oid, a.attnum;\n";
    const LoadRun run = runDump(loader, dump, query);
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<LoadedTable> tables;
    std::istringstream lines(run.output);
    std::string table;
    std::string column;
    while (lines >> table >> column) {
        if (tables.empty() || tables.back().name != unhex(table)) tables.push_back({unhex(table), {}});
        tables.back().columns.push_back(unhex(column));
    }
    return tables;
}

// One line per row, each cell as "x" and its bytes in hex, or NULL; a "#"
// line before each table.
std::string rowsReadBack(Loader loader, const std::string& dump, const std::vector<LoadedTable>& tables) {
    std::string queries;
    for (const LoadedTable& table : tables) {
        queries += "SELECT '#';\nSELECT ";
        for (const std::string& column : table.columns) {
            if (&column != &table.columns.front()) queries += ", ";
            const std::string id = sqlIdentifier(column);
            queries += "CASE WHEN " + id + " IS NULL THEN 'NULL' ELSE 'x' || " + hexQuery(loader, id) + " END";
        }
        // Both keep the rows of a fresh table in the order inserted.
        queries += " FROM " + sqlIdentifier(table.name) +
                   (loader == Loader::sqlite ? " ORDER BY rowid;\n" : " ORDER BY ctid;\n");
    }
    const LoadRun run = runDump(loader, dump, queries);
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
}

// The same text made from the catalogue: the rows SHOW displays, a short
// column's missing cells as NULL; tables without columns are not made.
std::string rowsOfCatalogue(const DBEngine& engine) {
    std::string text;
    for (const Relation& table : engine.getRelations()) {
        const std::vector<Attribute> columns = table.getAttributes();
        if (columns.empty()) continue;
        text += "#\n";
        RowIndex rows = 0;
        for (const Attribute& column : columns) rows = std::max(rows, column.getSize());
        for (RowIndex row = 0; row < rows; ++row) {
            for (const Attribute& column : columns) {
                if (&column != &columns.front()) text += ' ';
                text += row < column.getSize() ? "x" + hexOf(column[row]) : "NULL";
            }
            text += '\n';
        }
    }
    return text;
}

// Whatever the script made besides tables and the indexes their keys need:
// other schema objects, temporary ones and attached databases.
std::string strayObjects(Loader loader, const std::string& dump) {
    const std::string query =
        loader == Loader::sqlite
            ? "SELECT type || ' ' || hex(name) FROM sqlite_schema "
              "WHERE type <> 'table' AND NOT (type = 'index' AND sql IS NULL) "
              "UNION ALL SELECT 'temp ' || type || ' ' || hex(name) FROM sqlite_temp_schema "
              "UNION ALL SELECT 'database ' || name FROM pragma_database_list "
              "WHERE name NOT IN ('main', 'temp');\n"
            // Tables, their composite types and their keys' indexes alone.
            : "SELECT c.relkind::text || ' ' || c.relname::text FROM pg_class AS c JOIN pg_namespace AS n "
              "ON n.oid = c.relnamespace WHERE n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast') "
              "AND NOT (n.nspname = 'public' AND c.relkind IN ('r', 'i'));\n";
    const LoadRun run = runDump(loader, dump, query);
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
}

Lines namesOf(const std::vector<LoadedTable>& tables) {
    Lines names;
    for (const LoadedTable& table : tables) names.push_back(table.name);
    return names;
}

// Loads the catalogue's dump into the loader and compares the tables it made
// (their names in order) and their rows with the catalogue's; it must make
// nothing else.
void expectRoundTrip(Loader loader, const DBEngine& engine, const Lines& expectedNames) {
    const std::string dump = dumpOf(engine);
    const std::vector<LoadedTable> tables = loadedTables(loader, dump);
    EXPECT_EQ(namesOf(tables), expectedNames) << dump;
    EXPECT_EQ(rowsReadBack(loader, dump, tables), rowsOfCatalogue(engine)) << dump;
    EXPECT_EQ(strayObjects(loader, dump), "") << dump;
}

struct SaveFileCase {
    const char* name;
    Lines lines;
    Lines tablesLoaded;
};

const SaveFileCase kSaveFiles[] = {
    {"plain",
     {"CREATE TABLE Animals ( name VARCHAR(20) , kind VARCHAR(8) , legs INTEGER ) PRIMARY KEY ( name ) ;",
      "INSERT INTO Animals VALUES FROM ( \"Rex\" , \"dog\" , 4 ) ;",
      "INSERT INTO Animals VALUES FROM ( \"Tweety\" , \"bird\" , 2 ) ;", "SHOW Animals ;"},
     {"Animals"}},
    {"odd names, quotes and bytes",
     {"CREATE TABLE we\"ird ( it's VARCHAR(5) , \"q\" INTEGER , semi;colon VARCHAR(2) , -- VARCHAR(1) ) "
      "PRIMARY KEY ( it's ) ;",
      "INSERT INTO we\"ird VALUES FROM ( \"it's\" , -12 , \"a\"\"b\" , \"--\" ) ;",
      "INSERT INTO we\"ird VALUES FROM ( \"'\" , 0 , \"\" , \"x'\" ) ;",
      "INSERT INTO we\"ird VALUES FROM ( \"\x01\x7f\xc3\xa9\xc2\x9f\" , 1 , \"\"\" , \";\" ) ;"},
     {"we\"ird"}},
    {"empty tables and a table without columns",
     {"CREATE TABLE Empty ( a INTEGER , b VARCHAR(3) ) PRIMARY KEY ( a ) ;", "CREATE TABLE Nothing ( ) ;",
      "CREATE TABLE After ( c VARCHAR(1) ) ;", "INSERT INTO After VALUES FROM ( \"c\" ) ;"},
     {"Empty", "After"}},
    {"repeated and kept keys",
     {"CREATE TABLE Repeats ( id INTEGER , v VARCHAR(4) ) PRIMARY KEY ( id ) ;",
      "INSERT INTO Repeats VALUES FROM ( 1 , \"one\" ) ;", "INSERT INTO Repeats VALUES FROM ( 1 , \"uno\" ) ;",
      "CREATE TABLE Pairs ( a INTEGER , b VARCHAR(1) ) PRIMARY KEY ( a , b ) ;",
      "INSERT INTO Pairs VALUES FROM ( 1 , \"x\" ) ;", "INSERT INTO Pairs VALUES FROM ( 1 , \"y\" ) ;",
      "CREATE TABLE Unsorted ( id INTEGER ) PRIMARY KEY ( id ) ;", "INSERT INTO Unsorted VALUES FROM ( 3 ) ;",
      "INSERT INTO Unsorted VALUES FROM ( 1 ) ;", "INSERT INTO Unsorted VALUES FROM ( 2 ) ;"},
     {"Repeats", "Pairs", "Unsorted"}},
    {"INTEGER cells that are no whole numbers",
     {"CREATE TABLE Numbers ( n INTEGER ) ;", "INSERT INTO Numbers VALUES FROM ( abc ) ;",
      "INSERT INTO Numbers VALUES FROM ( 007 ) ;", "INSERT INTO Numbers VALUES FROM ( 1.5 ) ;",
      "INSERT INTO Numbers VALUES FROM ( -0 ) ;", "INSERT INTO Numbers VALUES FROM ( +1 ) ;",
      "INSERT INTO Numbers VALUES FROM ( 9223372036854775808 ) ;", "CREATE TABLE Limits ( n INTEGER ) ;",
      "INSERT INTO Limits VALUES FROM ( 9223372036854775807 ) ;",
      "INSERT INTO Limits VALUES FROM ( -9223372036854775808 ) ;",
      // As numbers these keys would repeat; as the text they are, they do not.
      "CREATE TABLE TextKey ( id INTEGER ) PRIMARY KEY ( id ) ;", "INSERT INTO TextKey VALUES FROM ( 007 ) ;",
      "INSERT INTO TextKey VALUES FROM ( 7 ) ;"},
     {"Numbers", "Limits", "TextKey"}},
    {"names used twice or reserved",
     {"CREATE TABLE T ( a INTEGER , A INTEGER , a VARCHAR(2) ) ;",
      "CREATE TABLE T ( a INTEGER , b INTEGER , c VARCHAR(2) ) ;", "INSERT INTO T VALUES FROM ( 1 , 2 , \"c\" ) ;",
      "CREATE TABLE t ( x INTEGER ) ;", "CREATE TABLE T_2 ( y INTEGER ) ;",
      "CREATE TABLE sqlite_master ( z INTEGER ) ;", "INSERT INTO sqlite_master VALUES FROM ( 5 ) ;"},
     {"T", "T_2", "t_3", "T_2_2", "dbms_sqlite_master"}},
    // A key's index is named T_pkey in PostgreSQL, beside the tables; a
    // table of that name later on keeps it, and the key takes a suffix.
    {"a table named as a key's index",
     {"CREATE TABLE P ( a INTEGER ) PRIMARY KEY ( a ) ;", "INSERT INTO P VALUES FROM ( 1 ) ;",
      "CREATE TABLE P_pkey ( b INTEGER ) PRIMARY KEY ( b ) ;", "INSERT INTO P_pkey VALUES FROM ( 2 ) ;"},
     {"P", "P_pkey"}},
    // SQLite reserves the prefix in any case of its letters.
    {"names reserved by SQLite in capitals",
     {"CREATE TABLE SQLITE_x ( a INTEGER ) ;", "CREATE TABLE Sqlite_Y ( b INTEGER ) ;"},
     {"dbms_SQLITE_x", "dbms_Sqlite_Y"}},
    {"other type texts",
     {"CREATE TABLE Types ( c CHAR(3) , f FLOAT(2) , i INT(4) , v VARCHAR(-1) , n 5 ) ;",
      "INSERT INTO Types VALUES FROM ( \"abc\" , \"1.50\" , \"007\" , \"v\" , \"0x1\" ) ;"},
     {"Types"}},
};

void PrintTo(const SaveFileCase& c, std::ostream* out) { *out << c.name; }

class SaveFileDump : public ::testing::TestWithParam<std::tuple<Loader, SaveFileCase>> {};

TEST_P(SaveFileDump, LoadsWithTheSameRowsInOrder) {
    const auto& [loader, c] = GetParam();
    if (const std::string why = missing(loader); !why.empty()) GTEST_SKIP() << why;
    DBEngine engine;
    runStatements(engine, c.lines);
    expectRoundTrip(loader, engine, c.tablesLoaded);
}

constexpr Loader kLoaders[] = {Loader::sqlite, Loader::postgresql};

INSTANTIATE_TEST_SUITE_P(SqlDump, SaveFileDump,
                         ::testing::Combine(::testing::ValuesIn(kLoaders), ::testing::ValuesIn(kSaveFiles)),
                         [](const ::testing::TestParamInfo<std::tuple<Loader, SaveFileCase>>& info) {
                             std::string name = loaderName(std::get<0>(info.param)) + "_";
                             for (const char c : std::string(std::get<1>(info.param).name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

Attribute columnOf(const std::string& name, const std::string& type, const Lines& cells) {
    Attribute column(name, type, false);
    for (const std::string& cell : cells) column.addCell(cell);
    return column;
}

class LoaderDump : public ::testing::TestWithParam<Loader> {};

// Tables made through the library can hold what statements cannot: cells
// with blanks and line breaks, and columns of unequal length.
TEST_P(LoaderDump, LibraryTablesWithBlanksAndShortColumnsLoad) {
    if (const std::string why = missing(GetParam()); !why.empty()) GTEST_SKIP() << why;
    DBEngine engine;
    engine.createTable("Meals", {columnOf("Midnight Snack", "VARCHAR(20)", {"Potato Chips", "two\nlines", "x"}),
                                 columnOf("count", "INTEGER", {"1"})});
    engine.createTable("line\nbreak", {columnOf("c", "VARCHAR", {"a"})});
    // Left out with a comment; the line break must not end the comment.
    engine.createTable("x\nDROP TABLE Meals;");
    // A key column that lacks cells: PostgreSQL's keys hold no NULL.
    engine.createTable(
        Relation("ShortKey", {Attribute("k", "VARCHAR(2)", true), columnOf("v", "INTEGER", {"1", "2"})}));
    expectRoundTrip(GetParam(), engine, {"Meals", "line\nbreak", "ShortKey"});
}

// Every ASCII byte but NUL, and characters of each length of UTF-8, C1
// controls, a byte order mark and the last code point among them, alone,
// inside a cell and before a line feed (which line readers drop a carriage
// return before), come back byte for byte.
TEST_P(LoaderDump, EveryAsciiByteButNulAndUtf8InACellLoad) {
    if (const std::string why = missing(GetParam()); !why.empty()) GTEST_SKIP() << why;
    Lines cells = {
        "\r\n",      "x\r\n",    "\r\n\r\n",         "\n.quit\n",    "'\n;\n",
        "\\\n\\.\n", ":x :'y'",  "\xc3\xa9",         "\xef\xbb\xbf", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x95",
        "\xc2\x85",  "\xc2\x9b", "\xf4\x8f\xbf\xbf", "\r'\n"};
    for (int byte = 1; byte < 128; ++byte) {
        const char c = static_cast<char>(byte);
        cells.insert(cells.end(), {std::string(1, c), std::string("a") + c + "b", std::string(1, c) + "\n"});
    }
    DBEngine engine;
    engine.createTable("Bytes", {columnOf("text", "VARCHAR(3)", cells), columnOf("number", "INTEGER", cells)});
    expectRoundTrip(GetParam(), engine, {"Bytes"});
}

// Every ASCII byte but NUL and carriage return, and a few characters of
// UTF-8, in a table name and in a column name, come back byte for byte; the
// letters of "ta" to "tz" meet "tA" to "tZ" made before them, as SQL
// compares names, and take a suffix.
TEST_P(LoaderDump, EveryAsciiByteButNulAndCarriageReturnInANameLoads) {
    if (const std::string why = missing(GetParam()); !why.empty()) GTEST_SKIP() << why;
    DBEngine engine;
    Lines expected;
    Lines letters = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x90\x95", "\xc2\x85"};
    for (int byte = 1; byte < 128; ++byte) {
        if (byte != '\r') letters.emplace_back(1, static_cast<char>(byte));
    }
    for (const std::string& c : letters) {
        engine.createTable("t" + c, {columnOf("c" + c, "VARCHAR(2)", {"v" + c})});
        expected.push_back("t" + c + (c.size() == 1 && c[0] >= 'a' && c[0] <= 'z' ? "_2" : ""));
    }
    expectRoundTrip(GetParam(), engine, expected);
    const std::vector<LoadedTable> tables = loadedTables(GetParam(), dumpOf(engine));
    ASSERT_EQ(tables.size(), expected.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        EXPECT_EQ(tables[i].columns, Lines{"c" + tables[i].name.substr(1, letters[i].size())}) << hexOf(tables[i].name);
    }
}

// Names PostgreSQL would cut at 63 bytes or keeps for itself, names of
// one letter in other cases, and types whose length SQL cannot declare or
// whose cells do not fit: written so that both load them, with every cell.
TEST_P(LoaderDump, LongAndReservedNamesAndVarcharLengthsLoad) {
    if (const std::string why = missing(GetParam()); !why.empty()) GTEST_SKIP() << why;
    const std::string longName(70, 'n');
    const std::string longUtf8 = std::string(62, 'u') + "\xc3\xa9";  // the 64th byte ends a character
    DBEngine engine;
    engine.createTable(longName, {columnOf(longName, "INTEGER", {"1"}), columnOf(longName + "x", "INTEGER", {"2"}),
                                  columnOf(longUtf8, "INTEGER", {"3"})});
    engine.createTable(longName + "y",
                       {columnOf("xmin", "VARCHAR(1)", {"\xc3\xa9"}), columnOf("ctid", "VARCHAR(2)", {"abc"}),
                        columnOf("", "VARCHAR(0)", {""}), columnOf("XMIN", "VARCHAR(99999999)", {"x"})});
    engine.createTable("", {columnOf("a", "INTEGER", {"3000000000"})});
    const std::string n63(63, 'n');
    expectRoundTrip(GetParam(), engine, {n63, n63.substr(0, 61) + "_2", "dbms_"});
    const std::vector<LoadedTable> tables = loadedTables(GetParam(), dumpOf(engine));
    ASSERT_EQ(tables.size(), 3U);
    EXPECT_EQ(tables[0].columns, (Lines{n63, n63.substr(0, 61) + "_2", std::string(62, 'u')}));
    EXPECT_EQ(tables[1].columns, (Lines{"dbms_xmin", "dbms_ctid", "dbms_", "XMIN"}));
}

INSTANTIATE_TEST_SUITE_P(SqlDump, LoaderDump, ::testing::ValuesIn(kLoaders),
                         [](const ::testing::TestParamInfo<Loader>& info) { return loaderName(info.param); });

// Catalogues the dump refuses, with the reason; none of the script is
// written, not even the tables before the one refused.
struct RefusalCase {
    const char* name;
    std::vector<Relation> tables;
    std::string reason;
};

// Written with the s suffix, so that a NUL byte stays in the text.
using std::string_literals::operator""s;

const RefusalCase kRefusals[] = {
    {"NulInACell",
     {Relation("Fine", {columnOf("a", "VARCHAR(1)", {"a"})}),
      Relation("T", {columnOf("a", "VARCHAR(9)", {"x", "y\0"s}), columnOf("b", "INTEGER", {"1", "2", "3"})})},
     "cannot dump T: a NUL byte in row 2"},
    {"NulCellsInTwoColumnsGiveTheFirstRow",
     {Relation("T", {columnOf("a", "VARCHAR(9)", {"x", "y", "\0"s}), columnOf("b", "VARCHAR(9)", {"", "\0"s})})},
     "cannot dump T: a NUL byte in row 2"},
    {"NulAtTheEndOfALongCell",
     {Relation("T", {columnOf("a", "VARCHAR(9)", {std::string(5000, 'x') + "\0"s})})},
     "cannot dump T: a NUL byte in row 1"},
    {"NulInAColumnName",
     {Relation("T", {columnOf("a\0b"s, "INTEGER", {"1"})})},
     "cannot dump T: a NUL byte in a column name"},
    {"CarriageReturnInAColumnName",
     {Relation("T", {columnOf("a", "INTEGER", {}), columnOf("a\r\nb", "INTEGER", {})})},
     "cannot dump T: a carriage return in a column name"},
    {"NulInATableName",
     {Relation("T\0x"s, {columnOf("a", "INTEGER", {})})},
     "cannot dump a table: a NUL byte in its name"},
    {"NulInTheNameOfATableWithoutColumns", {Relation("\0"s)}, "cannot dump a table: a NUL byte in its name"},
    {"CarriageReturnInATableName",
     {Relation("T\r", {columnOf("a", "INTEGER", {})})},
     "cannot dump a table: a carriage return in its name"},
    {"InvalidUtf8InACell",
     {Relation("T",
               {columnOf("a", "VARCHAR(9)", {"caf\xc3\xa9", "\xc3("}), columnOf("b", "VARCHAR(9)", {"", "", "\xff"})})},
     "cannot dump T: invalid UTF-8 in row 2"},
    {"SurrogateAndOverlongFormsAreInvalidUtf8",
     {Relation("T", {columnOf("a", "VARCHAR(9)", {"\xc2\x85", "\xed\xa0\x80"})}),
      Relation("U", {columnOf("a", "VARCHAR(9)", {"\xc0\xa9"})})},
     "cannot dump T: invalid UTF-8 in row 2"},
    {"NulComesFirstInItsRow",
     {Relation("T", {columnOf("a", "VARCHAR(9)", {"\xff\0"s})})},
     "cannot dump T: a NUL byte in row 1"},
    {"InvalidUtf8InAColumnName",
     {Relation("T", {columnOf("caf\xe9", "INTEGER", {"1"})})},
     "cannot dump T: invalid UTF-8 in a column name"},
    {"InvalidUtf8InATableName",
     {Relation("caf\xe9", {columnOf("a", "INTEGER", {"1"})})},
     "cannot dump a table: invalid UTF-8 in its name"},
    {"MoreColumnsThanPostgresqlHolds",
     {Relation("Wide", std::vector<Attribute>(1601, columnOf("a", "INTEGER", {})))},
     "cannot dump Wide: 1601 columns, and PostgreSQL holds at most 1600"},
    {"FirstRefusedTableIsNamed",
     {Relation("A", {columnOf("a", "INTEGER", {"1"})}), Relation("B", {columnOf("b", "VARCHAR(2)", {"\0"s})}),
      Relation("C\0"s, {columnOf("c", "INTEGER", {})})},
     "cannot dump B: a NUL byte in row 1"},
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class SqlDumpRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SqlDumpRefusal, GivesTheReasonAndWritesNothing) {
    DBEngine engine;
    for (const Relation& table : GetParam().tables) engine.createTable(table);
    std::ostringstream out;
    EXPECT_EQ(writeSqlDump(engine, out).message(), GetParam().reason);
    EXPECT_EQ(out.str(), "");
}

INSTANTIATE_TEST_SUITE_P(SqlDump, SqlDumpRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.name);
                         });

// A byte above ASCII alone is never UTF-8: in a cell, a table name or a
// column name it refuses the dump, which then writes nothing, so that no
// byte value gives a script that loads other than as dumped.
TEST(SqlDump, EveryByteAboveAsciiAloneIsRefusedWhereverItIs) {
    for (int byte = 128; byte < 256; ++byte) {
        const std::string alone(1, static_cast<char>(byte));
        struct Place {
            Relation table;
            std::string reason;
        };
        const Place places[] = {
            {Relation("T", {columnOf("a", "VARCHAR(9)", {"ok", alone})}), "cannot dump T: invalid UTF-8 in row 2"},
            {Relation("t" + alone, {columnOf("a", "VARCHAR(9)", {"ok"})}),
             "cannot dump a table: invalid UTF-8 in its name"},
            {Relation("T", {columnOf("c" + alone, "VARCHAR(9)", {"ok"})}),
             "cannot dump T: invalid UTF-8 in a column name"},
        };
        for (const Place& place : places) {
            DBEngine engine;
            engine.createTable(place.table);
            std::ostringstream out;
            EXPECT_EQ(writeSqlDump(engine, out).message(), place.reason) << "byte " << byte;
            EXPECT_EQ(out.str(), "") << "byte " << byte;
        }
    }
}

// The names each CREATE TABLE line of the script gives, the table's first.
std::vector<Lines> createdNames(const std::string& dump) {
    std::vector<Lines> tables;
    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("CREATE TABLE ")) continue;
        Lines& names = tables.emplace_back();
        bool inside = false;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '"') {
                if (inside) names.back().push_back(line[i]);
            } else if (inside && i + 1 < line.size() && line[i + 1] == '"') {
                names.back().push_back(line[++i]);
            } else {
                inside = !inside;
                if (inside) names.emplace_back();
            }
        }
    }
    return tables;
}

struct NamingCase {
    Lines names;
    Lines written;
};

// Names given in one scope, and the names the script writes for them.
const NamingCase kNamings[] = {
    {{"a", "a", "a"}, {"a", "a_2", "a_3"}},
    {{"a", "a_2", "a"}, {"a", "a_2", "a_3"}},
    {{"a", "a", "a_2"}, {"a", "a_2", "a_2_2"}},
    {{"a_2", "a", "a", "a"}, {"a_2", "a", "a_3", "a_4"}},
    {{"a", "A", "a_2", "A"}, {"a", "A_2", "a_2_2", "A_3"}},
    {{"x", "x_3", "x", "x", "x"}, {"x", "x_3", "x_2", "x_4", "x_5"}},
    {{"b_1", "b", "b_1", "b"}, {"b_1", "b", "b_1_2", "b_2"}},
};

TEST(SqlDumpNames, RepeatedColumnNamesTakeTheNextFreeSuffix) {
    for (const NamingCase& c : kNamings) {
        std::vector<Attribute> columns;
        for (const std::string& name : c.names) columns.push_back(columnOf(name, "INTEGER", {"1"}));
        DBEngine engine;
        engine.createTable("T", columns);
        Lines expected = {"T"};
        expected.insert(expected.end(), c.written.begin(), c.written.end());
        EXPECT_EQ(createdNames(dumpOf(engine)), std::vector<Lines>{expected}) << ::testing::PrintToString(c.names);
    }
}

TEST(SqlDumpNames, RepeatedTableNamesTakeTheNextFreeSuffix) {
    std::vector<NamingCase> cases(std::begin(kNamings), std::end(kNamings));
    cases.push_back(
        {{"sqlite_x", "dbms_sqlite_x", "SQLITE_x"}, {"dbms_sqlite_x", "dbms_sqlite_x_2", "dbms_SQLITE_x_3"}});
    for (const NamingCase& c : cases) {
        DBEngine engine;
        std::vector<Lines> expected;
        for (const std::string& name : c.names) engine.createTable(name, {columnOf("c", "INTEGER", {"1"})});
        for (const std::string& name : c.written) expected.push_back({name, "c"});
        EXPECT_EQ(createdNames(dumpOf(engine)), expected) << ::testing::PrintToString(c.names);
    }
}

// The suffix to try next is kept for each name; trying them all from "_2"
// for every repeat would take minutes here, which the tests' time limit
// catches.
constexpr int kRepeats = 100000;

Lines suffixedNames(const std::string& name) {
    Lines names = {name};
    for (int n = 2; n <= kRepeats; ++n) names.push_back(name + "_" + std::to_string(n));
    return names;
}

// PostgreSQL's most columns; the names take their suffixes as the
// tables' do.
TEST(SqlDumpNames, SixteenHundredColumnsOfOneName) {
    DBEngine engine;
    engine.createTable("T", std::vector<Attribute>(1600, columnOf("a", "INTEGER", {})));
    Lines expected = suffixedNames("a");
    expected.resize(1600);
    expected.insert(expected.begin(), "T");
    EXPECT_EQ(createdNames(dumpOf(engine)), std::vector<Lines>{expected});
}

TEST(SqlDumpNames, HundredThousandTablesOfOneName) {
    DBEngine engine;
    for (int i = 0; i < kRepeats; ++i) engine.createTable("t", {columnOf("c", "INTEGER", {})});
    std::vector<Lines> expected;
    for (const std::string& name : suffixedNames("t")) expected.push_back({name, "c"});
    EXPECT_EQ(createdNames(dumpOf(engine)), expected);
}

TEST(SqlDump, ScriptForm) {
    DBEngine engine;
    runStatements(
        engine, {"CREATE TABLE Pets ( name VARCHAR(10) , legs INTEGER ) PRIMARY KEY ( name ) ;",
                 "INSERT INTO Pets VALUES FROM ( \"Rex\" , 4 ) ;", "INSERT INTO Pets VALUES FROM ( \"O'Neil\" , 3 ) ;",
                 "CREATE TABLE Log ( id INTEGER , note NOTE(4) ) PRIMARY KEY ( id ) ;",
                 "INSERT INTO Log VALUES FROM ( x , \"a\" ) ;", "INSERT INTO Log VALUES FROM ( x , \"b\" ) ;",
                 "CREATE TABLE Bare ( ) ;", "CREATE TABLE Ids ( id INTEGER ) PRIMARY KEY ( id ) ;",
                 "CREATE TABLE Sizes ( short VARCHAR(3) , fits VARCHAR(4) ) ;",
                 "INSERT INTO Sizes VALUES FROM ( \"toolong\" , \"caf\xc3\xa9\" ) ;"});
    engine.insertValues("Sizes", {"a\r\nb\r", "c\nd"});
    EXPECT_EQ(dumpOf(engine),
              "BEGIN TRANSACTION;\n"
              "CREATE TABLE \"Pets\" (\"name\" VARCHAR(10), \"legs\" BIGINT, CONSTRAINT \"Pets_pkey\" PRIMARY KEY "
              "(\"name\"));\n"
              "INSERT INTO \"Pets\" VALUES ('Rex', 4);\n"
              "INSERT INTO \"Pets\" VALUES ('O''Neil', 3);\n"
              "-- column \"id\" of \"Log\" is TEXT: not all of its INTEGER cells are whole numbers in the 64-bit "
              "range\n"
              "-- column \"note\" of \"Log\" is TEXT: its type NOTE is neither INTEGER nor VARCHAR(n)\n"
              "-- \"Log\" has no primary key: its key values repeat\n"
              "CREATE TABLE \"Log\" (\"id\" TEXT, \"note\" TEXT);\n"
              "INSERT INTO \"Log\" VALUES ('x', 'a');\n"
              "INSERT INTO \"Log\" VALUES ('x', 'b');\n"
              "-- table \"Bare\" is left out: it has no columns, and SQL cannot make a table without any\n"
              "CREATE TABLE \"Ids\" (\"id\" BIGINT, CONSTRAINT \"Ids_pkey\" PRIMARY KEY (\"id\"));\n"
              "-- column \"short\" of \"Sizes\" is TEXT: a cell is longer than its VARCHAR(3) allows\n"
              "CREATE TABLE \"Sizes\" (\"short\" TEXT, \"fits\" VARCHAR(4));\n"
              "INSERT INTO \"Sizes\" VALUES ('toolong', 'caf\xc3\xa9');\n"
              "INSERT INTO \"Sizes\" VALUES ('a\r' || '\nb\r', 'c\nd');\n"
              "COMMIT;\n");
}

TEST(SqlDump, EmptyCatalogueIsAnEmptyTransaction) {
    const DBEngine engine;
    EXPECT_EQ(dumpOf(engine), "BEGIN TRANSACTION;\nCOMMIT;\n");
}

TEST(SqlDump, QuotingDoublesTheQuoteCharacterOnly) {
    EXPECT_EQ(sqlIdentifier(""), "\"\"");
    EXPECT_EQ(sqlIdentifier("a\"b'c"), "\"a\"\"b'c\"");
    EXPECT_EQ(sqlString("it's \"x\""), "'it''s \"x\"'");
    EXPECT_EQ(sqlString("''"), "''''''");
}

TEST(SqlDump, WholeNumbersAreThoseThatReadBackAsTheSameText) {
    const struct {
        const char* text;
        bool whole;
    } cases[] = {
        {"0", true},
        {"42", true},
        {"-42", true},
        {"9223372036854775807", true},
        {"-9223372036854775808", true},
        {"", false},
        {"-", false},
        {"-0", false},
        {"007", false},
        {"+1", false},
        {"1.5", false},
        {"1e3", false},
        {"0x1", false},
        {"12a", false},
        {"9223372036854775808", false},
        {" 1", false},
        {"-9223372036854775809", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isWholeNumber(c.text), c.whole) << '"' << c.text << '"';
}

}  // namespace
}  // namespace dbms
