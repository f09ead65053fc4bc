// Utf8: reading UTF-8 sequences.
#include "Utf8.h"

#include <cstdint>
#include <iterator>

namespace dbms {

// Walks text one sequence at a time: a caller asks for the length at the current byte, steps over
// that many bytes and deals with a length of 0 itself. The well-formed test stops at such a byte,
// while counting, measuring and clipping take it as a unit of one byte and go on, so that their
// loops cannot stall on it. Measuring also decodes the code point and looks it up in two range
// tables. No state is kept between calls.
size_t utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
    // The lead byte of a sequence of 2, 3 or 4 bytes holds 5, 4 or 3 bits of the value, which the
    // shift leaves: 0x7F >> 3 is 0x0F. The bytes E2 82 AC give 0x2, then 0x82, then 0x20AC.
    uint32_t point = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        point = (point << 6) | (next & 0x3F);
    }
    // Indexed by length: a value below its entry would fit a shorter sequence. C1 BF decodes to
    // 0x7F, under 0x80, and so is refused.
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    return point >= kLeast[length] && point <= 0x10FFFF && !surrogate ? length : 0;
}

bool isWellFormedUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        // ASCII runs are the common case: no call per byte for them.
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const size_t length = utf8SequenceLength(text.substr(at));
        if (length == 0) return false;
        at += length;
    }
    return true;
}

size_t characterCount(std::string_view text) {
    size_t count = 0;
    for (size_t at = 0; at < text.size(); ++count) {
        const size_t length = static_cast<unsigned char>(text[at]) < 0x80 ? 1 : utf8SequenceLength(text.substr(at));
        at += length == 0 ? 1 : length;
    }
    return count;
}

namespace {

// The code point of a well-formed sequence of `length` bytes.
char32_t codePointOf(std::string_view sequence, size_t length) {
    const auto byte = [&sequence](size_t i) { return static_cast<unsigned char>(sequence[i]); };
    if (length == 1) return byte(0);
    constexpr unsigned char kLeadBits[] = {0, 0, 0x1f, 0x0f, 0x07};
    char32_t point = byte(0) & kLeadBits[length];
    for (size_t i = 1; i < length; ++i) point = (point << 6) | (byte(i) & 0x3f);
    return point;
}

struct Range {
    char32_t first;
    char32_t last;
};

bool within(char32_t point, const Range* begin, const Range* end) {
    for (const Range* range = begin; range != end; ++range) {
        if (point >= range->first && point <= range->last) return true;
    }
    return false;
}

constexpr Range kZeroWidth[] = {
    {0x0300, 0x036f}, {0x0483, 0x0489}, {0x0591, 0x05bd},   {0x0610, 0x061a}, {0x064b, 0x065f},
    {0x1ab0, 0x1aff}, {0x1dc0, 0x1dff}, {0x200b, 0x200f},   {0x20d0, 0x20ff}, {0xfe00, 0xfe0f},
    {0xfe20, 0xfe2f}, {0xfeff, 0xfeff}, {0xe0100, 0xe01ef},
};

constexpr Range kWide[] = {
    {0x1100, 0x115f}, {0x2e80, 0x303e},   {0x3041, 0x33ff},   {0x3400, 0x4dbf},   {0x4e00, 0x9fff},
    {0xa000, 0xa4cf}, {0xac00, 0xd7a3},   {0xf900, 0xfaff},   {0xfe30, 0xfe4f},   {0xff00, 0xff60},
    {0xffe0, 0xffe6}, {0x1f300, 0x1f64f}, {0x1f900, 0x1f9ff}, {0x20000, 0x2fffd}, {0x30000, 0x3fffd},
};

}  // namespace

size_t displayWidth(std::string_view text) {
    size_t width = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t length = static_cast<unsigned char>(text[at]) < 0x80 ? 1 : utf8SequenceLength(text.substr(at));
        if (length == 0) {
            ++width;
            ++at;
            continue;
        }
        // The length is not 0 here, which codePointOf needs: it reads that many bytes without a
        // check of its own.
        const char32_t point = codePointOf(text.substr(at), length);
        if (within(point, std::begin(kWide), std::end(kWide))) {
            width += 2;
        } else if (!within(point, std::begin(kZeroWidth), std::end(kZeroWidth))) {
            ++width;
        }
        at += length;
    }
    return width;
}

std::string_view clipToBytes(std::string_view text, size_t most) {
    size_t end = 0;
    while (end < text.size()) {
        const size_t length = utf8SequenceLength(text.substr(end));
        const size_t step = length == 0 ? 1 : length;
        // Stops before the sequence that would pass the limit: with `most` 3, an `a` followed by a
        // three-byte character gives `a` alone, as 1 + 3 is over 3.
        if (end + step > most) break;
        end += step;
    }
    return text.substr(0, end);
}

}  // namespace dbms
