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

std::string_view unclosedQuote(std::string_view text) {
    std::string_view open;
    for (TokenCursor in(text); !in.atEnd();) {
        const std::string_view word = in.take();
        if (open.empty()) {
            if (word.front() == '"' && !isClosedQuote(word)) open = word;
        } else if (word.back() == '"') {
            open = {};
        }
    }
    return open;
}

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
