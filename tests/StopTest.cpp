// StopTest: the engine under a raised stop request — the long operations
// give up partway, queries, UPDATE and DELETE change nothing, statement
// entry takes a stopped line out of the command log, and a replay stopped
// partway keeps the lines that ran.
#include <dbms/Condition.h>
#include <dbms/DBEngine.h>
#include <dbms/Parser.h>
#include <dbms/Query.h>
#include <dbms/StopRequest.h>
#include <dbms/TableDisplay.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ScratchDirectory.h"

namespace {

using namespace dbms;
using Words = std::vector<std::string>;

// Far more rows than one look at the request covers.
constexpr size_t kRows = 4 * kRowsPerStopCheck;

// A table `name` of one column `n` holding 0, 1, 2, ... as text.
Relation numbers(const std::string& name, size_t rows) {
    Attribute column("n", "INTEGER", false);
    for (size_t r = 0; r < rows; ++r) column.addCell(std::to_string(r));
    return Relation(name, {std::move(column)});
}

// What each table of the catalogue holds, as its shown text.
std::vector<std::string> shownCatalogue(const DBEngine& engine) {
    std::vector<std::string> shown;
    for (const Relation& table : engine.catalogue()) {
        std::ostringstream out;
        table.display(out);
        shown.push_back(out.str());
    }
    return shown;
}

class RaisedStop : public ::testing::Test {
protected:
    void SetUp() override {
        Options options;
        options.evaluate = true;
        engine.setOptions(options);
        engine.createTable(numbers("A", kRows));
        engine.createTable(numbers("B", kRows));
        stop.request();
        engine.setStopRequest(&stop);
    }

    std::ostringstream out;
    DBEngine engine{out};
    StopRequest stop;
};

TEST_F(RaisedStop, TheLongOperationsGiveUpPartway) {
    const Relation& a = *engine.findTable("A");
    const Relation& b = *engine.findTable("B");
    const std::vector<std::pair<std::string, std::function<int32_t()>>> cases = {
        {"selection", [&] { return engine.selection("n", std::to_string(kRows - 1), a).tupleCount(); }},
        {"union", [&] { return engine.setUnion(a, numbers("C", kRows + 1)).tupleCount(); }},
        {"symmetric difference", [&] { return engine.setDiff(a, numbers("C", 1)).tupleCount(); }},
        {"difference", [&] { return engine.difference(a, numbers("C", 1)).tupleCount(); }},
        {"rows where",
         [&] {
             const Words words = {"n", ">=", "0"};
             WordReader in(words);
             std::optional<Condition> condition = readCondition(in);
             resolveColumns(*condition, {"n"}, BareWords::unknownColumn, in);
             return static_cast<int32_t>(rowsWhere(*condition, b, engine.stopRequest()).size());
         }},
    };
    for (const auto& [operation, rowsOfResult] : cases) {
        const int32_t partial = rowsOfResult();
        engine.setStopRequest(nullptr);
        const int32_t whole = rowsOfResult();
        engine.setStopRequest(&stop);
        EXPECT_LT(partial, whole) << operation;
    }
    std::ostringstream shown;
    b.display(shown, &stop);
    std::ostringstream whole;
    b.display(whole);
    EXPECT_LT(shown.str().size(), whole.str().size() / 2);
    // Every display mode gives up as the columns do.
    for (const DisplayMode mode : {DisplayMode::box, DisplayMode::csv, DisplayMode::markdown}) {
        Options options;
        options.displayMode = mode;
        std::ostringstream modeShown;
        displayTable(b, options, modeShown, &stop);
        std::ostringstream modeWhole;
        displayTable(b, options, modeWhole, nullptr);
        EXPECT_LT(modeShown.str().size(), modeWhole.str().size() / 2) << static_cast<int>(mode);
    }
}

TEST_F(RaisedStop, QueriesUpdatesAndDeletesChangeNothingAndPrintNothing) {
    const std::vector<std::string> before = shownCatalogue(engine);
    const std::vector<std::pair<Status (*)(const Words&, DBEngine&, std::ostream&), std::string>> cases = {
        {evaluateQuery, "R <- select ( n = 7 ) ( A * B ) ;"},
        {evaluateQuery, "A <- A + B ;"},
        {evaluateQuery, "A <- A - B ;"},
        {evaluateQuery, "R <- project ( n ) A ;"},
        {evaluateQuery, "R <- A ;"},
        {applyUpdate, "A SET ( n = 1 ) WHERE ( n > 5 ) ;"},
        {applyUpdate, "A SET ( n = 1 ) ;"},
        {applyDelete, "FROM A WHERE ( n > 5 ) ;"},
        {applyDelete, "FROM B ;"},
    };
    for (const auto& [apply, statement] : cases) {
        engine.setStatementStopped(false);
        EXPECT_TRUE(apply(tokenize(statement), engine, out).isStopped()) << statement;
        EXPECT_TRUE(engine.statementStopped()) << statement;
        EXPECT_EQ(out.str(), "") << statement;
        EXPECT_EQ(shownCatalogue(engine), before) << statement;
    }
}

TEST_F(RaisedStop, AStoppedLineLeavesTheLogAndOneThatRanStays) {
    parse("R <- select ( n = 7 ) A ;", engine);
    // CREATE never looks at the request: it runs and stays logged.
    parse("CREATE TABLE Kept ( k INTEGER ) ;", engine);
    parse("SHOW A ;", engine);
    EXPECT_EQ(engine.getCommands(), Words{"CREATE TABLE Kept ( k INTEGER ) ;"});
    EXPECT_EQ(engine.getTableNames(), (Words{"A", "B", "Kept"}));
}

// Output that raises the stop request once a given text has been written.
class StopOnText : public std::stringbuf {
public:
    StopOnText(StopRequest& stop, std::string text) : stop(stop), text(std::move(text)) {}

protected:
    std::streamsize xsputn(const char* part, std::streamsize count) override {
        const std::streamsize written = std::stringbuf::xsputn(part, count);
        if (str().find(text) != std::string::npos) stop.request();
        return written;
    }

private:
    StopRequest& stop;
    std::string text;
};

TEST(StoppedReplay, KeepsTheLinesThatRanAndRunsNoMore) {
    const console::ScratchDirectory directory;
    const std::string name = (directory.path() / "replayed").string();
    std::ofstream(name + ".txt") << "CREATE TABLE First ( a INTEGER ) ;\n"
                                    "SHOW First ;\n"
                                    "CREATE TABLE Never ( b INTEGER ) ;\n";
    StopRequest stop;
    StopOnText output(stop, "Command: SHOW");
    std::ostream out(&output);
    DBEngine engine(out);
    engine.setStopRequest(&stop);
    const std::string open = "OPEN " + name + " ;";
    parse(open, engine);

    EXPECT_TRUE(engine.statementStopped());
    EXPECT_EQ(engine.getTableNames(), Words{"First"});
    // The OPEN line stays with the line it ran; SAVE leaves OPEN lines out.
    EXPECT_EQ(engine.getCommands(), (Words{open, "CREATE TABLE First ( a INTEGER ) ;"}));
}

}  // namespace
