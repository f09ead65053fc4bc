// Integer: reading a decimal integer's sign and digits, and its value.
#include "Integer.h"

namespace dbms {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The most significant digits an integer in the signed 64-bit range has.
constexpr size_t kMostDigits = 19;

}  // namespace

std::optional<IntegerText> readIntegerText(std::string_view text, Signs signs) {
    IntegerText integer;
    size_t at = 0;
    if (!text.empty() && (text[0] == '-' || (text[0] == '+' && signs == Signs::plusOrMinus))) {
        integer.negative = text[0] == '-';
        at = 1;
    }
    const size_t first = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    if (at == first) return std::nullopt;
    integer.digits = text.substr(first, at - first);
    integer.length = at;
    return integer;
}

std::optional<int64_t> valueWithin(const IntegerText& integer, int64_t least, int64_t most) {
    // The largest magnitude the range allows on the integer's side of zero.
    const uint64_t limit = integer.negative ? static_cast<uint64_t>(-(least + 1)) + 1 : static_cast<uint64_t>(most);
    std::string_view digits = integer.digits;
    while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
    // Nineteen digits always fit in 64 unsigned bits; more never fit the range.
    if (digits.size() > kMostDigits) return std::nullopt;
    uint64_t magnitude = 0;
    for (const char c : digits) magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    if (magnitude > limit) return std::nullopt;
    if (!integer.negative) return static_cast<int64_t>(magnitude);
    // -(magnitude - 1) - 1 stays in range for a magnitude of 2^63.
    return magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1;
}

bool isCanonical(const IntegerText& integer) {
    const bool leadingZero = integer.digits.size() > 1 && integer.digits[0] == '0';
    const bool negativeZero = integer.negative && integer.digits == "0";
    return !leadingZero && !negativeZero && integer.length == integer.digits.size() + (integer.negative ? 1 : 0);
}

std::optional<int64_t> integerValue(std::string_view text) {
    // Most integers are written as their values print: read those directly.
    if (const std::optional<int64_t> value = canonicalIntegerValue(text)) return value;
    const std::optional<IntegerText> integer = readIntegerText(text, Signs::minusOnly);
    if (!integer || integer->length != text.size()) return std::nullopt;
    return valueWithin(*integer, INT64_MIN, INT64_MAX);
}

}  // namespace dbms
