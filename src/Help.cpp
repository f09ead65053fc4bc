// Help: the summary and the entries, written once as text.
#include "Help.h"

#include <algorithm>
#include <cstddef>

#include "Condition.h"
#include "Tokens.h"

namespace dbms {

namespace {

// The text starts right after the opening delimiter and ends with its own newline, so it prints
// without a blank first line and needs nothing added. A raw string ends at the first closing
// parenthesis directly followed by a double quote; that is why quoted words in these texts have a
// blank before the parenthesis. The summary is not built from kEntries: a new statement or
// operator has to be written in both places.
constexpr std::string_view kSummary = R"(Statements (every word stands apart; the last word is a lone ;):
  CREATE TABLE T ( COLUMN TYPE , ... ) [ PRIMARY KEY ( COLUMN , ... ) ] ;
  INSERT INTO T VALUES FROM ( VALUE , ... ) ;
  UPDATE T SET ( COLUMN = VALUE , ... ) [ WHERE ( CONDITION ) ] ;
  DELETE FROM T [ WHERE ( CONDITION ) ] ;
  NAME <- EXPRESSION ;                 evaluate, store as NAME and show
  SHOW T ;                             show a table
  SHOW EXPRESSION ;                    show a result without storing it
  EXPLAIN EXPRESSION ;                 the operator tree, with each step's rows
  TABLES ;                             the tables, with column and row counts
  DESCRIBE T ;                         a table's columns, types and key
  HELP ;   HELP WORD ;                 this summary; the entry of one word
  CLOSE T ;                            drop every table named T
  SAVE NAME ;   OPEN NAME ;            write NAME.txt; replay it
  EXIT ;                               end the run
Expressions, lowest precedence first:
  A + B   A - B                        union, difference
  A * B   A & B   A / B                product, intersection, division
  A join B   A join ( CONDITION ) B    natural join, theta join
  A semijoin B   A antijoin B          the rows of A with a partner in B, without one
  select ( CONDITION ) A               the rows for which the condition holds
  project ( COLUMN , ... ) A           those columns
  rename ( NAME , ... ) A              every column renamed, by position
  rename ( OLD -> NEW , ... ) A        some columns renamed, by name
  distinct A                           each repeated row once
  sort ( COLUMN [ desc ] , ... ) A     the rows in order
  group ( COLUMN , ... ) ( AGGREGATE , ... ) A   one row per group
Aggregates: count -> NAME   sum COLUMN -> NAME   min, max, avg as sum
Conditions: OPERAND OP OPERAND, OP one of = == != < > <= >=,
  joined by AND (&&), OR (||), NOT (!) and ( )
Operands: a column (T.COLUMN: the one from table T), an integer, or a
  "quoted text", which may hold blanks
HELP WORD ; tells more, for example HELP join ;
)";

// An entry: the words it answers to, blank-separated as the summary spells
// them, and its text.
struct Entry {
    // Split at blanks when searched, so "UPDATE SET" answers to UPDATE and to SET, but not to the
    // two together. A word that itself holds a blank could never be found.
    std::string_view words;
    // Printed unchanged, so the newline that ends the output has to be part of the text.
    std::string_view text;
};

// Searched from the top, and the first entry that answers wins. No word stands in two entries;
// because case is ignored, a word added later that differs from an earlier one merely in case
// would never be reached. Words match whole, so "<", "<-" and "<=" do not get in each other's way.
// The views point at string literals, which live as long as the program.
constexpr Entry kEntries[] = {
    {"CREATE", R"(CREATE TABLE T ( COLUMN TYPE , ... ) [ PRIMARY KEY ( COLUMN , ... ) ] ;
  Adds an empty table. A type is INTEGER or a type text with its size,
  such as VARCHAR(20).
  Example: CREATE TABLE Pets ( name VARCHAR(10) , legs INTEGER ) PRIMARY KEY ( name ) ;
)"},
    {"INSERT", R"(INSERT INTO T VALUES FROM ( VALUE , ... ) ;
  Appends one row: a text value in double quotes (it may hold blanks), an
  INTEGER value without them.
  Example: INSERT INTO Pets VALUES FROM ( "Rex the Second" , 4 ) ;
)"},
    {"UPDATE SET", R"(UPDATE T SET ( COLUMN = VALUE , ... ) [ WHERE ( CONDITION ) ] ;
  Sets the columns of the rows the condition holds for (every row without
  WHERE). A value is read as INSERT INTO reads it.
  Example: UPDATE Pets SET ( legs = 3 ) WHERE ( name = "Rex the Second" ) ;
)"},
    {"DELETE", R"(DELETE FROM T [ WHERE ( CONDITION ) ] ;
  Removes the rows the condition holds for (every row without WHERE).
  Example: DELETE FROM Pets WHERE ( legs < 2 ) ;
)"},
    {"<-", R"(NAME <- EXPRESSION ;
  Evaluates the expression, stores the result as NAME (in the place of the
  first table of that name, or after the last table) and shows it.
  Example: Big <- select ( legs > 2 ) Pets ;
)"},
    {"SHOW", R"(SHOW T ;   SHOW EXPRESSION ;
  Shows the table T; with more than one word, evaluates the expression and
  shows its result without storing it.
  Example: SHOW project ( name ) Pets ;
)"},
    {"EXPLAIN", R"(EXPLAIN EXPRESSION ;   EXPLAIN NAME <- EXPRESSION ;
  Prints the expression's operator tree, one node a line, indented by
  depth, each with its operator, its columns and the number of rows it
  gave; stores nothing.
  Example: EXPLAIN project ( name ) select ( legs = 4 ) Pets ;
)"},
    {"TABLES", R"(TABLES ;
  Lists the tables in catalogue order, with their column and row counts.
)"},
    {"DESCRIBE", R"(DESCRIBE T ;
  Lists the columns of the table T with their types, and marks the
  columns of its primary key.
  Example: DESCRIBE Pets ;
)"},
    {"HELP", R"(HELP ;   HELP WORD ;
  Prints the summary of the statements and of the query language, or the
  entry of one of their words (in either case).
  Example: HELP select ;
)"},
    {"CLOSE", R"(CLOSE T ;
  Drops every table named T.
)"},
    {"SAVE", R"(SAVE NAME ;
  Writes the statements so far to NAME.txt, without the lines that only
  look (SHOW, EXPLAIN, TABLES, DESCRIBE, HELP) and those of SAVE, OPEN and
  CLOSE.
)"},
    {"OPEN", R"(OPEN NAME ;
  Replays NAME.txt line by line, as if typed.
)"},
    {"EXIT", R"(EXIT ;
  Ends the run.
)"},
    {"+", R"(A + B
  Union: the rows of A, then each distinct row of B that A lacks. A and B
  have the same column names in the same order.
)"},
    {"-", R"(A - B
  Difference: the rows of A that B lacks, in A's order, repeats kept. A and
  B have the same column names in the same order.
)"},
    {"*", R"(A * B
  Product: every row of A paired with every row of B, A's columns first.
)"},
    {"&", R"(A & B
  Intersection: the rows of A that B also has, in A's order. A and B have
  the same column names in the same order.
)"},
    {"/", R"(A / B
  Division: over the columns of A that B lacks, the rows that A holds
  paired with every row of B. Every column of B must be one of A's.
)"},
    {"join", R"(A join B   A join ( CONDITION ) B
  Natural join: the pairs of rows that agree on every column name A and B
  share, the shared columns once, then A's other columns, then B's; with
  no shared name it is the product. With a condition, a theta join: the
  rows of select ( CONDITION ) ( A * B ).
  Example: Owners <- Pets join Homes ;
)"},
    {"semijoin", R"(A semijoin B
  The rows of A that have a partner in B (agreeing on every shared column
  name), with A's columns, in A's order.
)"},
    {"antijoin", R"(A antijoin B
  The rows of A that have no partner in B (agreeing on every shared column
  name), with A's columns, in A's order.
)"},
    {"select", R"(select ( CONDITION ) A
  The rows of A for which the condition holds, in A's order.
  Example: Big <- select ( legs > 2 AND name != "Rex" ) Pets ;
)"},
    {"project", R"(project ( COLUMN , ... ) A
  The named columns of A, in the order named, every row kept.
  Example: Names <- project ( name ) Pets ;
)"},
    {"rename ->", R"(rename ( NAME , ... ) A   rename ( OLD -> NEW , ... ) A
  Gives every column of A a new name by position (as many names as A has
  columns), or renames the named columns alone.
  Example: Pairs <- rename ( name -> pet ) Pets ;
)"},
    {"distinct", R"(distinct A
  The rows of A, each repeated row once (the first of them kept).
)"},
    {"sort desc", R"(sort ( COLUMN [ desc ] , ... ) A
  The rows of A in the order of the columns named, each ascending or, with
  desc, descending; stable. INTEGER columns sort as integers, others as
  bytes.
  Example: ByLegs <- sort ( legs desc , name ) Pets ;
)"},
    {"group count sum min max avg", R"(group ( COLUMN , ... ) ( AGGREGATE , ... ) A
  One row per group of rows that agree on the columns named, in the order
  each group first appears: the group's columns, then the aggregates. With
  no column named, one row. An aggregate is count -> NAME (the rows), or
  sum, min, max or avg of an INTEGER column: sum COLUMN -> NAME.
  Example: Legs <- group ( kind ) ( count -> pets , sum legs -> legs ) Pets ;
)"},
    {"AND OR NOT && || ! = == != < > <= >= WHERE", R"(CONDITION
  As select and WHERE take it: comparisons OPERAND OP OPERAND, OP one of = (or ==) != < > <= >=, joined
  by AND (or &&) and OR (or ||), NOT (or !) before a comparison, grouped
  with ( ). AND binds tighter than OR. An operand is a column (T.COLUMN
  for the one from table T), an integer or a "quoted text", which may hold
  blanks. Two operands compare as integers when both are; else as bytes.
  Example: select ( NOT legs = 4 OR name = "Rex the Second" ) Pets
)"},
};

// Shifts A to Z alone: 'G' is 6 past 'A', so it becomes 'g', 6 past 'a'. Other bytes, such as
// digits, operator signs and those outside ASCII, come back unchanged. The result does not depend
// on the locale, and a negative char is no problem here, as it would be if passed straight to
// std::tolower.
char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first: std::equal is given no end for b and would read past it if
    // b were shorter than a. The size test also keeps a mere prefix from matching, so "sel" does
    // not find "select".
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowered(x) == lowered(y); });
}

// Tries the entry's words in turn and stops at the first match.
bool answersTo(const Entry& entry, std::string_view word) {
    // The loop has no step expression because take() moves the cursor on; atEnd() has to be asked
    // before every take().
    for (TokenCursor in(entry.words); !in.atEnd();) {
        if (sameIgnoringCase(in.take(), word)) return true;
    }
    return false;
}

}  // namespace

void printHelp(std::ostream& out) { out << kSummary; }

// Prints the first matching entry and reports whether there was one. It writes no message for an
// unknown word, which leaves the wording of the error to runHelp.
bool printHelpOn(std::string_view word, std::ostream& out) {
    for (const Entry& entry : kEntries) {
        if (answersTo(entry, word)) {
            out << entry.text;
            return true;
        }
    }
    return false;
}

// Separates the two forms of HELP, then checks the whole line before looking the word up, so
// output starts once nothing can fail any more.
Status runHelp(const std::vector<std::string>& words, std::ostream& out) {
    WordReader reader(words);
    // The size test limits the summary to a lone ";". With the words ";" ";" the first one is
    // instead taken below as the word to look up, and no entry answers to it.
    if (reader.nextIs(";") && words.size() == 1) {
        printHelp(out);
        return Status();
    }
    // Kept before take() moves the reader on, so that an unknown word is reported at its own place
    // and not at the one after it.
    const size_t at = reader.position();
    const std::string& word = reader.take();
    // Has to come before the lookup: for "join x ;" the entry of join would otherwise be printed
    // although the line is in error.
    if (!reader.expectEnd("\";\"")) return Status::queryError(reader.failureLine());
    if (printHelpOn(word, out)) return Status();
    // Records the failure that failureLine() then puts into words, so it must run before the
    // return below, which appends the hint.
    reader.failAt("unknown word", at);
    return Status::queryError(reader.failureLine() + "; HELP ; lists the statements and operators");
}

// Flattens the table in its order, giving one element per word: the entry "rename ->" yields
// "rename" and "->". The words are split just as answersTo splits them, so printHelpOn finds an
// entry for each one returned.
std::vector<std::string> helpWords() {
    std::vector<std::string> words;
    for (const Entry& entry : kEntries) {
        // emplace_back builds a string of its own from the view; push_back would not compile,
        // since that conversion is explicit.
        for (TokenCursor in(entry.words); !in.atEnd();) words.emplace_back(in.take());
    }
    return words;
}

}  // namespace dbms
