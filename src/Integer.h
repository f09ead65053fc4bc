// Integer: the one reader of decimal integers written in a statement or a
// cell — a sign and digits, and their value within a range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dbms {

// Which signs may stand before the digits.
enum class Signs : uint8_t { minusOnly, plusOrMinus };

// A decimal integer as written: its sign and its digits, read in place
// from a text that must outlive it. A cheap value type.
struct IntegerText {
    bool negative = false;
    std::string_view digits;  // one or more decimal digits
    size_t length = 0;        // of the whole integer, its sign included
};

// Reads the integer at the start of `text`: a sign as `signs` allows,
// then one or more decimal digits, as many as follow; the rest of the text
// is not looked at. Nothing when no digit comes after the sign.
std::optional<IntegerText> readIntegerText(std::string_view text, Signs signs);

// The value of the integer when it lies within [least, most], however many
// digits it has ("0007" is 7, "-0" is 0). Precondition: least <= 0 <= most.
std::optional<int64_t> valueWithin(const IntegerText& integer, int64_t least, int64_t most);

// True when the integer is written as its value prints: no leading zero
// ("0" itself aside), no "+" and never "-0".
bool isCanonical(const IntegerText& integer);

// The value of a text that is an integer and nothing else: an optional "-"
// and one or more decimal digits within the signed 64-bit range ("007" is
// 7); nothing for any other text ("+5", "3.0", "1e3", "").
std::optional<int64_t> integerValue(std::string_view text);

}  // namespace dbms
