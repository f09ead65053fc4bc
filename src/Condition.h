// Condition: the selection conditions — the equality selection of the
// engine, and the condition language of queries, UPDATE and DELETE:
// comparisons of columns, quoted texts and integers joined by AND and OR
// and negated by NOT — with the word reader that their parsers share, the
// query grammar's reserved words and the hints of its errors.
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
#include "ThreadPool.h"

namespace dbms {

// A table "TEMP" holding the rows of `table` whose cell in the first column
// named `columnName` equals `value` byte for byte, in the table's row order:
// the selection of Algebra's selectEqual, with its failure (a missing
// column) reported on standard output, or on `out`. Once `stop`
// is requested the result is partial, for the caller to discard.
Relation equality(std::string columnName, std::string value, Relation table);
Relation equality(std::string columnName, std::string value, Relation table, std::ostream& out,
                  const StopRequest* stop = nullptr, ThreadPool* pool = nullptr);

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
    // As nextIs and accept for a word of the query grammar, given in lower
    // case: the word in lower or in upper case.
    bool nextIsKeyword(std::string_view lowerCase) const;
    bool acceptKeyword(std::string_view lowerCase);
    // The word at an index, empty text past the last.
    const std::string& wordAt(size_t index) const;
    // The next word, consumed; empty text when none is left.
    const std::string& take();
    size_t position() const;

    // Takes the lone ";" that ends every statement when it is next and
    // nothing follows it; else false, after a failure: "expected " and
    // `what` at the word found, or at a word after the ";".
    bool expectEnd(const std::string& what);

    // Records the failure at the next word, unless one was recorded before;
    // always false, so that a parser can `return reader.fail(...)`.
    bool fail(const std::string& what, const std::string& hint = {});
    // Records the failure at the word at `index`, as fail() does. A hint,
    // when given, follows on the same line after "; "; without one, a word
    // of the grammar written in mixed case gets the hint of its spelling.
    bool failAt(const std::string& what, size_t index, const std::string& hint = {});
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

// True when `word` is the grammar word `lowerCase` in lower or upper case.
bool isKeyword(std::string_view word, std::string_view lowerCase);

// True for the words of the query language: the operator names, the
// joins, the aggregates, desc, and, or and not — each in lower or upper
// case — the comparison operators and the punctuation. They never name a
// table or column inside a query.
bool isQueryWord(std::string_view word);
// The comparison operators: == = != < > <= >=.
bool isComparatorWord(std::string_view word);
// The words that join comparisons: and, or (in either case), && and ||.
bool isJoiningWord(std::string_view word);
// The word of the grammar, in lower case, that `word` spells in another
// mix of cases (Select, sElect for select); empty text for any other word,
// a grammar word in lower or upper case included.
std::string_view grammarWordInMixedCase(std::string_view word);
// The hint for a word that is a grammar word in mixed case: "did you mean
// 'select' or 'SELECT'?"; empty text for any other word.
std::string caseHint(std::string_view word);
// The first of the names that is one edit (a byte put in, taken out or
// changed) from `word`, or equal to it but for the case of its letters;
// empty text when none is.
std::string nearName(std::string_view word, const std::vector<std::string>& names);

// The columns a condition or a list of columns is read against: their
// names and, for each, the catalogue tables it came from (more than one for
// the shared column of a natural join; none for a column the query made).
struct ColumnScope {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> tables;
};

// The column that `word` names: the first whose name is the word; else,
// for a word TABLE.COLUMN, the first named COLUMN that came from TABLE
// (the word is cut at each of its dots in turn, the first first).
std::optional<size_t> findColumn(const ColumnScope& scope, std::string_view word);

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

// A condition: a comparison, conditions of which all (AND) or any (OR)
// must hold, or one condition that must not (NOT). Copies as a value, with
// its parts.
struct Condition {
    enum class Kind : uint8_t { comparison, all, any, negation };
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

// Turns every bare word of the condition into the column it names among
// `columnNames` (the first of that name), or into text or a failure at the
// word as `bareWords` says. False after the failure. The scope's form also
// takes TABLE.COLUMN (findColumn); an unknown column's failure hints at a
// column one edit away or, for a word that may have been meant as a value,
// at the double quotes of a text.
bool resolveColumns(Condition& condition, const std::vector<std::string>& columnNames, BareWords bareWords,
                    WordReader& in);
bool resolveColumns(Condition& condition, const ColumnScope& scope, BareWords bareWords, WordReader& in);

// The hint for an unknown column: the column one edit away (for a word
// with a dot, also TABLE.COLUMN of the scope), a grammar word's spelling,
// or, when `mayBeValue`, the quotes a text value is written in; empty text
// when none fits.
std::string unknownColumnHint(std::string_view word, const ColumnScope& scope, bool mayBeValue);

// How two texts compare as conditions compare them: as integers when both
// may be and are integers (a cell may be; a quoted text is not), else as
// byte strings, bytes unsigned. -1, 0 or 1.
int compareTexts(std::string_view a, bool aMayBeInteger, std::string_view b, bool bMayBeInteger);
// Whether the comparison holds for that order.
bool holds(Comparator comparator, int order);

// Whether the resolved condition holds for one row whose column c is
// cellOf(c): a row of a table, or a pair of rows of two (a theta join).
template <typename CellOf>
bool holdsAt(const Condition& condition, const CellOf& cellOf) {
    switch (condition.kind) {
        case Condition::Kind::comparison: {
            const auto side = [&cellOf](const Operand& operand, bool& mayBeInteger) -> std::string_view {
                mayBeInteger = operand.kind != Operand::Kind::text && operand.kind != Operand::Kind::word;
                return operand.kind == Operand::Kind::column ? cellOf(operand.column) : std::string_view(operand.text);
            };
            bool leftInteger = false;
            bool rightInteger = false;
            const std::string_view a = side(condition.left, leftInteger);
            const std::string_view b = side(condition.right, rightInteger);
            return holds(condition.comparator, compareTexts(a, leftInteger, b, rightInteger));
        }
        case Condition::Kind::all:
            for (const Condition& part : condition.parts) {
                if (!holdsAt(part, cellOf)) return false;
            }
            return true;
        case Condition::Kind::any:
            for (const Condition& part : condition.parts) {
                if (holdsAt(part, cellOf)) return true;
            }
            return false;
        case Condition::Kind::negation:
            return !holdsAt(condition.parts.front(), cellOf);
    }
    return false;
}

// The indexes, ascending, of the rows of `table` for which the resolved
// condition holds. Two operands compare as integers when both are integers
// (a cell counts when its text is one), otherwise as byte strings. A column
// shorter than the first reads as empty text past its end. The rows are
// taken kRowsPerStopCheck at a time; once `stop` is requested, the list is
// partial, for the caller to discard. With a pool, chunks of rows are
// tested on its threads and their lists joined in order.
std::vector<RowIndex> rowsWhere(const Condition& condition, const Relation& table, const StopRequest* stop = nullptr,
                                ThreadPool* pool = nullptr);

}  // namespace dbms
