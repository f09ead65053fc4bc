// Unit tests of the progress line: its text, and that it draws nothing on
// a descriptor that is not a terminal, however long the work runs.
#include <dbms/ProgressLine.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using dbms::ProgressLine;

TEST(ProgressLine, TellsWhatHowFarAndHowLong) {
    EXPECT_EQ(ProgressLine::text("OPEN big", 1234, 99, 3), "dbms: OPEN big: 1234 lines replayed, 3 s");
    EXPECT_EQ(ProgressLine::text("R <-", 0, 2, 5), "dbms: R <-: about 131072 rows of work, 5 s");
}

TEST(ProgressLine, DrawsNothingWhenNotAtATerminal) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    const dbms::StopRequest work;
    {
        const ProgressLine progress(ends[1], "OPEN big", work);
        std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    }
    char byte = 0;
    EXPECT_EQ(::read(ends[0], &byte, 1), -1) << "the pipe got " << byte;
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
