// Condition: the selection conditions — the equality selection of the
// engine, and the condition language of queries, UPDATE and DELETE:
// comparisons of columns, quoted texts and integers joined by AND and OR —
// with the word reader that their parsers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Relation.h"
#include "StopRequest.h"

namespace dbms {

// A table "TEMP" holding the rows of `table` whose cell in the first column
// named `columnName` equals `value` byte for byte, in the table's row order:
// the selection of Algebra's selectEqual, with its failure (a missing
// column) reported on standard output, or on `out`. Once `stop`
// is requested the result is partial, for the caller to discard.
Relation equality(std::string columnName, std::string value, Relation table);
Relation equality(std::string columnName, std::string value, Relation table, std::ostream& out,
                  const StopRequest* stop = nullptr);

// A text value without its enclosing double quotes, as INSERT INTO reads
// it: everything after the first character, up to the last double quote
// when there is a later one. Precondition: the token is not empty.
std::string_view unquoted(std::string_view token);

// Reads the words of a statement from the front, never past the last one,
// and keeps the first failure met with the word where it was met. Copies
// as a position into words it does not own: the words must outlive it.
class WordReader {
public:
    explicit WordReader(const std::vector<std::string>& words, size_t start = 0);

    bool atEnd() const;
    // The next word; empty text when none is left.
    const std::string& peek() const;
    bool nextIs(std::string_view word) const;
    // Takes the next word when it is `word`.
    bool accept(std::string_view word);
    // The next word, consumed; empty text when none is left.
    const std::string& take();
    size_t position() const;

    // Takes the lone ";" that ends every statement when it is next and
    // nothing follows it; else false, after a failure: "expected " and
    // `what` at the word found, or at a word after the ";".
    bool expectEnd(const std::string& what);

    // Records the failure at the next word, unless one was recorded before;
    // always false, so that a parser can `return reader.fail(...)`.
    bool fail(const std::string& what);
    // Records the failure at the word at `index`, as fail() does.
    bool failAt(const std::string& what, size_t index);
    bool failed() const;
    // "Query error: " with what was wrong and the word where it was found.
    std::string failureLine() const;

    // Guards the depth of the parsers' recursion: false (after a failure)
    // when `enter` would go deeper than a query may nest.
    bool enter();
    void leave();

private:
    const std::vector<std::string>* words;
    size_t pos;
    size_t depth = 0;
    std::string failure;
};

// Enters one level of a parser's recursion and leaves it when it goes out
// of scope; ok() is false (after a failure) when the level is too deep.
// Not copied: it stands for one level of one reader.
class NestingGuard {
public:
    explicit NestingGuard(WordReader& in) : in(in), entered(in.enter()) {}
    ~NestingGuard() { in.leave(); }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool ok() const { return entered; }

private:
    WordReader& in;
    bool entered;
};

// True for the words of the query language: the operator names, AND, OR,
// the comparison operators and the punctuation. They never name a table or
// column inside a query.
bool isQueryWord(std::string_view word);
// The comparison operators: == = != < > <= >=.
bool isComparatorWord(std::string_view word);
// The words that join comparisons: AND, OR, && and ||.
bool isJoiningWord(std::string_view word);

// One side of a comparison: a column of the table, a quoted text without
// its quotes, an integer, or — until resolved against the table — a bare
// word. Copies as a value.
struct Operand {
    enum class Kind : uint8_t { word, column, text, integer };
    Kind kind = Kind::word;
    std::string text;  // the word, the text, or the integer as written
    size_t column = 0;
    int64_t integer = 0;
    size_t position = 0;  // where the operand stands among the statement's words
};

enum class Comparator : uint8_t { equal, notEqual, less, greater, lessOrEqual, greaterOrEqual };

// A condition: a comparison, or conditions of which all (AND) or any (OR)
// must hold. Copies as a value, with its parts.
struct Condition {
    enum class Kind : uint8_t { comparison, all, any };
    Kind kind = Kind::comparison;
    Operand left;
    Comparator comparator = Comparator::equal;
    Operand right;
    std::vector<Condition> parts;
};

// Reads `condition` from the reader up to a word it cannot take; nothing
// (after a failure recorded in the reader) for a malformed condition.
std::optional<Condition> readCondition(WordReader& in);

// What a bare word that names no column of the table means.
enum class BareWords : uint8_t { unknownColumn, text };

// Turns every bare word of the condition into the first column of that
// name among `columnNames`, or into text or a failure at the word as
// `bareWords` says. False after the failure.
bool resolveColumns(Condition& condition, const std::vector<std::string>& columnNames, BareWords bareWords,
                    WordReader& in);

// The indexes, ascending, of the rows of `table` for which the resolved
// condition holds. Two operands compare as integers when both are integers
// (a cell counts when its text is one), otherwise as byte strings. A column
// shorter than the first reads as empty text past its end. The rows are
// taken kRowsPerStopCheck at a time; once `stop` is requested, the list is
// partial, for the caller to discard.
std::vector<RowIndex> rowsWhere(const Condition& condition, const Relation& table, const StopRequest* stop = nullptr);

}  // namespace dbms
