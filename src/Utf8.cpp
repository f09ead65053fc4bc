// Utf8: reading UTF-8 sequences.
#include "Utf8.h"

#include <cstdint>

namespace dbms {

size_t utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
    uint32_t point = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        point = (point << 6) | (next & 0x3F);
    }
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

std::string_view clipToBytes(std::string_view text, size_t most) {
    size_t end = 0;
    while (end < text.size()) {
        const size_t length = utf8SequenceLength(text.substr(end));
        const size_t step = length == 0 ? 1 : length;
        if (end + step > most) break;
        end += step;
    }
    return text.substr(0, end);
}

}  // namespace dbms
