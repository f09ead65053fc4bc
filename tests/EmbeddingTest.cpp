// Embedding the engine in a program of one's own: statements fed through
// statement entry on an engine that writes to a string stream, the end of
// the run and its status read back, and several sessions in one process,
// each with its own output, catalogue, run and replay stack.
#include <dbms/Console.h>
#include <dbms/DBEngine.h>
#include <dbms/Options.h>
#include <dbms/Parser.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ConsoleTexts.h"
#include "OutputCapture.h"
#include "ScratchDirectory.h"

namespace {

using console::echo;
using console::kInvalid;
using console::kNotFound;
using console::kQuery;
using dbms::DBEngine;
using dbms::parse;

// Hands over every line without looking at runEnded(), so it is parse that has to ignore lines
// after the end. The tests of an ended run depend on this: a check in the loop would make them
// pass without testing the engine.
void feed(const std::vector<std::string>& lines, DBEngine& engine) {
    for (const std::string& line : lines) parse(line, engine);
}

// ------------------------------------------------------------ end of a run

struct RunCase {
    std::string name;
    // The defaults describe a run that goes on with status 0 and prints nothing, so a case states
    // only what differs. Designated initialisers must follow the order of these fields.
    bool keepGoing = false;
    std::vector<std::string> lines;
    // Independent of status: with keepGoing an invalid line leaves ended false and status 1.
    bool ended = false;
    int status = 0;
    std::string output;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

// The line "R <- x ;" works as a probe: its text in the output shows that the run was still going,
// and its absence shows that it had stopped. In KeepGoingStillStopsAtExit the status stays 1
// although EXIT on its own gives 0, so an earlier error is not wiped out by a later clean end.
const std::vector<RunCase> kRunCases = {
    {.name = "StatementsLeaveTheRunGoing",
     .lines = {"R <- x ;", "CREATE TABLE T ( a INTEGER ) ;"},
     .output = kQuery + echo("CREATE")},
    {.name = "ExitEndsWithStatusZero", .lines = {"EXIT ;"}, .ended = true, .output = echo("EXIT")},
    {.name = "InvalidLineEndsWithStatusOne", .lines = {"bogus ;"}, .ended = true, .status = 1, .output = kInvalid},
    {.name = "NothingRunsOnceTheRunHasEnded",
     .lines = {"EXIT ;", "bogus ;", "R <- x ;"},
     .ended = true,
     .output = echo("EXIT")},
    {.name = "InsertValueErrorEndsWithStatusOne",
     .lines = {"CREATE TABLE T ( a INTEGER ) ;", "INSERT INTO T VALUES FROM ( \"x\" ) ;", "R <- x ;"},
     .ended = true,
     .status = 1,
     .output = echo("CREATE") + echo("INSERT") +
               "Incorrect type matching. Tried to insert string.\nThe values should be: INTEGER\n"},
    {.name = "KeepGoingRunsOnAndEndsWithStatusOne",
     .keepGoing = true,
     .lines = {"bogus ;", "R <- x ;"},
     .status = 1,
     .output = kInvalid + kQuery},
    {.name = "KeepGoingRunsOnAfterAnInsertValueError",
     .keepGoing = true,
     .lines = {"CREATE TABLE T ( a INTEGER ) ;", "INSERT INTO T VALUES FROM ( \"x\" ) ;", "R <- x ;"},
     .status = 1,
     .output = echo("CREATE") + echo("INSERT") +
               "Incorrect type matching. Tried to insert string.\nThe values should be: INTEGER\n" + kQuery},
    {.name = "KeepGoingStillStopsAtExit",
     .keepGoing = true,
     .lines = {"bogus ;", "EXIT ;", "R <- x ;"},
     .ended = true,
     .status = 1,
     .output = kInvalid + echo("EXIT")},
};

class RunEnd : public testing::TestWithParam<RunCase> {};

TEST_P(RunEnd, RecordsTheEndAndTheStatusInTheEngine) {
    const RunCase& c = GetParam();
    std::ostringstream out;
    // The engine writes to the stream it is given, so out is declared first and outlives it.
    DBEngine engine(out);
    dbms::Options options;
    options.keepGoing = c.keepGoing;
    // Set before the first line is fed, since keepGoing decides what an invalid line does to the
    // run.
    engine.setOptions(options);
    // Catches standard output while the statements run; the last check of the test then shows that
    // nothing went past the engine's own stream.
    OutputCapture standardOutput;

    feed(c.lines, engine);

    EXPECT_EQ(engine.runEnded(), c.ended);
    EXPECT_EQ(engine.exitStatus(), c.status);
    EXPECT_EQ(out.str(), c.output);
    EXPECT_EQ(standardOutput.take(), "") << "an embedded engine writes only to its own stream";
}

INSTANTIATE_TEST_SUITE_P(Embedding, RunEnd, testing::ValuesIn(kRunCases),
                         [](const testing::TestParamInfo<RunCase>& info) { return info.param.name; });

TEST(Embedding, LinesAfterTheEndAreNeitherRunNorLogged) {
    std::ostringstream out;
    DBEngine engine(out);
    // The second line ends the run. It is still logged, because it was read while the run was
    // going; the CREATE and the SAVE after it leave no log entry, no table and no saved file.
    feed({"R <- x ;", "bogus ;", "CREATE TABLE T ( ) ;", "SAVE s ;"}, engine);
    EXPECT_EQ(engine.getCommands(), (std::vector<std::string>{"R <- x ;", "bogus ;"}));
    EXPECT_EQ(engine.getTableCount(), 0);
}

// Guards against state kept outside the engine object. If the end of the run, the status or the
// tables were shared by the process, the second engine would start out ended or with status 1.
TEST(Embedding, AFreshEngineAfterAnEndedRunStartsAnew) {
    std::ostringstream first;
    DBEngine ended(first);
    dbms::buildStartupTables(ended);
    feed({"bogus ;"}, ended);
    ASSERT_TRUE(ended.runEnded());

    std::ostringstream second;
    DBEngine fresh(second);
    dbms::buildStartupTables(fresh);
    feed({"SHOW MoarFood ;"}, fresh);
    EXPECT_FALSE(fresh.runEnded());
    EXPECT_EQ(fresh.exitStatus(), 0);
    // The echo comes first and the table after it. Building the startup tables adds nothing to
    // either stream, as these exact comparisons show.
    EXPECT_EQ(second.str(), echo("SHOW") + console::moarFood());
    EXPECT_EQ(first.str(), kInvalid);
}

// OPEN of NAME.txt under a path through a regular file fails with ENOTDIR,
// which, like a missing file, is passed over in silence.
TEST(Embedding, OpenThroughARegularFileIsSilentAndLeavesTheStatus) {
    const console::ScratchDirectory dir;
    dir.write("f", "not a directory\n");
    std::ostringstream out;
    DBEngine engine(out);
    feed({"OPEN " + (dir.path() / "f" / "x").string() + " ;"}, engine);
    // The echo is printed before the file is tried, so it is the one trace the failed OPEN leaves.
    EXPECT_EQ(out.str(), echo("OPEN"));
    EXPECT_FALSE(engine.runEnded());
    EXPECT_EQ(engine.exitStatus(), 0);
}

// ------------------------------------------------------ sessions side by side

TEST(Embedding, TwoEnginesKeepTheirOwnStreamsCataloguesAndRuns) {
    std::ostringstream outA;
    std::ostringstream outB;
    DBEngine a(outA);
    DBEngine b(outB);
    OutputCapture standardOutput;

    // The statements of the two engines are interleaved on purpose, so a shared catalogue or
    // stream would mix up their tables or their text.
    parse("CREATE TABLE A ( x INTEGER ) ;", a);
    parse("CREATE TABLE B ( y INTEGER ) ;", b);
    parse("INSERT INTO A VALUES FROM ( 1 ) ;", a);
    // b has no table A. The lookup prints its message and falls back to the first table of b, so B
    // is shown, without rows.
    parse("SHOW A ;", b);
    parse("bogus ;", b);
    // Runs after b has ended, which shows that the end of one run does not stop the other.
    parse("SHOW A ;", a);

    const std::string showA = console::table("A", {console::column("x", "INTEGER", {"1"})});
    const std::string showBInPlaceOfA = kNotFound + console::table("B", {console::column("y", "INTEGER")});
    EXPECT_EQ(outA.str(), echo("CREATE") + echo("INSERT") + echo("SHOW") + showA);
    EXPECT_EQ(outB.str(), echo("CREATE") + echo("SHOW") + showBInPlaceOfA + kInvalid);
    EXPECT_FALSE(a.runEnded());
    EXPECT_TRUE(b.runEnded());
    EXPECT_EQ(a.exitStatus(), 0);
    EXPECT_EQ(b.exitStatus(), 1);
    EXPECT_EQ(standardOutput.take(), "");
}

// A string buffer that runs a hook once, when its text first holds the
// marker: a way to act while an engine is in the middle of a statement.
class HookedBuffer : public std::stringbuf {
public:
    HookedBuffer(std::string marker, std::function<void()> hook) : marker(std::move(marker)), hook(std::move(hook)) {}

protected:
    // Writes first and searches afterwards, so the hook sees the text already in the buffer. The
    // whole text is searched rather than this piece, so a marker split over several writes is
    // found as well. The base class's count is returned unchanged, because a smaller one would put
    // the stream into a failed state.
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::streamsize written = std::stringbuf::xsputn(text, count);
        // The exchange empties the member before the hook is called, so a write to this same
        // buffer from inside the hook cannot start it again.
        if (hook && str().find(marker) != std::string::npos) std::exchange(hook, nullptr)();
        return written;
    }

private:
    std::string marker;
    std::function<void()> hook;
};

// Engine 1 replays a.txt; while it is inside the file, engine 2 opens the
// same file. Each engine's stack of files being replayed is its own, so
// engine 2 replays the file instead of refusing it as already replayed.
TEST(Embedding, SessionsReplayingTheSameFileDoNotShareTheReplayStack) {
    const console::ScratchDirectory dir;
    dir.write("a.txt", "R <- inside ;\n");
    const std::string open = "OPEN " + (dir.path() / "a").string() + " ;";

    std::ostringstream out2;
    DBEngine engine2(out2);
    size_t replayedBy1 = 0;
    size_t replayedBy2 = 0;
    // A pointer, because of a circle in the construction: the engine needs the stream, the stream
    // needs the buffer, and the buffer needs a hook that asks the engine. It is filled in below,
    // before the first statement can fire the hook.
    DBEngine* engine1 = nullptr;
    // The marker is the text that the single line of a.txt prints, so the hook fires while engine
    // 1 is still inside the file. The sizes are read before engine 2 is given its OPEN, hence 1
    // and 0 below.
    HookedBuffer buffer1(kQuery, [&] {
        replayedBy1 = engine1->filesBeingReplayed().size();
        replayedBy2 = engine2.filesBeingReplayed().size();
        parse(open, engine2);
    });
    std::ostream out1(&buffer1);
    DBEngine first(out1);
    engine1 = &first;

    parse(open, first);

    EXPECT_EQ(replayedBy1, 1U);
    EXPECT_EQ(replayedBy2, 0U);
    // The query text after the echo proves that engine 2 really replayed the file while engine 1
    // had it open.
    EXPECT_EQ(out2.str(), echo("OPEN") + kQuery);
    EXPECT_EQ(buffer1.str(), echo("OPEN") + kQuery);
    EXPECT_TRUE(first.filesBeingReplayed().empty());
    EXPECT_TRUE(engine2.filesBeingReplayed().empty());
}

// The replay is two deep when the run ends: a.txt opens b.txt, and b.txt exits with a line still
// unread. Both entries must come off the stack on that early way out, not just at the end of a
// file.
TEST(Embedding, ReplayEndedByExitLeavesNoFileOnTheStack) {
    const console::ScratchDirectory dir;
    dir.write("a.txt", "OPEN " + (dir.path() / "b").string() + " ;\n");
    dir.write("b.txt", "EXIT ;\nR <- never ;\n");
    std::ostringstream out;
    DBEngine engine(out);

    parse("OPEN " + (dir.path() / "a").string() + " ;", engine);

    // No query text follows the echo of EXIT, so the rest of b.txt was not run.
    EXPECT_EQ(out.str(), echo("OPEN") + echo("OPEN") + echo("EXIT"));
    EXPECT_TRUE(engine.runEnded());
    EXPECT_TRUE(engine.filesBeingReplayed().empty());
}

}  // namespace
