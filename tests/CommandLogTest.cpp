// Tests of the command log's blocks: lines that fill many blocks, which are
// compressed once sealed where the build has zstd, read back in order, by
// index and from any line, and the last line taken out around the
// place where one block ends and the next begins.
#include <dbms/BlockCompression.h>
#include <dbms/CommandLog.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace dbms;

using Lines = std::vector<std::string>;

constexpr size_t kBlock = size_t{1} << 20;
constexpr size_t kLong = size_t{1} << 16;

Lines linesOf(const CommandLog& log, size_t first = 0) {
    Lines lines;
    CommandLog::Reader reader(log, first);
    for (std::string_view line; reader.next(line);) lines.emplace_back(line);
    return lines;
}

CommandLog logOf(const Lines& lines) {
    CommandLog log;
    for (const std::string& line : lines) log.append(line);
    return log;
}

size_t bytesOf(const Lines& lines) {
    size_t bytes = 0;
    for (const std::string& line : lines) bytes += line.size();
    return bytes;
}

// INSERT lines of two tables taking turns, so that a line shares little
// with the one before it.
Lines alternatingInserts(int count) {
    Lines lines;
    for (int i = 0; i < count; ++i) {
        lines.push_back(std::string("INSERT INTO ") + (i % 2 == 0 ? "T" : "U") + " VALUES FROM ( \"animal" +
                        std::to_string(i) + "\" , \"cat\" , " + std::to_string(i % 9) + " ) ;");
    }
    return lines;
}

// Lines of about a kilobyte, each beginning unlike the one before, so that
// a block holds a known thousand or so of them.
Lines kilobyteLines(size_t count) {
    Lines lines;
    for (size_t i = 0; i < count; ++i) {
        lines.push_back(std::string(1, static_cast<char>('a' + i % 2)) + std::to_string(i) + std::string(1000, 'k'));
    }
    return lines;
}

// Short lines with long ones (past the long-line size, in a block of their
// own) among them, every kind of short line after a long one.
Lines longLinesAmongShort() {
    const Lines shortLines = {"INSERT INTO T VALUES FROM ( 1 ) ;", "", std::string("a\0b", 3), std::string(700, 's')};
    Lines lines;
    for (size_t i = 0; i < 4000; ++i) {
        if (i % 97 == 0) lines.push_back(std::string(kLong + i, static_cast<char>('A' + i % 26)));
        lines.push_back(shortLines[i % shortLines.size()] + std::to_string(i));
    }
    return lines;
}

// Lines of random bytes, which zstd cannot make smaller: their sealed
// blocks stay as they are.
Lines randomLines() {
    std::mt19937 random(7);
    Lines lines;
    for (int i = 0; i < 20000; ++i) {
        std::string line(200, '\0');
        for (char& byte : line) byte = static_cast<char>(random());
        lines.push_back(line);
    }
    return lines;
}

struct BlockCase {
    const char* name;
    std::function<Lines()> lines;
    // Whether the lines repeat one another enough that the sealed blocks,
    // compressed, hold under a tenth of their bytes.
    bool repetitive;
};

class CommandLogBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(CommandLogBlocks, ReadBackInOrderByIndexFromAnyLineAndInCopies) {
    const Lines expected = GetParam().lines();
    ASSERT_GT(bytesOf(expected), 3 * kBlock) << "the lines fill several blocks";
    const CommandLog log = logOf(expected);
    ASSERT_EQ(log.size(), expected.size());
    EXPECT_EQ(linesOf(log), expected);
    for (size_t i = 0; i < expected.size(); i += 997) ASSERT_EQ(log.at(i), expected[i]) << "line " << i;
    EXPECT_EQ(log.at(expected.size() - 1), expected.back());

    // From lines in the first, a middle (whole or sharing a prefix) and
    // the last block, and from past the end.
    const size_t size = expected.size();
    for (const size_t first : {size_t{1}, size / 2, size / 2 + 7, size - 1, size}) {
        const Lines rest(expected.begin() + static_cast<std::ptrdiff_t>(first), expected.end());
        ASSERT_EQ(linesOf(log, first), rest) << "from line " << first;
    }

    // A copy goes on on its own, sealing the block it copied open.
    CommandLog copy = log;
    Lines more = expected;
    for (const std::string& line : kilobyteLines(1500)) {
        copy.append(line);
        more.push_back(line);
    }
    EXPECT_EQ(linesOf(copy), more);
    EXPECT_EQ(linesOf(log), expected);

    if (blockCompressionBuiltIn() && GetParam().repetitive) {
        // The block still open is not compressed; the sealed ones count
        // their frames.
        EXPECT_LT(log.storedBytes(), bytesOf(expected) / 10 + kBlock);
    }

    // A log moved reads as it did; moved onto another log, it replaces
    // that one whole.
    CommandLog moved = std::move(copy);
    EXPECT_EQ(linesOf(moved), more);
    CommandLog other = logOf(expected);
    other = std::move(moved);
    EXPECT_EQ(linesOf(other), more);
    other.append("after the move");
    EXPECT_EQ(other.at(more.size()), "after the move");
}

const BlockCase kBlockCases[] = {
    {"InsertsOfTwoTablesTakingTurns", [] { return alternatingInserts(200000); }, true},
    {"KilobyteLinesSharingNothing", [] { return kilobyteLines(5000); }, true},
    {"LongLinesAmongShortOnes", longLinesAmongShort, false},
    {"RandomBytes", randomLines, false},
};

INSTANTIATE_TEST_SUITE_P(Lines, CommandLogBlocks, ::testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLogBoundary, RemovingLastLinesAroundABlockBoundaryLeavesTheLogAsBeforeThem) {
    // Some thousand kilobyte lines fill a block: one of these counts ends
    // a block with its last line, one begins the next with it, and taking
    // out two or three lines reaches back into the sealed block.
    const Lines all = kilobyteLines(1070);
    size_t boundaries = 0;
    for (size_t count = 1020; count <= all.size(); ++count) {
        CommandLog log;
        for (size_t i = 0; i < count; ++i) log.append(all[i]);
        for (size_t removed = 1; removed <= 3; ++removed) {
            CommandLog shorter = log;
            for (size_t r = 0; r < removed; ++r) shorter.removeLast();
            ASSERT_EQ(shorter.size(), count - removed);
            // The next line shares a prefix with the one now last.
            const std::string next = all[count - removed - 1] + "next";
            shorter.append(next);
            shorter.append(all[0]);
            Lines expected(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count - removed));
            expected.push_back(next);
            expected.push_back(all[0]);
            ASSERT_EQ(linesOf(shorter), expected) << count << " lines, " << removed << " taken out";
            ASSERT_EQ(shorter.at(count - removed), next) << count << " lines, " << removed << " taken out";
        }
        if (log.storedBytes() < bytesOf(Lines(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count)))) {
            ++boundaries;
        }
    }
    // The counts reach past the first block: its lines were compressed.
    if (blockCompressionBuiltIn()) {
        EXPECT_GT(boundaries, 0U);
    }
}

}  // namespace
