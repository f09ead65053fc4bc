// Status: each outcome's code, message and text form.
#include <dbms/status.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dbms::Status;

// Rows are filled by position, so the field order here must match the braces in the table below.
struct StatusCase {
    // Only labels a failed check, so the failing row can be told apart inside the loop.
    std::string name;
    Status status;
    Status::Code code;
    // The whole of toString(): a prefix for the code, then the message, as notFound("no T") gives
    // "Not found: no T". Success is a bare "OK".
    std::string text;
};

TEST(Status, EachOutcomeKeepsItsCodeAndMessage) {
    const std::vector<StatusCase> cases = {
        {"Default", Status(), Status::Code::kOk, "OK"},
        {"NotFound", Status::notFound("no T"), Status::Code::kNotFound, "Not found: no T"},
        {"SyntaxError", Status::syntaxError("Syntax error! 2"), Status::Code::kSyntaxError,
         "Syntax error: Syntax error! 2"},
        {"QueryError", Status::queryError("unknown column"), Status::Code::kQueryError, "Query error: unknown column"},
        {"InvalidArgument", Status::invalidArgument("columns differ"), Status::Code::kInvalidArgument,
         "Invalid argument: columns differ"},
        {"IOError", Status::ioError("x.txt: No space"), Status::Code::kIOError, "I/O error: x.txt: No space"},
        {"RunEnded", Status::runEnded(1, "Not a valid command or query."), Status::Code::kRunEnded,
         "Run ended with status 1: Not a valid command or query."},
        {"Stopped", Status::stopped(), Status::Code::kStopped, "Stopped: Interrupted."},
        {"OutOfMemory", Status::outOfMemory(), Status::Code::kOutOfMemory, "Out of memory: out of memory"},
    };
    for (const StatusCase& c : cases) {
        EXPECT_EQ(c.status.code(), c.code) << c.name;
        // Ties ok() to the code, so only the Default row expects true.
        EXPECT_EQ(c.status.ok(), c.code == Status::Code::kOk) << c.name;
        EXPECT_EQ(c.status.toString(), c.text) << c.name;
    }
    EXPECT_EQ(Status::runEnded(7).exitStatus(), 7);
    // Both are ended runs, so equality has to look beyond the code: exit statuses 0 and 1 must
    // compare unequal.
    EXPECT_NE(Status::runEnded(0), Status::runEnded(1));
}

}  // namespace
