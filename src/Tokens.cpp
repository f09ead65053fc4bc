// Tokens: the tests of white space and the reading of a text's last word.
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

}  // namespace dbms
