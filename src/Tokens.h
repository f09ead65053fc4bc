// Tokens: the one set of white space that separates the words of a
// statement line, and the one reader of those words, for statement entry,
// the tokeniser, completion and the terminal alike; with --evaluate a
// double-quoted text that holds white space is read as one word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace dbms {

// The white space between words: space, \t, \n, \v, \f and \r.
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
constexpr bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// True when the text holds a byte of white space.
bool holdsWhiteSpace(std::string_view text);
// True when the text is nothing but white space, or empty.
bool isBlank(std::string_view text);
// Where the last word of the text starts: after its last white space, or
// at 0; the text's size when it ends in white space.
size_t lastWordStart(std::string_view text);
// The last word of the text, white space after it left out; empty text
// when it has none.
std::string_view lastWord(std::string_view text);

// Where the word that starts at `from` ends: the first white space at or
// after it, or the end of the text. Eight bytes are tested at a time for
// one below '!', the only bytes that can be white space, and each such
// byte is then checked alone.
inline size_t wordEndFrom(std::string_view text, size_t from) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        for (uint64_t below = (word - kOnes * '!') & ~word & kHighBits; below != 0; below &= below - 1) {
            const size_t at = i + static_cast<size_t>(__builtin_ctzll(below)) / 8;
            if (isWhiteSpace(text[at])) return at;
        }
    }
    while (i < text.size() && !isWhiteSpace(text[i])) ++i;
    return i;
}

// How the words of a statement are read. `split`: every white space ends a
// word. `quotedWhole` (--evaluate): a word that begins with a double quote
// and does not end with one (a lone `"` included) runs on to the end of the
// next word that ends with a double quote, white space between kept as
// typed, so `"Turkey Sandwich"` is one word; with no such word after it, it
// is read as `split` reads it (see unclosedQuote).
enum class QuotedWords : uint8_t { split, quotedWhole };

// True when the word, read as its first, is a whole quoted text under
// quotedWhole: it begins with a double quote and ends with another one.
constexpr bool isClosedQuote(std::string_view word) {
    return word.size() >= 2 && word.front() == '"' && word.back() == '"';
}

// What quotedWhole makes of a text's quoted words, found in one pass.
struct QuotedTexts {
    // Some quoted text runs over more than one word: quotedWhole and split
    // read the text otherwise.
    bool spanWords = false;
    // The first word that opens a quoted text with no word after it to
    // close it; empty text when every one is closed.
    std::string_view unclosed;
};
QuotedTexts scanQuotedTexts(std::string_view text);

// scanQuotedTexts(text).unclosed.
std::string_view unclosedQuote(std::string_view text);

// Reads the white-space-separated words of a statement from the front, one
// at a time, straight from its text: no list of words is built, and no read
// goes past the end. The rule for quoted texts is a parameter, so that the
// plain reading costs nothing for the other. A cheap value type; a copy
// reads on independently.
template <QuotedWords kQuotes>
class BasicTokenCursor {
public:
    static constexpr QuotedWords kQuoteRule = kQuotes;

    explicit BasicTokenCursor(std::string_view text) : text(text) { settle(); }
    bool atEnd() const { return pos == text.size(); }
    // True when at least `count` words are left.
    bool hasAtLeast(size_t count) const {
        BasicTokenCursor ahead = *this;
        for (; count > 0; --count) {
            if (ahead.atEnd()) return false;
            ahead.skip();
        }
        return true;
    }
    bool nextIs(std::string_view word) const { return !atEnd() && peek() == word; }
    // True when the word `ahead` words after the next one is `word`.
    bool nextIs(std::string_view word, size_t ahead) const {
        BasicTokenCursor later = *this;
        for (; ahead > 0 && !later.atEnd(); --ahead) later.skip();
        return !later.atEnd() && later.peek() == word;
    }
    // The next word; empty text when none is left.
    std::string_view peek() const { return {text.data() + pos, wordEnd - pos}; }
    std::string_view take() {
        const std::string_view word = peek();
        skip();
        return word;
    }
    void skip() {
        // A word ends at white space or at the end of the text.
        pos = wordEnd < text.size() ? wordEnd + 1 : wordEnd;
        settle();
    }
    // The text from the next word on.
    std::string_view restText() const { return {text.data() + pos, text.size() - pos}; }

private:
    // Moves past white space to the next word and finds where it ends.
    void settle() {
        if constexpr (kQuotes == QuotedWords::quotedWhole) {
            settleQuoted();
        } else {
            while (pos < text.size() && isWhiteSpace(text[pos])) ++pos;
            wordEnd = wordEndFrom(text, pos);
        }
    }
    // settle for quotedWhole, out of line: a word that opens a quoted text
    // ends at the end of the next word that ends with a double quote, if
    // there is one. Once a search has found none, no later one is made: a
    // line of unclosed quotes reads in linear time.
    void settleQuoted();

    struct Nothing {};
    std::string_view text;
    size_t pos = 0;
    size_t wordEnd = 0;
    // quotedWhole: 0 until a search from the word at position P found no
    // closing word after it, then P + 1; no word after P looks again.
    [[no_unique_address]] std::conditional_t<kQuotes == QuotedWords::quotedWhole, size_t, Nothing> failedSearch{};
};

template <>
void BasicTokenCursor<QuotedWords::quotedWhole>::settleQuoted();

// Every word apart at white space, as statements are read without --evaluate.
using TokenCursor = BasicTokenCursor<QuotedWords::split>;
// A quoted text with white space one word, as --evaluate reads values.
using QuotedTokenCursor = BasicTokenCursor<QuotedWords::quotedWhole>;

}  // namespace dbms
