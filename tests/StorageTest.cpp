// Tests of the compact stores under the table model and the command log:
// the paged cell store and its repetitions checked against a plain list of
// strings, the short-text comparison and hash of the row sets, and the
// prefix-shared command log read back in order and by index.
#include <dbms/CellStore.h>
#include <dbms/CommandLog.h>
#include <dbms/RowSet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace dbms;

using Cells = std::vector<std::string>;

Cells cellsOf(const CellStore& store) {
    Cells cells;
    for (size_t i = 0; i < store.size(); ++i) cells.emplace_back(store[i]);
    return cells;
}

CellStore storeOf(const Cells& cells) {
    CellStore store;
    for (const std::string& cell : cells) store.push_back(cell);
    return store;
}

// Cells of mixed lengths, empty ones among them, numbered so that a cell
// read from the wrong place shows.
Cells numbered(size_t count, size_t first = 0) {
    Cells cells;
    for (size_t i = first; i < first + count; ++i)
        cells.push_back(i % 7 == 0 ? "" : std::string(i % 13, 'a') + std::to_string(i));
    return cells;
}

constexpr size_t kPage = CellStore::kPageCells;

// -------------------------------------------------------------- cell store

TEST(CellStoreTest, AppendsKeepEveryCellAcrossPageBoundaries) {
    // Sizes on both sides of a page boundary, for the store appended to and
    // for the one appended: whole pages are taken over, partial ones copied
    // in runs.
    const std::vector<size_t> sizes = {0, 1, kPage - 1, kPage, kPage + 1, 2 * kPage + 5};
    for (const size_t front : sizes) {
        for (const size_t back : sizes) {
            CellStore store = storeOf(numbered(front));
            store.append(storeOf(numbered(back, front)));
            ASSERT_EQ(cellsOf(store), numbered(front + back)) << front << " + " << back;
            store.push_back("after");
            ASSERT_EQ(store[front + back], "after") << front << " + " << back;
        }
    }
}

TEST(CellStoreTest, AppendToItselfDoublesTheCells) {
    for (const size_t size : {size_t{3}, kPage, kPage + 3}) {
        CellStore store = storeOf(numbered(size));
        store.append(store);
        const Cells once = numbered(size);
        Cells twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        EXPECT_EQ(cellsOf(store), twice) << size;
    }
}

TEST(CellStoreTest, AppendAtCopiesChosenRowsAndPadsMissingOnes) {
    const CellStore source = storeOf(numbered(kPage + 10));
    const std::vector<RowIndex> rows = {kPage + 9, 0, 5, kPage + 10, 5, kPage, 999999};
    CellStore picked;
    picked.appendAt(source, rows);
    const Cells all = numbered(kPage + 10);
    EXPECT_EQ(cellsOf(picked), (Cells{all[kPage + 9], all[0], all[5], "", all[5], all[kPage], ""}));
    picked.appendAt(picked, std::vector<RowIndex>{1, 0});
    EXPECT_EQ(picked[7], all[0]);
    EXPECT_EQ(picked[8], all[kPage + 9]);
}

TEST(CellStoreTest, RandomEditsMatchAPlainList) {
    std::mt19937 random(7);
    CellStore store;
    Cells model;
    for (int step = 0; step < 3000; ++step) {
        const int action = static_cast<int>(random() % 20);
        if (action < 16) {
            const std::string cell(random() % 40, static_cast<char>('a' + random() % 26));
            store.push_back(cell);
            model.push_back(cell);
        } else if (action < 18 && !model.empty()) {
            const size_t at = random() % model.size();
            store.erase(at);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            const Cells more = numbered(random() % 3000, model.size());
            store.append(storeOf(more));
            model.insert(model.end(), more.begin(), more.end());
        }
    }
    EXPECT_EQ(cellsOf(store), model);
}

TEST(CellStoreTest, CellsReadFromTheStoreItselfCanBeAppended) {
    // Appending may move the text a view points into: a new page, a grown
    // page, a moved list of pages, a repetition written out.
    CellStore store;
    Cells model;
    for (size_t i = 0; i < 3 * kPage; ++i) {
        const size_t from = i < 3 ? 0 : (i * 7) % model.size();
        const std::string cell = i < 3 ? std::string(1, static_cast<char>('a' + i)) : model[from];
        store.push_back(i < 3 ? std::string_view(cell) : store[from]);
        model.push_back(cell);
    }
    EXPECT_EQ(cellsOf(store), model);
    CellStore repeated = CellStore::repetition(storeOf({"xyz", "uvw"}), 1, 4);
    repeated.push_back(repeated[1]);
    EXPECT_EQ(cellsOf(repeated), (Cells{"xyz", "uvw", "xyz", "uvw", "uvw"}));
}

TEST(CellStoreTest, CopiesAreIndependent) {
    CellStore original = storeOf(numbered(kPage + 2));
    CellStore copy = original;
    copy.push_back("copy");
    copy.erase(0);
    original.push_back("original");
    const Cells cells = numbered(kPage + 2);
    Cells expectedOriginal = cells;
    expectedOriginal.push_back("original");
    Cells expectedCopy(cells.begin() + 1, cells.end());
    expectedCopy.push_back("copy");
    EXPECT_EQ(cellsOf(original), expectedOriginal);
    EXPECT_EQ(cellsOf(copy), expectedCopy);
}

// A page keeps its offsets in 16 bits while its text stays within 64 KiB
// and widens them when it outgrows that, mid-page or from its start:
// cells of each length below must read back after every way of filling
// pages — appends one by one, runs appended after a partial page, gathers
// of scattered and ordered rows, and an erase.
class OffsetWidths : public ::testing::TestWithParam<size_t> {};

TEST_P(OffsetWidths, CellsReadBackAfterEveryWayOfFillingPages) {
    const size_t length = GetParam();
    Cells cells;
    for (size_t i = 0; i < 2 * kPage + 7; ++i) {
        std::string cell = std::to_string(i);
        cell.resize(std::max(cell.size(), i % 5 == 0 ? length / 2 : length), static_cast<char>('a' + i % 26));
        cells.push_back(cell);
    }
    const CellStore store = storeOf(cells);
    ASSERT_EQ(cellsOf(store), cells);

    CellStore after = storeOf({"x"});
    after.append(store);
    Cells expected = {"x"};
    expected.insert(expected.end(), cells.begin(), cells.end());
    EXPECT_EQ(cellsOf(after), expected);

    for (const bool reversed : {false, true}) {
        std::vector<RowIndex> rows;
        for (size_t i = 0; i < cells.size(); ++i)
            rows.push_back(static_cast<RowIndex>(reversed ? cells.size() - 1 - i : i));
        CellStore gathered;
        gathered.appendAt(store, rows);
        Cells gatheredExpected = cells;
        if (reversed) std::reverse(gatheredExpected.begin(), gatheredExpected.end());
        EXPECT_EQ(cellsOf(gathered), gatheredExpected) << reversed;
        gathered.push_back("end");
        EXPECT_EQ(gathered[cells.size()], "end");
    }

    CellStore erased = store;
    erased.erase(kPage + 3);
    Cells erasedExpected = cells;
    erasedExpected.erase(erasedExpected.begin() + static_cast<std::ptrdiff_t>(kPage + 3));
    EXPECT_EQ(cellsOf(erased), erasedExpected);
}

// 10 bytes a cell keeps a page within 16-bit offsets; 20 outgrows them
// within the first page; 100 starts every page after the first wide.
INSTANTIATE_TEST_SUITE_P(CellLengths, OffsetWidths, ::testing::Values(size_t{10}, size_t{20}, size_t{100}));

// A gather whose rows run through the source in order takes each run
// whole: a page of the source it covers is shared with the result, any
// other run is copied at once, its offsets shifted, and widened where two
// source pages of 16-bit offsets make a page of more text. Rows are made
// of runs (first row, length); the result must hold the cells a plain
// gather gives (rows past the source's end as empty text), and a cell
// appended to the result or to the source afterwards must leave the other
// as it was. The source's cells are 1 byte long or 30, a half page at a
// time, so that its pages hold just under 64 KiB of text each and a run
// across two of them more.
struct RunGatherCase {
    const char* name;
    std::vector<std::pair<size_t, size_t>> runs;
};

class RunGather : public ::testing::TestWithParam<RunGatherCase> {};

TEST_P(RunGather, GivesTheCellsOfEveryRunAndSharesNoChange) {
    constexpr size_t kSourceCells = 4 * kPage + 7;
    Cells cells;
    for (size_t i = 0; i < kSourceCells; ++i) {
        const size_t half = (i / (kPage / 2)) % 4;
        const std::string number = std::to_string(i);
        cells.push_back(half == 1 || half == 2 ? number + std::string(30 - number.size(), 'w') : number.substr(0, 1));
    }
    CellStore source = storeOf(cells);
    std::vector<RowIndex> rows;
    Cells expected;
    for (const auto& [first, length] : GetParam().runs) {
        for (size_t r = first; r < first + length; ++r) {
            rows.push_back(static_cast<RowIndex>(r));
            expected.push_back(r < cells.size() ? cells[r] : std::string());
        }
    }
    CellStore gathered;
    gathered.appendAt(source, rows);
    ASSERT_EQ(cellsOf(gathered), expected);
    gathered.push_back("after");
    source.push_back("source");
    expected.push_back("after");
    cells.push_back("source");
    EXPECT_EQ(cellsOf(gathered), expected);
    EXPECT_EQ(cellsOf(source), cells);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunGather,
    ::testing::Values(RunGatherCase{"WholePages", {{0, 3 * kPage}}}, RunGatherCase{"EveryCell", {{0, 4 * kPage + 7}}},
                      RunGatherCase{"HalfAPageIn", {{kPage / 2, 2 * kPage}}},
                      RunGatherCase{"AcrossTwoPagesOfLongCells", {{kPage + kPage / 2, kPage}}},
                      RunGatherCase{"RunsBetweenSingleRows", {{5, 1}, {3, 1}, {kPage, kPage}, {9, 1}, {0, kPage + 1}}},
                      RunGatherCase{"ToTheSourcesLastCell", {{7, 4 * kPage}}},
                      RunGatherCase{"PastTheSourcesEnd", {{3 * kPage, kPage + 100}}},
                      RunGatherCase{"OneCellShortOfAPage", {{0, kPage - 1}, {kPage, kPage}}}),
    [](const ::testing::TestParamInfo<RunGatherCase>& info) { return std::string(info.param.name); });

// Copies share their pages: a change to one, at its shared last page or by
// appending the other, must leave every other copy as it was, and views
// into a copy must outlive changes to the others.
TEST(CellStoreTest, CopiesSharingPagesChangeApart) {
    for (const size_t size : {size_t{3}, kPage, kPage + 3, 2 * kPage}) {
        const Cells cells = numbered(size);
        CellStore original = storeOf(cells);
        const CellStore untouched = original;
        const std::string_view last = untouched[size - 1];
        CellStore copy = original;
        copy.push_back("copy");
        original.push_back("original");
        CellStore doubled = original;
        doubled.append(copy);
        Cells expectedOriginal = cells;
        expectedOriginal.push_back("original");
        Cells expectedCopy = cells;
        expectedCopy.push_back("copy");
        Cells expectedDoubled = expectedOriginal;
        expectedDoubled.insert(expectedDoubled.end(), expectedCopy.begin(), expectedCopy.end());
        EXPECT_EQ(cellsOf(untouched), cells) << size;
        EXPECT_EQ(last, cells.back()) << size;
        EXPECT_EQ(cellsOf(original), expectedOriginal) << size;
        EXPECT_EQ(cellsOf(copy), expectedCopy) << size;
        EXPECT_EQ(cellsOf(doubled), expectedDoubled) << size;
        copy.erase(0);
        copy.push_back(copy[0]);
        expectedCopy.erase(expectedCopy.begin());
        expectedCopy.push_back(expectedCopy.front());
        EXPECT_EQ(cellsOf(copy), expectedCopy) << size;
        EXPECT_EQ(cellsOf(doubled), expectedDoubled) << size;
        EXPECT_EQ(cellsOf(untouched), cells) << size;
    }
}

// The integers of a store are read once and kept; every change must drop
// them, or an operator would read values the cells no longer hold.
struct IntegerChange {
    const char* name;
    void (*change)(CellStore&);
    std::optional<std::vector<int64_t>> expected;  // nothing: not all canonical
};

class CanonicalIntegers : public ::testing::TestWithParam<IntegerChange> {};

TEST_P(CanonicalIntegers, FollowEveryChangeOfTheCells) {
    CellStore store = storeOf({"5", "-12", "0"});
    const std::vector<int64_t>* before = store.canonicalIntegers();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(*before, (std::vector<int64_t>{5, -12, 0}));
    const CellStore copy = store;
    GetParam().change(store);
    const std::vector<int64_t>* after = store.canonicalIntegers();
    ASSERT_EQ(after != nullptr, GetParam().expected.has_value());
    if (after != nullptr) {
        EXPECT_EQ(*after, *GetParam().expected);
    }
    // A copy made before the change keeps the values of its own cells.
    ASSERT_NE(copy.canonicalIntegers(), nullptr);
    EXPECT_EQ(*copy.canonicalIntegers(), (std::vector<int64_t>{5, -12, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CanonicalIntegers,
    ::testing::Values(
        IntegerChange{"PushBack", [](CellStore& s) { s.push_back("7"); }, std::vector<int64_t>{5, -12, 0, 7}},
        IntegerChange{"PushBackOfNoCanonicalInteger", [](CellStore& s) { s.push_back("007"); }, std::nullopt},
        IntegerChange{"Erase", [](CellStore& s) { s.erase(0); }, std::vector<int64_t>{-12, 0}},
        IntegerChange{"Clear", [](CellStore& s) { s.clear(); }, std::vector<int64_t>{}},
        IntegerChange{"Append",
                      [](CellStore& s) {
                          s.append(storeOf({"1", "2"}));
                      },
                      std::vector<int64_t>{5, -12, 0, 1, 2}},
        IntegerChange{"AppendAt",
                      [](CellStore& s) {
                          const std::vector<RowIndex> rows = {2, 9};
                          s.appendAt(storeOf({"1", "2", "3"}), rows);
                      },
                      std::nullopt},  // row 9 is past the end: an empty cell
        IntegerChange{"SwapWithText",
                      [](CellStore& s) {
                          CellStore text = storeOf({"x"});
                          s.swap(text);
                      },
                      std::nullopt},
        IntegerChange{"AssignedFrom", [](CellStore& s) { s = storeOf({"-1"}); }, std::vector<int64_t>{-1}}),
    [](const ::testing::TestParamInfo<IntegerChange>& info) { return std::string(info.param.name); });

TEST(CanonicalIntegersTest, AreNothingForCellsNotWrittenAsTheirValuesPrint) {
    for (const char* cell : {"+5", "007", "-0", "", "1.0", "9223372036854775808", " 1"}) {
        EXPECT_EQ(storeOf({"1", cell}).canonicalIntegers(), nullptr) << cell;
    }
    const CellStore extremes = storeOf({"9223372036854775807", "-9223372036854775808"});
    ASSERT_NE(extremes.canonicalIntegers(), nullptr);
    EXPECT_EQ(*extremes.canonicalIntegers(), (std::vector<int64_t>{INT64_MAX, INT64_MIN}));
}

// Row sets compare and hash short cells a word at a time: every byte of a
// text of any length must count, and equal texts must hash alike.
TEST(ShortTextTest, EveryByteOfEveryLengthCounts) {
    for (size_t length = 0; length <= 20; ++length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i));
        const std::string copy = text;
        EXPECT_TRUE(sameText(text, copy)) << length;
        EXPECT_EQ(textHash(text), textHash(copy)) << length;
        EXPECT_FALSE(sameText(text, text + "x")) << length;
        for (size_t i = 0; i < length; ++i) {
            std::string changed = text;
            changed[i] = 'Z';
            EXPECT_FALSE(sameText(text, changed)) << length << " at " << i;
            EXPECT_NE(textHash(text), textHash(changed)) << length << " at " << i;
        }
    }
    // Texts that differ only in their length.
    EXPECT_NE(textHash(std::string(3, '\0')), textHash(std::string(2, '\0')));
}

// --------------------------------------------------------------- repetition

struct RepetitionCase {
    Cells base;
    size_t stride;
    size_t count;
    Cells cells;
};

TEST(CellStoreTest, RepetitionReadsItsPatternAndIsWrittenOutOnChange) {
    const std::vector<RepetitionCase> cases = {
        {{"a", "b", "c"}, 2, 6, {"a", "a", "b", "b", "c", "c"}},
        {{"a", "b", "c"}, 1, 7, {"a", "b", "c", "a", "b", "c", "a"}},
        {{"a", ""}, 3, 5, {"a", "a", "a", "", ""}},
        {{}, 1, 0, {}},
    };
    for (const RepetitionCase& c : cases) {
        const CellStore repeated = CellStore::repetition(storeOf(c.base), c.stride, c.count);
        EXPECT_EQ(cellsOf(repeated), c.cells);
        // Every change first writes the cells out; copies keep the pattern.
        CellStore pushed = repeated;
        pushed.push_back("new");
        CellStore erased = repeated;
        if (!c.cells.empty()) erased.erase(0);
        CellStore appended = repeated;
        appended.append(repeated);
        CellStore cleared = repeated;
        cleared.clear();
        cleared.push_back("new");
        Cells expectedPushed = c.cells;
        expectedPushed.push_back("new");
        Cells expectedErased = c.cells;
        if (!expectedErased.empty()) expectedErased.erase(expectedErased.begin());
        Cells expectedAppended = c.cells;
        expectedAppended.insert(expectedAppended.end(), c.cells.begin(), c.cells.end());
        EXPECT_EQ(cellsOf(pushed), expectedPushed);
        EXPECT_EQ(cellsOf(erased), expectedErased);
        EXPECT_EQ(cellsOf(appended), expectedAppended);
        EXPECT_EQ(cellsOf(cleared), Cells{"new"}) << "a cleared repetition holds no cell of its pattern";
        EXPECT_EQ(cellsOf(repeated), c.cells);
    }
}

TEST(CellStoreTest, LargeRepetitionCrossesPages) {
    const CellStore repeated = CellStore::repetition(storeOf(numbered(1000)), 1, 3 * kPage + 1);
    CellStore written = repeated;
    written.push_back("end");
    ASSERT_EQ(written.size(), 3 * kPage + 2);
    const Cells base = numbered(1000);
    for (size_t k = 0; k < 3 * kPage + 1; k += 97) ASSERT_EQ(written[k], base[k % 1000]) << k;
    EXPECT_EQ(written[3 * kPage + 1], "end");
}

// -------------------------------------------------------------- command log

Cells linesOf(const CommandLog& log) {
    Cells lines;
    CommandLog::Reader reader(log);
    for (std::string_view line; reader.next(line);) lines.emplace_back(line);
    return lines;
}

TEST(CommandLogTest, LinesSharingPrefixesReadBackExactly) {
    // Each line against the one before: equal, a prefix of it, longer than
    // it, differing at the first byte or within the first eight, empty,
    // and long lines, which share nothing, between short ones.
    const std::string longLine(70000, 'L');
    const Cells lines = {"INSERT INTO T VALUES FROM ( 1 ) ;",
                         "INSERT INTO T VALUES FROM ( 1 ) ;",
                         "INSERT INTO T VALUES FROM ( 12 ) ;",
                         "INSERT INTO T",
                         "INSERT INTO T VALUES FROM ( 123456789 ) ;",
                         "",
                         "INSERX",
                         "xNSERT",
                         longLine,
                         longLine,
                         longLine + "more",
                         "L",
                         std::string("a\0b", 3),
                         std::string("a\0c", 3)};
    CommandLog log;
    Cells expected;
    // Several rounds, so that restart points fall on every kind of line.
    for (int round = 0; round < 5; ++round) {
        for (const std::string& line : lines) {
            log.append(line);
            expected.push_back(line);
        }
        expected.push_back("round " + std::to_string(round));
        log.append(expected.back());
    }
    ASSERT_EQ(log.size(), expected.size());
    EXPECT_EQ(linesOf(log), expected);
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(log.at(i), expected[i]) << "line " << i;
}

TEST(CommandLogTest, RemovingTheLastLineLeavesTheLogAsBeforeIt) {
    // Each kind of line in turn is the last: after a restart point, within
    // a group, long (in a block of its own) and after a long one.
    const std::string longLine(70000, 'L');
    const Cells lines = {"INSERT INTO T VALUES FROM ( 1 ) ;",
                         "INSERT INTO T VALUES FROM ( 12 ) ;",
                         longLine,
                         "INSERT INTO T",
                         longLine + "more",
                         "",
                         "INSERT INTO T VALUES FROM ( 123 ) ;"};
    Cells all;
    for (size_t i = 0; all.size() < 40; ++i) all.push_back(lines[i % lines.size()] + std::to_string(i / 3));
    for (size_t count = 1; count <= all.size(); ++count) {
        CommandLog log;
        for (size_t i = 0; i < count; ++i) log.append(all[i]);
        log.removeLast();
        // The next line shares a prefix with the one now last.
        const std::string next = all[count - 1] + "next";
        log.append(next);
        Cells expected(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count - 1));
        expected.push_back(next);
        ASSERT_EQ(linesOf(log), expected) << count << " lines";
        ASSERT_EQ(log.at(count - 1), next) << count << " lines";
    }
}

TEST(CommandLogTest, ManyLinesFillSeveralBlocks) {
    CommandLog log;
    Cells expected;
    for (int i = 0; i < 200000; ++i) {
        expected.push_back("INSERT INTO T VALUES FROM ( \"x" + std::to_string(i % 1000) + "\" , " + std::to_string(i) +
                           " ) ;");
        log.append(expected.back());
    }
    EXPECT_EQ(linesOf(log), expected);
    for (size_t i = 0; i < expected.size(); i += 4999) ASSERT_EQ(log.at(i), expected[i]) << "line " << i;
    EXPECT_EQ(log.at(expected.size() - 1), expected.back());
}

}  // namespace
