// Condition: the equality selection used by DBEngine::selection, which
// reports the failure of Algebra's selectEqual, and the condition language:
// its word reader, parser, column resolution and the column-by-column
// evaluation of a condition over a table.
#include "Condition.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include "Algebra.h"
#include "Integer.h"
#include "Keywords.h"
#include "RowSet.h"

namespace dbms {

// Passes no stop request, so this form cannot be interrupted. The arguments are taken by value and
// moved on.
Relation equality(std::string columnName, std::string value, Relation table) {
    return equality(std::move(columnName), std::move(value), std::move(table), std::cout);
}

Relation equality(std::string columnName, std::string value, Relation table, std::ostream& out, const StopRequest* stop,
                  ThreadPool* pool) {
    Relation result("TEMP");
    const Status status = selectEqual(columnName, value, std::move(table), &result, stop, pool);
    if (!status.ok()) out << status.message();
    return result;
}

std::string_view unquoted(std::string_view token) {
    // The result is a view into the token and lives no longer than its bytes. For "ab" with both
    // quotes the last quote is at 3, so 2 bytes follow the first: ab. With only the opening quote,
    // `last` is 0 and everything after it is kept. Bytes after a later last quote are dropped.
    const size_t last = token.rfind('"');
    return {token.data() + 1, last == 0 ? token.size() - 1 : last - 1};
}

// ------------------------------------------------------------ word reader

namespace {

// How deep parentheses and nested operators may go: enough for any query
// written by hand, and far within the stack.
constexpr size_t kMostNesting = 200;

}  // namespace

WordReader::WordReader(const std::vector<std::string>& words, size_t start) : words(&words), pos(start) {}

// The test is >= because `start` may already lie past the last word.
bool WordReader::atEnd() const { return pos >= words->size(); }

const std::string& WordReader::peek() const {
    // Static, so that the reference returned at the end stays valid after the call.
    static const std::string none;
    return atEnd() ? none : (*words)[pos];
}

// The end is tested first, so an empty `word` does not match past the last word.
bool WordReader::nextIs(std::string_view word) const { return !atEnd() && (*words)[pos] == word; }

// Leaves the position alone when the word differs, so a parser can try one alternative after
// another.
bool WordReader::accept(std::string_view word) {
    if (!nextIs(word)) return false;
    ++pos;
    return true;
}

namespace {

// True when `word` is `lowerCase` in lower or in upper case.
bool spells(std::string_view word, std::string_view lowerCase) {
    if (word.size() != lowerCase.size()) return false;
    if (word == lowerCase) return true;
    for (size_t i = 0; i < word.size(); ++i) {
        const char c = lowerCase[i];
        // Only a to z have an upper form here; any other byte of the grammar word must match as it
        // is. AND passes this loop, And fails at its second letter.
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        if (word[i] != upper) return false;
    }
    return true;
}

}  // namespace

bool isKeyword(std::string_view word, std::string_view lowerCase) { return spells(word, lowerCase); }

bool WordReader::nextIsKeyword(std::string_view lowerCase) const { return !atEnd() && spells(peek(), lowerCase); }

bool WordReader::acceptKeyword(std::string_view lowerCase) {
    if (!nextIsKeyword(lowerCase)) return false;
    ++pos;
    return true;
}

const std::string& WordReader::wordAt(size_t index) const {
    static const std::string none;
    return index < words->size() ? (*words)[index] : none;
}

const std::string& WordReader::take() {
    // The reference is into the word list, not the reader, so it still names the consumed word
    // after the position moves on.
    const std::string& word = peek();
    if (!atEnd()) ++pos;
    return word;
}

size_t WordReader::position() const { return pos; }

// A missing ";" leaves the position where it is, so the failure names the word found instead. For
// the words ; x the ";" is taken and the second failure points at x.
bool WordReader::expectEnd(const std::string& what) {
    if (!accept(";")) return fail("expected " + what);
    return atEnd() || fail("expected the end of the statement");
}

bool WordReader::fail(const std::string& what, const std::string& hint) { return failAt(what, pos, hint); }

bool WordReader::failAt(const std::string& what, size_t index, const std::string& hint) {
    // The first failure is kept: the innermost parser meets the bad word first, and a later, more
    // general message from a caller must not replace it.
    if (!failure.empty()) return false;
    failure = "Query error: " + what;
    failure += index < words->size() ? " at '" + (*words)[index] + "'" : std::string(" at the end");
    // A hint from the caller wins over the spelling hint. An index past the last word has no word
    // to examine, so only the given hint can follow there.
    const std::string shown = hint.empty() && index < words->size() ? caseHint((*words)[index]) : hint;
    if (!shown.empty()) failure += "; " + shown;
    return false;
}

bool WordReader::failed() const { return !failure.empty(); }

std::string WordReader::failureLine() const { return failure; }

bool WordReader::enter() {
    // The depth is raised even when the level is refused, because NestingGuard's destructor calls
    // leave() in both cases; the count stays balanced. Level 200 is accepted, level 201 fails.
    if (++depth > kMostNesting) return fail("query nested too deeply");
    return true;
}

void WordReader::leave() { --depth; }

namespace {

struct ComparatorWord {
    std::string_view word;
    Comparator comparator;
};

// The entries are matched as whole words, so "<" standing before "<=" takes nothing from it. The
// order of the table does not matter.
constexpr ComparatorWord kComparators[] = {
    {"==", Comparator::equal},          {"=", Comparator::equal},
    {"!=", Comparator::notEqual},       {"<", Comparator::less},
    {">", Comparator::greater},         {"<=", Comparator::lessOrEqual},
    {">=", Comparator::greaterOrEqual},
};

// The punctuation of the query language, its operators among it.
constexpr std::string_view kQueryPunctuation[] = {"(", ")", ",", ";", "+", "-", "*", "&", "/", "!", "->", kQueryArrow};

// Calls `each` with every word of the grammar, in lower case, until it
// gives true; true then.
template <typename Each>
bool anyGrammarWord(Each each) {
    for (const std::string_view word : kQueryOperators) {
        if (each(word)) return true;
    }
    for (const std::string_view word : kJoinWords) {
        if (each(word)) return true;
    }
    for (const std::string_view word : kAggregateWords) {
        if (each(word)) return true;
    }
    for (const std::string_view word : kConditionWords) {
        if (each(word)) return true;
    }
    return each(kDescending);
}

// Changes ASCII letters only and ignores the locale; bytes of other characters compare as they
// are.
char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowered(a[i]) != lowered(b[i])) return false;
    }
    return true;
}

// True when one byte put in, taken out or changed, or two neighbouring
// bytes swapped, makes `a` into `b`.
bool oneEditApart(std::string_view a, std::string_view b) {
    // From here on `a` is the shorter one, so putting in and taking out are one case and the
    // subtraction below cannot wrap.
    if (a.size() > b.size()) std::swap(a, b);
    if (b.size() - a.size() > 1) return false;
    // Counts the leading bytes that both share; what differs starts at this index.
    size_t front = 0;
    while (front < a.size() && a[front] == b[front]) ++front;
    // All of `a` matched: equal sizes mean the same word, which is no edit, while nam and name
    // differ by the one byte at the end.
    if (front == a.size()) return a.size() != b.size();
    // Skips the extra byte of `b`. For nme and name `front` is 1, and me equals me.
    if (a.size() != b.size()) return a.substr(front) == b.substr(front + 1);
    // Equal sizes: a byte changed, or this one and the next swapped.
    if (a.substr(front + 1) == b.substr(front + 1)) return true;
    // For naem and name `front` is 2: e and m stand crossed and nothing follows, so this is a
    // swap. The size test comes first so that the next byte exists in both.
    return front + 1 < a.size() && a[front] == b[front + 1] && a[front + 1] == b[front] &&
           a.substr(front + 2) == b.substr(front + 2);
}

}  // namespace

bool isComparatorWord(std::string_view word) {
    for (const ComparatorWord& entry : kComparators) {
        if (word == entry.word) return true;
    }
    return false;
}

bool isJoiningWord(std::string_view word) {
    return spells(word, "and") || spells(word, "or") || word == "&&" || word == "||";
}

// A grammar word in mixed case, such as Select, is not reserved, so it can still name a column. It
// only earns a hint once a failure is reported.
bool isQueryWord(std::string_view word) {
    if (isComparatorWord(word) || isJoiningWord(word)) return true;
    if (anyGrammarWord([word](std::string_view reserved) { return spells(word, reserved); })) return true;
    for (const std::string_view reserved : kQueryPunctuation) {
        if (word == reserved) return true;
    }
    return false;
}

std::string_view grammarWordInMixedCase(std::string_view word) {
    std::string_view found;
    // The result travels through `found`; returning true merely ends the search. For sElect the
    // letters match select but neither accepted spelling does, so `found` becomes select.
    anyGrammarWord([&](std::string_view reserved) {
        if (!equalIgnoringCase(word, reserved) || spells(word, reserved)) return false;
        found = reserved;
        return true;
    });
    return found;
}

std::string caseHint(std::string_view word) {
    const std::string_view grammar = grammarWordInMixedCase(word);
    if (grammar.empty()) return {};
    std::string upper(grammar);
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return "did you mean '" + std::string(grammar) + "' or '" + upper + "'?";
}

std::string nearName(std::string_view word, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        // One edit turns any short name into another: the longer of the
        // two has at least three bytes.
        const bool near = std::max(name.size(), word.size()) >= 3 && oneEditApart(word, name);
        // The first fitting name wins, even if a later one is closer. The word itself is passed
        // over, and a difference of case alone counts at any length: A finds a, but a does not
        // find b.
        if (name != word && (near || equalIgnoringCase(word, name))) return name;
    }
    return {};
}

std::optional<size_t> findColumn(const ColumnScope& scope, std::string_view word) {
    for (size_t c = 0; c < scope.names.size(); ++c) {
        // Whole names are tried before any cut, so a column whose own name holds a dot wins over a
        // TABLE.COLUMN reading of the same word.
        if (scope.names[c] == word) return c;
    }
    // For a.b.c the first cut gives table a and column b.c, the second table a.b and column c.
    for (size_t dot = word.find('.'); dot != std::string_view::npos; dot = word.find('.', dot + 1)) {
        const std::string_view table = word.substr(0, dot);
        const std::string_view column = word.substr(dot + 1);
        for (size_t c = 0; c < scope.names.size(); ++c) {
            // `tables` may be shorter than `names`: the overload of resolveColumns for plain names
            // leaves it empty, and then no qualified word matches.
            if (scope.names[c] != column || c >= scope.tables.size()) continue;
            const std::vector<std::string>& from = scope.tables[c];
            if (std::find(from.begin(), from.end(), table) != from.end()) return c;
        }
    }
    return std::nullopt;
}

// ----------------------------------------------------------------- parser

namespace {

std::optional<Operand> readOperand(WordReader& in) {
    const std::string& word = in.peek();
    Operand operand;
    // Kept because columns are resolved after parsing, when the reader has moved on; a failure can
    // then still point at this word.
    operand.position = in.position();
    if (word.starts_with('"')) {
        operand.kind = Operand::Kind::text;
        operand.text = unquoted(word);
    } else if (in.atEnd() || isQueryWord(word)) {
        in.fail("expected a column, a quoted text or an integer");
        return std::nullopt;
    } else if (const std::optional<int64_t> value = integerValue(word)) {
        // Integers are recognised before bare words, so a bare 12 is the number even if a column
        // has that name. The written form is kept too, for comparing bytes with a cell that is no
        // integer.
        operand.kind = Operand::Kind::integer;
        operand.integer = *value;
        operand.text = word;
    } else {
        operand.text = word;
    }
    in.take();
    return operand;
}

std::optional<Comparator> readComparator(WordReader& in) {
    for (const ComparatorWord& entry : kComparators) {
        if (in.accept(entry.word)) return entry.comparator;
    }
    in.fail("expected a comparison operator");
    return std::nullopt;
}

std::optional<Condition> readComparison(WordReader& in) {
    // NOT takes just the next comparison or parenthesis, because it recurses here and not into
    // readCondition: not a = 1 and b = 2 negates only a = 1.
    if (in.acceptKeyword("not") || in.accept("!")) {
        // A run of NOTs recurses without passing readJoined, so it needs its own guard against
        // exhausting the stack.
        const NestingGuard nesting(in);
        if (!nesting.ok()) return std::nullopt;
        std::optional<Condition> negated = readComparison(in);
        if (!negated) return std::nullopt;
        Condition negation;
        negation.kind = Condition::Kind::negation;
        negation.parts.push_back(std::move(*negated));
        return negation;
    }
    if (in.accept("(")) {
        // No guard is needed here: readCondition enters one level for OR and one for AND. Starting
        // from depth 0, 99 nested parentheses reach level 200 and the next one is refused.
        std::optional<Condition> inner = readCondition(in);
        // When `inner` is empty the failure is already recorded, so it is simply passed on.
        if (inner && !in.accept(")")) {
            in.fail("expected \")\"");
            return std::nullopt;
        }
        return inner;
    }
    Condition comparison;
    std::optional<Operand> left = readOperand(in);
    if (!left) return std::nullopt;
    const std::optional<Comparator> comparator = readComparator(in);
    if (!comparator) return std::nullopt;
    std::optional<Operand> right = readOperand(in);
    if (!right) return std::nullopt;
    comparison.left = std::move(*left);
    comparison.comparator = *comparator;
    comparison.right = std::move(*right);
    return comparison;
}

// Parts joined by either of the two words; one part stands for itself.
template <typename ReadPart>
std::optional<Condition> readJoined(WordReader& in, Condition::Kind kind, std::string_view symbol,
                                    std::string_view word, ReadPart readPart) {
    const NestingGuard nesting(in);
    if (!nesting.ok()) return std::nullopt;
    Condition joined;
    joined.kind = kind;
    do {
        std::optional<Condition> part = readPart(in);
        // Also reached after a dangling joining word, as in a = 1 or: once the word is taken,
        // another part must follow.
        if (!part) return std::nullopt;
        joined.parts.push_back(std::move(*part));
    } while (in.accept(symbol) || in.acceptKeyword(word));
    // Unwrapping keeps a lone comparison from being buried in an OR of an AND, which would cost
    // extra passes in evaluation.
    if (joined.parts.size() == 1) return std::move(joined.parts.front());
    return joined;
}

// The parts of a conjunction are comparisons and the parts of readCondition are conjunctions, so
// AND binds tighter: a = 1 and b = 2 or c = 3 becomes any(all(a, b), c).
std::optional<Condition> readConjunction(WordReader& in) {
    return readJoined(in, Condition::Kind::all, "&&", "and", readComparison);
}

}  // namespace

// Stops at the first word that does not continue the condition and leaves it unread; the caller
// must check what follows.
std::optional<Condition> readCondition(WordReader& in) {
    return readJoined(in, Condition::Kind::any, "||", "or", readConjunction);
}

namespace {

// A bare word becomes the column it names, when it names one.
void findOperandColumn(Operand& operand, const ColumnScope& scope) {
    // Quoted texts and integers are left alone, so a quoted text never turns into a column of the
    // same name.
    if (operand.kind != Operand::Kind::word) return;
    if (const std::optional<size_t> column = findColumn(scope, operand.text)) {
        operand.kind = Operand::Kind::column;
        operand.column = *column;
    }
}

// A bare word that names no column: text, or a failure at it. A value was
// likely meant when the other side of the comparison is a column.
bool resolveBareWord(Operand& operand, const Operand& other, const ColumnScope& scope, BareWords bareWords,
                     WordReader& in) {
    if (operand.kind != Operand::Kind::word) return true;
    if (bareWords == BareWords::unknownColumn) {
        const bool mayBeValue = other.kind == Operand::Kind::column;
        return in.failAt("unknown column", operand.position, unknownColumnHint(operand.text, scope, mayBeValue));
    }
    // From here the word compares as bytes only. No number is lost, since readOperand has already
    // set integers apart.
    operand.kind = Operand::Kind::text;
    return true;
}

}  // namespace

std::string unknownColumnHint(std::string_view word, const ColumnScope& scope, bool mayBeValue) {
    std::string near = nearName(word, scope.names);
    // Plain column names are tried first; the qualified ones are built only for a word with a dot.
    // With a table people and a column name, people.nme is one edit from people.name.
    if (near.empty() && word.find('.') != std::string_view::npos) {
        std::vector<std::string> qualified;
        for (size_t c = 0; c < scope.names.size() && c < scope.tables.size(); ++c) {
            for (const std::string& table : scope.tables[c]) qualified.push_back(table + "." + scope.names[c]);
        }
        near = nearName(word, qualified);
    }
    if (!near.empty()) return "did you mean '" + near + "'?";
    std::string grammar = caseHint(word);
    if (!grammar.empty()) return grammar;
    // This hint would fit any word, so it comes last, where it cannot hide a more precise one.
    if (!mayBeValue) return {};
    return "a text value is written in double quotes: \"" + std::string(word) + "\"";
}

bool resolveColumns(Condition& condition, const ColumnScope& scope, BareWords bareWords, WordReader& in) {
    if (condition.kind == Condition::Kind::comparison) {
        // Both sides are looked up before either is judged, because the hint for one depends on
        // whether the other is a column. In Ann = name, the left word gets the quotes hint only
        // since the right one is already resolved.
        findOperandColumn(condition.left, scope);
        findOperandColumn(condition.right, scope);
        return resolveBareWord(condition.left, condition.right, scope, bareWords, in) &&
               resolveBareWord(condition.right, condition.left, scope, bareWords, in);
    }
    for (Condition& part : condition.parts) {
        // Stops at the first failure. Parts before it are already changed, so the condition is not
        // fit for evaluation after false.
        if (!resolveColumns(part, scope, bareWords, in)) return false;
    }
    return true;
}

bool resolveColumns(Condition& condition, const std::vector<std::string>& columnNames, BareWords bareWords,
                    WordReader& in) {
    ColumnScope scope;
    scope.names = columnNames;
    return resolveColumns(condition, scope, bareWords, in);
}

// ------------------------------------------------------------- evaluation

namespace {

using Flags = std::vector<uint8_t>;

// One side of a comparison as read at each row: the cells of a column, or
// a constant text with its integer value when it has one.
struct Side {
    const CellStore* cells = nullptr;
    // The column's integers, when it is of type INTEGER and each of its
    // cells is written as its value prints.
    const std::vector<int64_t>* integers = nullptr;
    // The same for the base of a column that is a repetition.
    const std::vector<int64_t>* baseIntegers = nullptr;
    std::string_view constant;
    std::optional<int64_t> constantInteger;
    bool mayBeInteger = false;

    // The texts of the rows first .. first + count - 1; a missing cell
    // reads as empty text.
    void readTexts(size_t first, size_t count, std::string_view* texts) const {
        if (cells == nullptr) {
            std::fill(texts, texts + count, constant);
            return;
        }
        const size_t present = std::min(cells->size(), first + count);
        size_t k = 0;
        if (first < present) cells->forEach(first, present, [&](std::string_view cell) { texts[k++] = cell; });
        std::fill(texts + k, texts + count, std::string_view());
    }
    // The integers of the rows first .. first + count - 1, when each is
    // known without reading text: a constant integer, or a column whose
    // cells (for a repetition, its base's) are all canonical integers.
    bool readIntegers(size_t first, size_t count, int64_t* values) const {
        if (cells == nullptr) {
            if (!constantInteger) return false;
            std::fill(values, values + count, *constantInteger);
            return true;
        }
        if (first + count > cells->size()) return false;
        if (integers != nullptr) {
            std::copy_n(integers->begin() + static_cast<std::ptrdiff_t>(first), count, values);
            return true;
        }
        if (baseIntegers == nullptr) return false;
        size_t k = 0;
        cells->forEachBaseRow(first, first + count, [&](size_t at) { values[k++] = (*baseIntegers)[at]; });
        return true;
    }
    std::optional<int64_t> integerAt(size_t row, std::string_view text) const {
        if (cells == nullptr) return constantInteger;
        if (integers != nullptr && row < integers->size()) return (*integers)[row];
        return integerValue(text);
    }
};

Side sideOf(const Operand& operand, const Relation& table) {
    Side side;
    switch (operand.kind) {
        case Operand::Kind::column: {
            const Attribute& column = table.columns()[operand.column];
            side.cells = &column.cells();
            if (column.holdsIntegers()) {
                const CellStore* base = column.cells().repeatedBase();
                side.integers = column.cells().canonicalIntegers();
                side.baseIntegers = base != nullptr ? base->canonicalIntegers() : nullptr;
            }
            side.mayBeInteger = true;
            break;
        }
        case Operand::Kind::integer:
            side.constant = operand.text;
            side.constantInteger = operand.integer;
            side.mayBeInteger = true;
            break;
        case Operand::Kind::text:
        case Operand::Kind::word:
            side.constant = operand.text;
            break;
    }
    return side;
}

}  // namespace

// Only the sign of `order` matters, so one three-way comparison serves all six operators.
bool holds(Comparator comparator, int order) {
    switch (comparator) {
        case Comparator::equal:
            return order == 0;
        case Comparator::notEqual:
            return order != 0;
        case Comparator::less:
            return order < 0;
        case Comparator::greater:
            return order > 0;
        case Comparator::lessOrEqual:
            return order <= 0;
        case Comparator::greaterOrEqual:
            return order >= 0;
    }
    return false;
}

namespace {

// Byte strings compare with their bytes unsigned, as string_view does.
int orderOf(std::string_view a, std::string_view b) {
    const int order = a.compare(b);
    // compare() promises only a sign, so it is reduced to -1, 0 or 1.
    return (order > 0) - (order < 0);
}

// Two comparisons instead of a subtraction, which could overflow for values far apart.
int orderOf(int64_t a, int64_t b) { return (a > b) - (a < b); }

}  // namespace

int compareTexts(std::string_view a, bool aMayBeInteger, std::string_view b, bool bMayBeInteger) {
    if (aMayBeInteger && bMayBeInteger) {
        const std::optional<int64_t> x = integerValue(a);
        // `b` is parsed only when `a` is an integer, so a value in `y` means that both are. Then
        // 10 against 9 gives 1; if either side is a quoted text, the bytes decide and the result
        // is -1.
        const std::optional<int64_t> y = x ? integerValue(b) : std::nullopt;
        if (y) return orderOf(*x, *y);
    }
    return orderOf(a, b);
}

namespace {

// The flags of the rows first .. first + count - 1 of the two sides, the
// first one at 0.
Flags compareSides(const Side& left, const Side& right, Comparator comparator, size_t first, size_t count) {
    const bool integers = left.mayBeInteger && right.mayBeInteger;
    const bool equality = comparator == Comparator::equal || comparator == Comparator::notEqual;
    Flags flags(count);
    // A piece at a time, each side's texts read in order into a small list.
    constexpr size_t kPiece = 512;
    std::array<std::string_view, kPiece> a;
    std::array<std::string_view, kPiece> b;
    std::array<int64_t, kPiece> x;
    std::array<int64_t, kPiece> y;
    for (size_t done = 0; done < count; done += kPiece) {
        const size_t n = std::min(kPiece, count - done);
        if (integers && left.readIntegers(first + done, n, x.data()) && right.readIntegers(first + done, n, y.data())) {
            for (size_t i = 0; i < n; ++i) flags[done + i] = holds(comparator, orderOf(x[i], y[i])) ? 1 : 0;
            continue;
        }
        left.readTexts(first + done, n, a.data());
        right.readTexts(first + done, n, b.data());
        for (size_t i = 0; i < n; ++i) {
            const size_t row = first + done + i;
            const std::optional<int64_t> p = integers ? left.integerAt(row, a[i]) : std::nullopt;
            const std::optional<int64_t> q = p ? right.integerAt(row, b[i]) : std::nullopt;
            const int order = q ? orderOf(*p, *q) : equality ? (sameText(a[i], b[i]) ? 0 : 1) : orderOf(a[i], b[i]);
            flags[done + i] = holds(comparator, order) ? 1 : 0;
        }
    }
    return flags;
}

// A column of a cross product repeats the cells of a smaller one: compared
// with a constant, each of its cells gives what the base cell it repeats
// gives, so the comparison is made once per base cell. Nothing for any
// other comparison.
std::optional<Flags> compareRepeated(const Side& column, const Side& constant, bool columnLeft, Comparator comparator,
                                     size_t first, size_t count) {
    const CellStore* base = column.cells != nullptr ? column.cells->repeatedBase() : nullptr;
    if (base == nullptr || constant.cells != nullptr || first + count > column.cells->size()) return std::nullopt;
    Side baseSide = column;
    baseSide.cells = base;
    baseSide.integers = column.baseIntegers;
    baseSide.baseIntegers = nullptr;
    const Flags baseFlags = columnLeft ? compareSides(baseSide, constant, comparator, 0, base->size())
                                       : compareSides(constant, baseSide, comparator, 0, base->size());
    // The flags laid out a run at a time: a base cell's flag over the run
    // of its repeats, or the base's flags in turn where each cell repeats
    // once.
    Flags flags(count);
    const size_t stride = column.cells->repeatedStride();
    const size_t baseCells = base->size();
    for (size_t i = 0; i < count;) {
        const size_t row = first + i;
        const size_t at = (row / stride) % baseCells;
        if (stride == 1) {
            const size_t run = std::min(count - i, baseCells - at);
            std::copy_n(baseFlags.begin() + static_cast<std::ptrdiff_t>(at), run,
                        flags.begin() + static_cast<std::ptrdiff_t>(i));
            i += run;
        } else {
            const size_t run = std::min(count - i, stride - row % stride);
            std::fill_n(flags.begin() + static_cast<std::ptrdiff_t>(i), run, baseFlags[at]);
            i += run;
        }
    }
    return flags;
}

Flags compareRows(const Condition& comparison, const Relation& table, size_t first, size_t count) {
    const Side left = sideOf(comparison.left, table);
    const Side right = sideOf(comparison.right, table);
    if (std::optional<Flags> flags = compareRepeated(left, right, true, comparison.comparator, first, count)) {
        return std::move(*flags);
    }
    if (std::optional<Flags> flags = compareRepeated(right, left, false, comparison.comparator, first, count)) {
        return std::move(*flags);
    }
    return compareSides(left, right, comparison.comparator, first, count);
}

// As compareRows, for any condition; a condition of many parts looks at
// the stop request between them.
Flags evaluate(const Condition& condition, const Relation& table, size_t first, size_t count, const StopRequest* stop) {
    if (condition.kind == Condition::Kind::comparison) return compareRows(condition, table, first, count);
    if (condition.kind == Condition::Kind::negation) {
        Flags flags = evaluate(condition.parts.front(), table, first, count, stop);
        for (uint8_t& flag : flags) flag ^= 1;
        return flags;
    }
    const bool all = condition.kind == Condition::Kind::all;
    Flags flags(count, all ? 1 : 0);
    // Once no row's outcome can change (no row holds for a conjunction,
    // every row for a disjunction), the later parts are not looked at.
    const uint8_t settled = all ? 0 : 1;
    for (const Condition& part : condition.parts) {
        if (stopRequested(stop)) break;
        const Flags partFlags = evaluate(part, table, first, count, stop);
        for (size_t i = 0; i < count; ++i) flags[i] = all ? (flags[i] & partFlags[i]) : (flags[i] | partFlags[i]);
        if (std::all_of(flags.begin(), flags.end(), [settled](uint8_t flag) { return flag == settled; })) break;
    }
    return flags;
}

}  // namespace

namespace {

// The rows first .. last - 1 for which the condition holds, ascending.
std::vector<RowIndex> rowsWhereWithin(const Condition& condition, const Relation& table, size_t first, size_t last,
                                      const StopRequest* stop) {
    std::vector<RowIndex> matching;
    // A block at a time: the flags stay small, and a stop is seen between blocks.
    for (size_t block = first; block < last && !stopRequested(stop); block += kRowsPerStopCheck) {
        const size_t count = std::min(kRowsPerStopCheck, last - block);
        const Flags flags = evaluate(condition, table, block, count, stop);
        for (size_t i = 0; i < count; ++i) {
            // Eight rows none of which holds are passed over at once.
            uint64_t eight = 0;
            if (i + 8 <= count && (std::memcpy(&eight, flags.data() + i, 8), eight == 0)) {
                i += 7;
                continue;
            }
            if (flags[i] != 0) matching.push_back(static_cast<RowIndex>(block + i));
        }
    }
    return matching;
}

}  // namespace

std::vector<RowIndex> rowsWhere(const Condition& condition, const Relation& table, const StopRequest* stop,
                                ThreadPool* pool) {
    const size_t rows = table.tupleCount();
    std::vector<std::vector<RowIndex>> parts(chunkCount(pool, rows));
    forChunks(pool, rows, stop, [&](Chunk chunk, const StopRequest* chunkStop) {
        parts[chunk.index] = rowsWhereWithin(condition, table, chunk.first, chunk.last, chunkStop);
    });
    return concatenated(std::move(parts));
}

}  // namespace dbms
