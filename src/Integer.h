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

// The value of a text that is an integer written exactly as its value
// prints — an optional "-" and digits, no leading zero ("0" aside), never
// "-0", within the signed 64-bit range — so that two such texts are equal
// exactly when their values are; nothing for any other text.
[[gnu::always_inline]] inline std::optional<int64_t> canonicalIntegerValue(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    const size_t first = negative ? 1 : 0;
    const size_t digits = text.size() - first;
    if (digits == 0 || digits > 19 || (text[first] == '0' && (digits > 1 || negative))) return std::nullopt;
    uint64_t magnitude = 0;
    for (size_t i = first; i < text.size(); ++i) {
        const auto digit = static_cast<uint64_t>(static_cast<unsigned char>(text[i]) - '0');
        if (digit > 9) return std::nullopt;
        magnitude = magnitude * 10 + digit;  // nineteen digits fit 64 unsigned bits
    }
    if (magnitude > (negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX})) return std::nullopt;
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

}  // namespace dbms
