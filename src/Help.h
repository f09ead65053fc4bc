// Help: HELP read from its words, and what it prints — the summary of the
// statements and of the query language, and the entry of each of their
// words.
#pragma once

#include <dbms/status.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace dbms {

// The summary: every statement, every operator of a query, conditions
// and aggregates, one short line each.
void printHelp(std::ostream& out);

// The entry of `word`: its syntax, what it does and an example. Words are
// compared without regard to ASCII case (HELP select and HELP SELECT alike).
// False, printing nothing, when no entry answers to the word.
bool printHelpOn(std::string_view word, std::ostream& out);

// The words that have an entry, as the summary spells them.
std::vector<std::string> helpWords();

// HELP given the words after its command word (`;` or `WORD ;`): prints the
// summary or the word's entry on `out` and is ok; else prints nothing and
// gives the query error: a word too many, or an unknown word with the hint
// that HELP ; lists them.
Status runHelp(const std::vector<std::string>& words, std::ostream& out);

}  // namespace dbms
