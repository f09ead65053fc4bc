// The operations' blocks of their own: kept for reuse within the bound the
// program sets, the oldest given back beyond it, none kept unless asked.
#include <dbms/MappedBlocks.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <utility>

#include "Sanitizers.h"

namespace {

using dbms::MappedBlock;

constexpr size_t kMiB = size_t{1} << 20;

// Each test starts and ends with no block kept and none to keep.
class MappedBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { dbms::keepFreedBlocks(0); }
    void TearDown() override { dbms::keepFreedBlocks(0); }
};

// A block marked with `mark` in its first and last byte, given back when
// the scope ends.
void giveBackMarked(size_t bytes, char mark) {
    const MappedBlock block(bytes);
    auto* bytesOf = static_cast<char*>(block.data());
    bytesOf[0] = mark;
    bytesOf[bytes - 1] = mark;
}

// A kept block comes back as its last user left it; a fresh mapping is
// zero throughout, so a block without the mark was not a kept one.
bool takesMarked(size_t bytes, char mark) {
    const MappedBlock block(bytes);
    return static_cast<const char*>(block.data())[0] == mark;
}

TEST_F(MappedBlocksTest, BlockGivenBackIsHandedOutAgainForOneThatFits) {
    dbms::keepFreedBlocks(8 * kMiB);
    giveBackMarked(2 * kMiB, 'a');
    EXPECT_TRUE(takesMarked(kMiB, 'a'));  // a smaller block takes it too
    EXPECT_TRUE(takesMarked(2 * kMiB, 'a'));
    EXPECT_FALSE(takesMarked(3 * kMiB, 'a'));  // too small for this one
}

TEST_F(MappedBlocksTest, NoneIsKeptUnlessTheProgramAsks) {
    giveBackMarked(kMiB, 'n');
    EXPECT_FALSE(takesMarked(kMiB, 'n'));
}

TEST_F(MappedBlocksTest, OldestGoBeyondTheBoundAndALargerBlockIsNotKept) {
    dbms::keepFreedBlocks(3 * kMiB);
    giveBackMarked(2 * kMiB, 'o');  // given back to the system by the next
    giveBackMarked(2 * kMiB, 'y');
    giveBackMarked(4 * kMiB, 'l');  // beyond the bound alone: 'y' stays
    EXPECT_TRUE(takesMarked(2 * kMiB, 'y'));
    MappedBlock held(2 * kMiB);  // holds 'y', so the next cannot
    EXPECT_FALSE(takesMarked(2 * kMiB, 'o'));
    EXPECT_FALSE(takesMarked(4 * kMiB, 'l'));
}

TEST_F(MappedBlocksTest, LoweringTheBoundGivesKeptBlocksBack) {
    dbms::keepFreedBlocks(8 * kMiB);
    giveBackMarked(2 * kMiB, 'k');
    dbms::keepFreedBlocks(kMiB);
    EXPECT_FALSE(takesMarked(2 * kMiB, 'k'));
}

TEST_F(MappedBlocksTest, AMovedBlockIsGivenBackOnce) {
    dbms::keepFreedBlocks(8 * kMiB);
    {
        MappedBlock first(kMiB);
        static_cast<char*>(first.data())[0] = 'm';
        MappedBlock second = std::move(first);
        EXPECT_EQ(first.data(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from holds nothing
        MappedBlock third(kMiB);
        third = std::move(second);  // third's own block is given back here
        EXPECT_EQ(static_cast<const char*>(third.data())[0], 'm');
    }
    // Two blocks kept, each once: the marked one and the one third held.
    const MappedBlock one(kMiB);
    const MappedBlock two(kMiB);
    const bool marked =
        static_cast<const char*>(one.data())[0] == 'm' || static_cast<const char*>(two.data())[0] == 'm';
    EXPECT_TRUE(marked);
    EXPECT_NE(one.data(), two.data());
    EXPECT_FALSE(takesMarked(kMiB, 'm'));
}

// The process's address space in bytes (the first field of statm, in pages).
size_t addressSpace() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long pages = 0;  // NOLINT(google-runtime-int): the field's width for fscanf
    const int read = std::fscanf(statm, "%lu", &pages);
    std::fclose(statm);
    return read == 1 ? pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// A block the system has no room for while blocks too small for it are
// kept is had once they are given back, not refused. In a child process,
// whose address space is limited to what it holds and 64 MiB more: a kept
// block of 128 MiB leaves no room for one of 160 MiB until it goes.
TEST_F(MappedBlocksTest, KeptBlocksGoWhenTheSystemHasNoRoomForANewOne) {
    if (sanitizers::kShadowSanitizer) GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
    if (addressSpace() == 0) GTEST_SKIP() << "no /proc/self/statm to read the address space from";
    dbms::keepFreedBlocks(256 * kMiB);
    giveBackMarked(128 * kMiB, 'r');
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{addressSpace() + 64 * kMiB, addressSpace() + 64 * kMiB};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
        try {
            const MappedBlock block(160 * kMiB);
            ::_exit(block.data() != nullptr ? 0 : 3);
        } catch (const std::bad_alloc&) {
            ::_exit(1);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refused though a kept block could go; 2: no limit set";
}

}  // namespace
