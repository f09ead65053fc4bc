// Tokens: the tests of white space, the reading of a text's last word, and
// the quoted texts that hold white space.
#include "Tokens.h"

namespace dbms {

bool holdsWhiteSpace(std::string_view text) { return text.find_first_of(kWhiteSpace) != std::string_view::npos; }

bool isBlank(std::string_view text) { return text.find_first_not_of(kWhiteSpace) == std::string_view::npos; }

size_t lastWordStart(std::string_view text) {
    size_t start = text.size();
    while (start > 0 && !isWhiteSpace(text[start - 1])) --start;
    return start;
}

std::string_view lastWord(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && isWhiteSpace(text[end - 1])) --end;
    const size_t begin = lastWordStart(text.substr(0, end));
    return text.substr(begin, end - begin);
}

// Looks at the double quotes alone, found with memchr: one that begins a
// word may open a quoted text, one that ends a word may close it.
QuotedTexts scanQuotedTexts(std::string_view text) {
    QuotedTexts found;
    size_t openedAt = std::string_view::npos;
    size_t openedEnd = 0;
    for (size_t at = text.find('"'); at != std::string_view::npos; at = text.find('"', at + 1)) {
        const bool startsWord = at == 0 || isWhiteSpace(text[at - 1]);
        if (openedAt == std::string_view::npos) {
            if (!startsWord) continue;
            const size_t end = wordEndFrom(text, at);
            if (!isClosedQuote(text.substr(at, end - at))) {
                openedAt = at;
                openedEnd = end;
            }
            at = end - 1;
        } else if (at >= openedEnd && (at + 1 == text.size() || isWhiteSpace(text[at + 1]))) {
            openedAt = std::string_view::npos;
            found.spanWords = true;
        }
    }
    if (openedAt != std::string_view::npos) found.unclosed = text.substr(openedAt, openedEnd - openedAt);
    return found;
}

std::string_view unclosedQuote(std::string_view text) { return scanQuotedTexts(text).unclosed; }

template <>
void BasicTokenCursor<QuotedWords::quotedWhole>::settleQuoted() {
    while (pos < text.size() && isWhiteSpace(text[pos])) ++pos;
    wordEnd = wordEndFrom(text, pos);
    if (pos == text.size() || text[pos] != '"' || isClosedQuote(text.substr(pos, wordEnd - pos))) return;
    if (failedSearch != 0 && pos >= failedSearch - 1) return;
    for (size_t from = wordEnd; from < text.size();) {
        while (from < text.size() && isWhiteSpace(text[from])) ++from;
        const size_t end = wordEndFrom(text, from);
        if (end > from && text[end - 1] == '"') {
            wordEnd = end;
            return;
        }
        from = end;
    }
    failedSearch = pos + 1;
}

}  // namespace dbms
