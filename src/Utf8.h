// Utf8: the one reader of UTF-8 sequences in cells and names, for the
// displays that measure text and the SQL dump that must write it well formed.
#pragma once

#include <cstddef>
#include <string_view>

namespace dbms {

// The length of the well-formed UTF-8 sequence that starts the text (1 for
// any ASCII byte, control bytes included), or 0 when the text is empty or
// starts with a byte that begins no well-formed sequence: a continuation
// byte, an overlong form, a surrogate, a value past U+10FFFF or a sequence
// cut short.
size_t utf8SequenceLength(std::string_view text);

// True when the whole text is well-formed UTF-8.
bool isWellFormedUtf8(std::string_view text);

// The number of characters in the text: each well-formed sequence counts
// one, and each byte that is part of none counts one.
size_t characterCount(std::string_view text);

// The columns the text takes on a terminal: a character of the East Asian
// wide and full-width ranges (CJK, Hangul, full-width forms, most emoji)
// takes two, a combining mark, a variation selector or a zero-width
// character none, every other character and every byte that is part of no
// well-formed sequence one.
size_t displayWidth(std::string_view text);

// The longest start of the text of at most `most` bytes that does not end
// inside a well-formed sequence.
std::string_view clipToBytes(std::string_view text, size_t most);

}  // namespace dbms
