// Tests of the UTF-8 reader: which sequences are well formed, how many
// characters a text has, and where a text may be cut.
#include <dbms/Utf8.h>
#include <gtest/gtest.h>

#include <string>

namespace dbms {
namespace {

TEST(Utf8, SequenceLengthOfWellFormedAndBrokenStarts) {
    const struct {
        std::string text;
        size_t length;
    } cases[] = {
        {"a", 1},
        {"\x01", 1},
        {"\x7f", 1},
        {"\xc2\x80", 2},
        {"\xc3\xa9x", 2},
        {"\xe2\x82\xac", 3},
        {"\xf0\x9f\x90\x95", 4},
        {"\xf4\x8f\xbf\xbf", 4},
        {"", 0},
        {"\x80", 0},
        {"\xc3", 0},
        {"\xc3(", 0},
        {"\xc0\xa9", 0},
        {"\xe0\x80\x80", 0},
        {"\xed\xa0\x80", 0},
        {"\xf4\x90\x80\x80", 0},
        {"\xf8\x88\x80\x80\x80", 0},
        {"\xff", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8SequenceLength(c.text), c.length) << ::testing::PrintToString(c.text);
}

TEST(Utf8, WholeTextsCharactersAndCuts) {
    EXPECT_TRUE(isWellFormedUtf8(""));
    EXPECT_TRUE(isWellFormedUtf8("caf\xc3\xa9 \xf0\x9f\x90\x95\x01"));
    EXPECT_FALSE(isWellFormedUtf8("caf\xe9"));
    EXPECT_FALSE(isWellFormedUtf8("ok\xc3"));
    // A byte of no well-formed sequence counts as one character.
    EXPECT_EQ(characterCount("caf\xc3\xa9"), 4U);
    EXPECT_EQ(characterCount("\xff\xc3("), 3U);
    EXPECT_EQ(characterCount(""), 0U);
    EXPECT_EQ(clipToBytes("caf\xc3\xa9", 4), "caf");
    EXPECT_EQ(clipToBytes("caf\xc3\xa9", 5), "caf\xc3\xa9");
    EXPECT_EQ(clipToBytes("caf\xc3\xa9", 99), "caf\xc3\xa9");
    EXPECT_EQ(clipToBytes("\xff\xff", 1), "\xff");
    EXPECT_EQ(clipToBytes("abc", 0), "");
}

// The terminal columns a text takes, by the kind of its characters.
TEST(Utf8, DisplayWidthCountsWideCharactersTwiceAndMarksNone) {
    const struct {
        const char* name;
        std::string_view text;
        size_t width;
    } cases[] = {
        {"Ascii", "Pizza", 5},
        {"LatinWithAPrecomposedAccent", "caf\xc3\xa9", 4},
        {"LatinWithACombiningAccent", "cafe\xcc\x81", 4},
        {"Chinese", "\xe5\x8c\x97\xe4\xba\xac", 4},
        {"Hangul", "\xed\x95\x9c", 2},
        {"FullWidthLetter", "\xef\xbc\xa1", 2},
        {"Emoji", "\xf0\x9f\x90\x95", 2},
        {"ZeroWidthSpaceAndVariationSelector", "a\xe2\x80\x8b\xef\xb8\x8f", 1},
        {"BrokenBytes", "\xff\xc3(", 3},
        {"Empty", "", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(displayWidth(c.text), c.width) << c.name;
}

}  // namespace
}  // namespace dbms
