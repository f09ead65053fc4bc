// Keywords: the statement language's command words, written once for the
// dispatcher, the save-file filter and completion.
#pragma once

#include <string_view>

namespace dbms {

// The nine command words, in the order the dispatcher tries them.
inline constexpr std::string_view kStatementKeywords[] = {
    "INSERT", "CREATE", "DELETE", "UPDATE", "SHOW", "EXIT", "OPEN", "SAVE", "CLOSE",
};

// The command words whose lines a selected save leaves out: they ask for
// output or replay, or are the SAVE itself, so replaying them would redo no
// work. A line is left out when it merely begins with one of them.
inline constexpr std::string_view kLeftOutOfSave[] = {"SAVE", "SHOW", "OPEN", "CLOSE"};

// The statements that read values, quoted texts among them: under
// --evaluate one with a quoted text that no word closes is refused.
inline constexpr std::string_view kStatementsWithValues[] = {"INSERT", "UPDATE", "DELETE"};

// The statements known under --evaluate alone, after the nine, in the
// order the dispatcher tries them. They only look: they print, and change
// nothing.
inline constexpr std::string_view kLookingKeywords[] = {"TABLES", "DESCRIBE", "HELP"};

// Under --evaluate, a selected save leaves out the lines whose first word
// (white space before it skipped, the word compared whole) is one of these:
// SAVE, OPEN and CLOSE as without it, and every statement that only looks.
inline constexpr std::string_view kLeftOutOfEvaluatedSave[] = {"SAVE",    "OPEN",   "CLOSE",    "SHOW",
                                                               "EXPLAIN", "TABLES", "DESCRIBE", "HELP"};

// Under --evaluate, the statement that prints a query's operator tree:
// EXPLAIN EXPRESSION ; or EXPLAIN NAME <- EXPRESSION ;
inline constexpr std::string_view kExplain = "EXPLAIN";

// The word that marks a line as a query: NAME <- EXPRESSION ;
inline constexpr std::string_view kQueryArrow = "<-";

// The operators of the query language written as words that stand before
// their operand, each but distinct followed by its parenthesised condition
// or list. Like every word of the query grammar they are written in lower
// case, and the same word in upper case is the same word (SELECT is
// select); a word in mixed case (Select) is a name.
inline constexpr std::string_view kQueryOperators[] = {"select", "project", "rename", "distinct", "sort", "group"};

// The joins, written between their operands.
inline constexpr std::string_view kJoinWords[] = {"join", "semijoin", "antijoin"};

// The aggregates of group, and the word after a sort column that sorts it
// the other way.
inline constexpr std::string_view kAggregateWords[] = {"count", "sum", "min", "max", "avg"};
inline constexpr std::string_view kDescending = "desc";

// The words of conditions: and, or, not (with &&, || and !).
inline constexpr std::string_view kConditionWords[] = {"and", "or", "not"};

}  // namespace dbms
