// Parser: statement entry, the tokeniser, the dispatcher, the parse records
// and the handler of every statement.
#include "Parser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Condition.h"
#include "Help.h"
#include "Integer.h"
#include "Keywords.h"
#include "LineIO.h"
#include "Listing.h"
#include "Query.h"
#include "Run.h"
#include "TableDisplay.h"
#include "Tokens.h"

namespace dbms {

namespace {

// A token list as one line of text: the words with a blank between them.
std::string joined(const TokenList& tokens) {
    std::string line;
    for (const std::string& token : tokens) {
        if (!line.empty()) line.push_back(' ');
        line.append(token);
    }
    return line;
}

using Statement = void (*)(TokenCursor&, DBEngine&);
// A handler of a statement that reads values, reading quoted values whole.
using QuotedStatement = void (*)(QuotedTokenCursor&, DBEngine&);

// Runs a statement handler on a token list; returns the words it left.
TokenList runOnList(Statement statement, const TokenList& tokens, DBEngine& engine) {
    const std::string line = joined(tokens);
    TokenCursor in(line);
    statement(in, engine);
    return tokenize(in.restText());
}

// Prints the message on a line of its own and keeps it as the statement's
// outcome (unless the statement already has one).
void report(DBEngine& engine, Status failure) {
    engine.out() << failure.message() << '\n';
    engine.noteStatementFailure(std::move(failure));
}

// A query that failed (not one that was stopped) counts against the run's
// final status.
void noteQueryFailure(const Status& outcome, DBEngine& engine) {
    if (outcome.isQueryError()) engine.noteFailure();
}

void syntaxError(DBEngine& engine, std::string_view number = {}) {
    report(engine, Status::syntaxError(number.empty() ? "Syntax error!" : "Syntax error! " + std::string(number)));
}

// An error that ends the run: with --keep-going the run goes on with the
// next line, and only its final status tells of the error.
void endRunOnError(DBEngine& engine) {
    if (engine.options().keepGoing) {
        engine.noteFailure();
    } else {
        engine.endRun(1);
        engine.locationReport().runEndsHere();
    }
}

}  // namespace

void PComparison::setPComparison(std::string leftText, std::string opText, std::string rightText) {
    left.setPOperand(std::move(leftText));
    op.setPOp(std::move(opText));
    right.setPOperand(std::move(rightText));
}

// ---------------------------------------------------------- statement entry

namespace {

template <typename Cursor>
void insertStatement(Cursor& in, DBEngine& engine);
void createStatement(TokenCursor& in, DBEngine& engine);
template <typename Cursor>
void deleteStatement(Cursor& in, DBEngine& engine);
template <typename Cursor>
void updateStatement(Cursor& in, DBEngine& engine);
void showStatement(TokenCursor& in, DBEngine& engine);
void exitStatement(TokenCursor& in, DBEngine& engine);
void openStatement(TokenCursor& in, DBEngine& engine);
void saveStatement(TokenCursor& in, DBEngine& engine);
void closeStatement(TokenCursor& in, DBEngine& engine);
void tablesStatement(TokenCursor& in, DBEngine& engine);
void describeStatement(TokenCursor& in, DBEngine& engine);
void helpStatement(TokenCursor& in, DBEngine& engine);

// The handlers, in the order of kStatementKeywords, then of kLookingKeywords.
constexpr Statement kStatements[] = {
    insertStatement<TokenCursor>,
    createStatement,
    deleteStatement<TokenCursor>,
    updateStatement<TokenCursor>,
    showStatement,
    exitStatement,
    openStatement,
    saveStatement,
    closeStatement,
    tablesStatement,
    describeStatement,
    helpStatement,
};
static_assert(std::size(kStatements) == std::size(kStatementKeywords) + std::size(kLookingKeywords));

// The handlers of kStatementsWithValues, in its order, reading quoted values
// whole (--evaluate).
constexpr QuotedStatement kQuotedStatements[] = {
    insertStatement<QuotedTokenCursor>,
    updateStatement<QuotedTokenCursor>,
    deleteStatement<QuotedTokenCursor>,
};
static_assert(std::size(kQuotedStatements) == std::size(kStatementsWithValues));

// The command word of the handler kStatements[statementIndex].
std::string_view keywordOf(size_t statementIndex) {
    const size_t nine = std::size(kStatementKeywords);
    return statementIndex < nine ? kStatementKeywords[statementIndex] : kLookingKeywords[statementIndex - nine];
}

// The echo of a statement's command word, printed before its handler runs;
// composed once, so that each statement costs a single write.
const std::string& echoOf(size_t statementIndex) {
    static const std::vector<std::string> echoes = [] {
        std::vector<std::string> texts;
        for (size_t i = 0; i < std::size(kStatements); ++i) {
            texts.push_back("\nPassing the following arguments to dbEngine: \nCommand: " + std::string(keywordOf(i)) +
                            '\n');
        }
        return texts;
    }();
    return echoes[statementIndex];
}

// The index in kStatements of the statement whose command word is next:
// one of the nine, or with --evaluate one that only looks; nothing when the
// next word is no command word.
std::optional<size_t> statementNext(const TokenCursor& in, const DBEngine& engine) {
    for (size_t i = 0; i < std::size(kStatementKeywords); ++i) {
        if (in.nextIs(kStatementKeywords[i])) return i;
    }
    if (!engine.options().evaluate) return std::nullopt;
    for (size_t i = 0; i < std::size(kLookingKeywords); ++i) {
        if (in.nextIs(kLookingKeywords[i])) return std::size(kStatementKeywords) + i;
    }
    return std::nullopt;
}

// The index in kQuotedStatements of the statement kStatements[statementIndex],
// when it reads values.
std::optional<size_t> readerOfValues(size_t statementIndex) {
    for (size_t i = 0; i < std::size(kStatementsWithValues); ++i) {
        if (kStatementsWithValues[i] == keywordOf(statementIndex)) return i;
    }
    return std::nullopt;
}

// With --evaluate, a statement that reads values (INSERT, UPDATE, DELETE, a
// query) with a quoted text that no later word closes is refused with a
// query error, before its handler reads a word of it.
bool refusedForUnclosedQuote(const QuotedTexts& texts, DBEngine& engine) {
    if (texts.unclosed.empty()) return false;
    report(engine, Status::queryError("Query error: the quoted text has no closing quote at '" +
                                      std::string(texts.unclosed) + "'"));
    engine.noteFailure();
    return true;
}

// As runOnList, for a statement that reads values: with --evaluate its
// quoted values are read whole, and an unclosed one refuses the statement.
TokenList runOnListWithValues(Statement plain, QuotedStatement quoted, const TokenList& tokens, DBEngine& engine) {
    if (!engine.options().evaluate) return runOnList(plain, tokens, engine);
    const std::string line = joined(tokens);
    if (refusedForUnclosedQuote(scanQuotedTexts(line), engine)) return tokenize(line, QuotedWords::quotedWhole);
    QuotedTokenCursor in(line);
    quoted(in, engine);
    return tokenize(in.restText(), QuotedWords::quotedWhole);
}

// ------------------------------------------------- the plain INSERT line

// The words of a line read from the front, for the plain INSERT line: the
// white space the token cursor skips, skipped once after each word, and a
// keyword matched where it stands, without finding where its word ends
// first. A cheap value type.
class LineWords {
public:
    explicit LineWords(std::string_view text) : at(text.data()), end(text.data() + text.size()) { settle(); }
    // Reads the next word when it is `word`, a literal.
    template <size_t kSize>
    bool skipIf(const char (&word)[kSize]) {
        constexpr size_t length = kSize - 1;
        if (static_cast<size_t>(end - at) < length || std::memcmp(at, word, length) != 0) return false;
        const char* after = at + length;
        if (after != end && (printable(*after) || !isWhiteSpace(*after))) return false;
        at = after;
        settle();
        return true;
    }
    // The next word; empty text when none is left.
    std::string_view take() {
        const std::string_view rest(at, static_cast<size_t>(end - at));
        const std::string_view word = rest.substr(0, wordEndFrom(rest, 0));
        at += word.size();
        settle();
        return word;
    }
    bool atEnd() const { return at == end; }

private:
    // A byte above ' ' is no white space: a lone blank between two words,
    // the usual case, is passed with one look at each side.
    static bool printable(char c) { return static_cast<unsigned char>(c) > ' '; }
    void settle() {
        if (at != end && *at == ' ' && (at + 1 == end || printable(at[1]))) {
            ++at;
            return;
        }
        while (at != end && isWhiteSpace(*at)) ++at;
    }
    const char* at;
    const char* end;
};

// The widest table whose rows the plain INSERT line takes: its cells are
// gathered on the stack.
constexpr size_t kMostPlainColumns = 16;

// The cells of a plain INSERT line's row, each set as it is read: room for
// kMostPlainColumns views of which only those set are read, left unset
// until then. An array of views would be zeroed whole for every line, which
// took a tenth of the time a replay spends reading its lines. Not copied.
class RowCells {
public:
    RowCells() = default;  // `room` stays unset
    RowCells(const RowCells&) = delete;
    RowCells& operator=(const RowCells&) = delete;

    // Precondition: column < kMostPlainColumns.
    void set(size_t column, std::string_view cell) { std::construct_at(views() + column, cell); }
    // Precondition: each of the first `count` cells is set.
    std::span<const std::string_view> first(size_t count) { return {views(), count}; }

private:
    std::string_view* views() { return std::launder(reinterpret_cast<std::string_view*>(room.data())); }

    alignas(std::string_view) std::array<std::byte, kMostPlainColumns * sizeof(std::string_view)> room;
};

constexpr size_t kInsertStatement = 0;
static_assert(kStatementKeywords[kInsertStatement] == "INSERT");

// Runs a plain INSERT line and returns true; any other line is left alone
// (false), for the general reading to run and to report. A plain line is
// INSERT INTO T VALUES FROM ( v , v ... ) ; with a value of the column's
// kind for each column of T (commas optional, as the general reading takes
// them), T the only table of its name and of at most kMostPlainColumns
// columns, nothing after the semicolon and, with --evaluate, no quoted word
// left open. For such a line the general reading echoes INSERT and appends
// the row, and nothing else: this does the same in one pass over the line,
// and changes nothing before the whole line has been read. Replays of
// millions of INSERT lines take this path.
bool ranAsPlainInsert(std::string_view line, DBEngine& engine) {
    LineWords in(line);
    if (!in.skipIf("INSERT") || !in.skipIf("INTO")) return false;
    const std::string_view name = in.take();
    const bool evaluate = engine.options().evaluate;
    if (evaluate && name.starts_with('"') && !isClosedQuote(name)) return false;
    Relation* table = engine.onlyTableNamed(name);
    if (table == nullptr || table->columnCount() > kMostPlainColumns) return false;
    if (!in.skipIf("VALUES") || !in.skipIf("FROM") || !in.skipIf("(")) return false;
    const size_t columns = table->columnCount();
    RowCells cells;
    for (size_t c = 0; c < columns; ++c) {
        // At the end of the line the word is empty, of neither kind: the
        // ")" looked for next is missing then.
        const std::string_view word = in.take();
        const bool quoted = word.starts_with('"');
        const bool closed = quoted && isClosedQuote(word);
        if (quoted == (*table)[c].holdsIntegers() || (quoted && evaluate && !closed)) return false;
        // A closed quote's text lies between its two marks; unquoted()
        // finds where it ends otherwise.
        cells.set(c, !quoted ? word : closed ? word.substr(1, word.size() - 2) : unquoted(word));
        in.skipIf(",");
    }
    if (!in.skipIf(")") || !in.skipIf(";") || !in.atEnd()) return false;
    if (!engine.options().quiet) putText(engine.out(), echoOf(kInsertStatement));
    table->appendRow(cells.first(columns));
    return true;
}

// Dispatches one statement read from its text: the handler of its command
// word, a query, or the refusal of the line. With `plainInsert` a plain
// INSERT line is run by ranAsPlainInsert.
void runStatement(std::string_view line, DBEngine& engine, bool plainInsert = true) {
    if (plainInsert && ranAsPlainInsert(line, engine)) return;
    std::ostream& out = engine.out();
    const bool echo = !engine.options().quiet;
    if (lastWord(line) != ";") {
        out << "ERROR! missing semicolon \n";
        engine.noteStatementFailure(Status::syntaxError("ERROR! missing semicolon"));
        return;
    }
    const bool evaluate = engine.options().evaluate;
    TokenCursor in(line);
    if (const std::optional<size_t> statement = statementNext(in, engine)) {
        if (echo) putText(out, echoOf(*statement));
        in.skip();
        if (const std::optional<size_t> reader = evaluate ? readerOfValues(*statement) : std::nullopt) {
            const QuotedTexts texts = scanQuotedTexts(line);
            if (refusedForUnclosedQuote(texts, engine)) return;
            // When no quoted text spans words, both readings are the same.
            if (texts.spanWords) {
                QuotedTokenCursor quoted(in.restText());
                kQuotedStatements[*reader](quoted, engine);
                return;
            }
        }
        kStatements[*statement](in, engine);
        return;
    }
    if (in.nextIs(kQueryArrow, 1)) {
        if (echo) out << "Passing query to dbEngine.\n";
        if (evaluate && refusedForUnclosedQuote(scanQuotedTexts(line), engine)) return;
        query(tokenize(line, quotedWordsOf(engine)), engine);
        return;
    }
    if (engine.options().evaluate && in.nextIs(kExplain)) {
        if (echo) out << "\nPassing the following arguments to dbEngine: \nCommand: " << kExplain << '\n';
        in.skip();
        noteQueryFailure(explainQuery(tokenize(in.restText()), engine, out), engine);
        return;
    }
    report(engine, Status::syntaxError("Not a valid command or query."));
    endRunOnError(engine);
}

}  // namespace

namespace {

// parse, the plain INSERT line run by its shortcut or not.
Status parseLine(std::string_view line, DBEngine& engine, bool plainInsert) {
    if (engine.runEnded()) return Status::runEnded(engine.exitStatus());
    // A replayed line (inside OPEN) has an outcome of its own; the OPEN
    // keeps its own first failure, or else takes the line's.
    Status enclosing = engine.takeStatementFailure();
    const size_t logged = engine.commandCount();
    engine.storeCommands(line);
    engine.setStatementStopped(false);
    runStatement(line, engine, plainInsert);
    // A stopped statement changed nothing, so a later SAVE must not write it.
    if (engine.statementStopped() && engine.commandCount() == logged + 1) engine.forgetLastCommand();
    Status failure = engine.takeStatementFailure();
    if (!enclosing.ok()) {
        engine.keepStatementFailure(std::move(enclosing));
    } else if (!failure.ok()) {
        engine.keepStatementFailure(failure);
    }
    if (engine.runEnded()) return Status::runEnded(engine.exitStatus(), failure.message());
    if (engine.statementStopped()) return Status::stopped();
    return failure;
}

}  // namespace

Status parse(std::string_view line, DBEngine& engine) { return parseLine(line, engine, true); }

Status parseGenerally(std::string_view line, DBEngine& engine) { return parseLine(line, engine, false); }

namespace {

template <typename Cursor>
TokenList wordsOf(std::string_view line) {
    TokenList tokens;
    for (Cursor in(line); !in.atEnd();) tokens.emplace_back(in.take());
    return tokens;
}

}  // namespace

TokenList tokenize(std::string_view line, QuotedWords quotes) {
    return quotes == QuotedWords::quotedWhole ? wordsOf<QuotedTokenCursor>(line) : wordsOf<TokenCursor>(line);
}

QuotedWords quotedWordsOf(const DBEngine& engine) {
    return engine.options().evaluate ? QuotedWords::quotedWhole : QuotedWords::split;
}

void par_line(TokenList tokens, DBEngine& engine) { runStatement(joined(tokens), engine); }

void query(TokenList tokens, DBEngine& engine) {
    if (engine.options().evaluate) {
        noteQueryFailure(evaluateQuery(tokens, engine, engine.out()), engine);
        return;
    }
    // The query names its result; the expression is accepted, not evaluated.
    const PRelation result(tokens.empty() ? std::string() : std::move(tokens.front()));
    (void)result;
}

void displayTokenList(const TokenList& tokens) { displayTokenList(tokens, std::cout); }

void displayTokenList(const TokenList& tokens, std::ostream& out) {
    out << "TokenList: \n";
    for (const std::string& token : tokens) out << token << '\n';
}

TokenList insertCMD(TokenList tokens, DBEngine& engine) {
    return runOnListWithValues(insertStatement<TokenCursor>, insertStatement<QuotedTokenCursor>, tokens, engine);
}
TokenList createCMD(TokenList tokens, DBEngine& engine) { return runOnList(createStatement, tokens, engine); }
TokenList deleteCMD(TokenList tokens, DBEngine& engine) {
    return runOnListWithValues(deleteStatement<TokenCursor>, deleteStatement<QuotedTokenCursor>, tokens, engine);
}
TokenList updateCMD(TokenList tokens, DBEngine& engine) {
    return runOnListWithValues(updateStatement<TokenCursor>, updateStatement<QuotedTokenCursor>, tokens, engine);
}
TokenList showCMD(TokenList tokens, DBEngine& engine) { return runOnList(showStatement, tokens, engine); }
TokenList exitCMD(TokenList tokens, DBEngine& engine) { return runOnList(exitStatement, tokens, engine); }
TokenList openCMD(TokenList tokens, DBEngine& engine) { return runOnList(openStatement, tokens, engine); }
TokenList saveCMD(TokenList tokens, DBEngine& engine) { return runOnList(saveStatement, tokens, engine); }
TokenList closeCMD(TokenList tokens, DBEngine& engine) { return runOnList(closeStatement, tokens, engine); }
TokenList tablesCMD(TokenList tokens, DBEngine& engine) { return runOnList(tablesStatement, tokens, engine); }
TokenList describeCMD(TokenList tokens, DBEngine& engine) { return runOnList(describeStatement, tokens, engine); }
TokenList helpCMD(TokenList tokens, DBEngine& engine) { return runOnList(helpStatement, tokens, engine); }

// ------------------------------------------------------------- CREATE TABLE

bool readDeclaredSize(std::string_view sizeText, int32_t& size) {
    const std::optional<IntegerText> integer = readIntegerText(sizeText, Signs::plusOrMinus);
    const std::optional<int64_t> value = integer ? valueWithin(*integer, INT32_MIN, INT32_MAX) : std::nullopt;
    if (!value) return false;
    size = static_cast<int32_t>(*value);
    return true;
}

namespace {

// Splits a type token into its type text and declared size; false when the
// size cannot be read.
bool readTypeToken(std::string_view token, PAttribute& column) {
    if (isIntegerType(token)) {
        column.setPAttributeType(std::string(token));
        return true;
    }
    const size_t paren = token.find('(');
    const std::string_view sizeText = paren == std::string_view::npos ? token : token.substr(paren + 1);
    int32_t size = 0;
    if (!readDeclaredSize(sizeText, size)) return false;
    column.setPAttributeType(std::string(paren == std::string_view::npos ? token : token.substr(0, paren)));
    column.setPAttributeSize(size);
    return true;
}

// Column definitions up to the closing ")"; false when the list runs out
// first or a type token has no readable size.
bool readColumnDefinitions(TokenCursor& in, std::vector<PAttribute>& columns) {
    while (!in.nextIs(")")) {
        PAttribute column;
        if (in.nextIs(",")) in.skip();
        if (!in.hasAtLeast(2)) return false;
        column.setPAttributeName(std::string(in.take()));
        if (!readTypeToken(in.take(), column)) return false;
        columns.push_back(std::move(column));
    }
    return true;
}

// PRIMARY KEY ( names ): marks every column bearing a listed name.
void readPrimaryKey(TokenCursor& in, std::vector<PAttribute>& columns) {
    if (!in.nextIs("PRIMARY") || !in.nextIs("KEY", 1)) return;
    in.skip();
    in.skip();
    if (!in.nextIs("(")) return;
    std::unordered_multimap<std::string, size_t> byName;
    for (size_t i = 0; i < columns.size(); ++i) byName.emplace(columns[i].getPAttribute(), i);
    // The "(" is the first name compared; the closing ")" stays in place.
    // A name's columns are marked once and then forgotten, so a name listed
    // again costs nothing and the statement stays linear in its length.
    while (!in.atEnd() && !in.nextIs(")")) {
        if (in.nextIs(",")) in.skip();
        if (in.atEnd()) break;
        const auto [first, last] = byName.equal_range(std::string(in.take()));
        for (auto match = first; match != last; ++match) columns[match->second].setPAttributeKey();
        byName.erase(first, last);
    }
}

std::vector<Attribute> buildColumns(const std::vector<PAttribute>& definitions) {
    std::vector<Attribute> columns;
    columns.reserve(definitions.size());
    for (const PAttribute& d : definitions) {
        columns.emplace_back(d.getPAttribute(), d.getPAttributeType(), d.getPAttributeKey(), d.getPAttributeSize());
    }
    return columns;
}

void createStatement(TokenCursor& in, DBEngine& engine) {
    if (!in.nextIs("TABLE")) {
        syntaxError(engine, "1");
        return;
    }
    in.skip();
    PRelation table;
    table.setPRelation(std::string(in.take()));
    if (!in.nextIs("(")) {
        syntaxError(engine, "2");
        return;
    }
    in.skip();
    std::vector<PAttribute> definitions;
    if (!readColumnDefinitions(in, definitions)) {
        syntaxError(engine, "3");
        return;
    }
    in.skip();
    readPrimaryKey(in, definitions);
    engine.createTable(table.getName(), buildColumns(definitions));
}

// -------------------------------------------------------------- INSERT INTO

void listExpectedTypes(const std::vector<Attribute>& columns, std::ostream& out) {
    out << "The values should be: ";
    for (const Attribute& column : columns) out << column.typeWithSize() << '\n';
}

// A value of the wrong kind: reported with the expected types, and the run ends.
void typeError(std::string_view message, const Relation& table, DBEngine& engine) {
    report(engine, Status::invalidArgument(std::string(message)));
    listExpectedTypes(table.getColumnsWithoutCells(), engine.out());
    endRunOnError(engine);
}

void tooManyValues(const Relation& table, DBEngine& engine) {
    const std::string message =
        "Too many values trying to be inserted. Only insert " + std::to_string(table.getSize()) + " values.";
    engine.out() << message;
    engine.noteStatementFailure(Status::invalidArgument(message));
    listExpectedTypes(table.getColumnsWithoutCells(), engine.out());
    endRunOnError(engine);
}

// One value per column, checked against the column's type; false (after
// the report that ends the run) on a value of the wrong kind or none at all.
// The values are views into the statement's text.
template <typename Cursor>
bool readValues(Cursor& in, const Relation& table, DBEngine& engine, std::span<std::string_view> cells) {
    for (size_t c = 0; c < cells.size(); ++c) {
        if (in.atEnd()) {
            tooManyValues(table, engine);
            return false;
        }
        const bool quoted = in.peek().starts_with('"');
        const bool integer = table[static_cast<int32_t>(c)].holdsIntegers();
        if (integer == quoted) {
            typeError(integer ? "Incorrect type matching. Tried to insert string."
                              : "Incorrect type matching. Tried to insert integer.",
                      table, engine);
            return false;
        }
        cells[c] = integer ? in.take() : unquoted(in.take());
        if (in.nextIs(",")) in.skip();
    }
    return true;
}

// The values of one row: on the stack for tables of a usual width.
class RowBuffer {
public:
    explicit RowBuffer(size_t columns) : count(columns) {
        if (columns > kInline) spilled.resize(columns);
    }
    std::span<std::string_view> cells() {
        return count > kInline ? std::span<std::string_view>(spilled)
                               : std::span<std::string_view>(inline_.data(), count);
    }

private:
    static constexpr size_t kInline = 8;
    size_t count;
    std::array<std::string_view, kInline> inline_;
    std::vector<std::string_view> spilled;
};

template <typename Cursor>
void insertStatement(Cursor& in, DBEngine& engine) {
    if (!in.nextIs("INTO")) {
        syntaxError(engine, "1");
        return;
    }
    in.skip();
    const std::string_view name = in.take();
    const Relation* table = engine.getTableFromName(name);
    // A miss has been reported by the lookup, which falls back to another table.
    if (table == nullptr || !table->hasName(name)) return;
    // VALUES FROM, read on a copy so that a refusal consumes nothing and
    // each word is found once.
    Cursor values = in;
    bool valuesFrom = values.nextIs("VALUES");
    if (valuesFrom) {
        values.skip();
        valuesFrom = values.nextIs("FROM");
    }
    if (!valuesFrom) {
        syntaxError(engine, "2");
        return;
    }
    values.skip();
    in = values;
    if (in.nextIs("RELATION")) {
        in.skip();
        report(engine, Status::invalidArgument("Not yet implemented."));
        return;
    }
    if (!in.nextIs("(")) {
        syntaxError(engine, "3");
        syntaxError(engine, "2");
        return;
    }
    in.skip();
    // Nothing changes the catalogue before the insertion, so `table` stays valid.
    RowBuffer row(table->columnCount());
    if (!readValues(in, *table, engine, row.cells())) return;
    if (!in.nextIs(")")) {
        tooManyValues(*table, engine);
        return;
    }
    engine.insertRow(name, row.cells());
    in.skip();
}

// ---------------------------------------------------------- UPDATE, DELETE

// UPDATE and DELETE are read once (readUpdate, readDelete): the syntax
// errors are printed; with --evaluate a statement that got none is then
// carried out, or its query error counts against the run's final status.
template <typename Cursor>
void runChange(ChangeStatement (*read)(const TokenList&, const DBEngine&), Cursor& in, DBEngine& engine) {
    const ChangeStatement statement = read(tokenize(in.restText(), Cursor::kQuoteRule), engine);
    for (size_t i = 0; i < statement.wordsRead; ++i) in.skip();
    for (const std::string& number : statement.syntaxErrors) syntaxError(engine, number);
    if (!engine.options().evaluate || !statement.syntaxErrors.empty()) return;
    if (!statement.status.ok()) {
        report(engine, statement.status);
        engine.noteFailure();
        return;
    }
    carryOut(statement, engine);
}

template <typename Cursor>
void updateStatement(Cursor& in, DBEngine& engine) {
    runChange(readUpdate, in, engine);
}

template <typename Cursor>
void deleteStatement(Cursor& in, DBEngine& engine) {
    runChange(readDelete, in, engine);
}

// --------------------------------------------- SHOW, CLOSE, SAVE, OPEN, EXIT

// Opens a save file for reading without waiting on a special file such as
// a pipe with no writer; -1 with errno set when it cannot be opened.
int openForReplay(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// A file that does not exist, and a directory, are passed over in silence;
// any other reason for not opening a file is told, and fails the run.
void reportOpenFailure(const std::string& name, const Status& opened, DBEngine& engine) {
    if (opened.ok() || opened.code() == Status::Code::kNotFound) return;
    report(engine, Status::ioError("Failure to open: " + name + ".txt: " + opened.message()));
    engine.noteFailure();
}

// Why a save file cannot be opened: not found (it does not exist, a part
// of its path is no directory, or it is a directory) or an I/O error, with
// the system's reason as the message.
Status openFailure(int error) {
    if (error == ENOENT || error == ENOTDIR || error == EISDIR) return Status::notFound(std::strerror(error));
    return Status::ioError(std::strerror(error));
}

// The path with links, "." and ".." resolved; empty when it cannot be.
std::string resolvedPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string text(resolved);
    std::free(resolved);
    return text;
}

// The save file NAME.txt, open for replay; nothing, with the errno value
// that tells why, when it cannot be opened or is a directory.
std::optional<ReplayedFile> openReplayedFile(const std::string& name, int& error) {
    const std::string path = name + ".txt";
    const int fd = openForReplay(path);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        error = fd >= 0 && S_ISDIR(info.st_mode) ? EISDIR : errno;
        if (fd >= 0) ::close(fd);
        return std::nullopt;
    }
    return ReplayedFile{info.st_dev,
                        info.st_ino,
                        path,
                        resolvedPath(path),
                        std::unique_ptr<LineReader, CloseReplayedFile>(new LineReader(fd)),
                        0};
}

// Empties the replay stack when it goes, also when an exception passes.
class ReplayStackClearer {
public:
    explicit ReplayStackClearer(ReplayStack& files) : files(files) {}
    ~ReplayStackClearer() { files.clear(); }
    ReplayStackClearer(const ReplayStackClearer&) = delete;
    ReplayStackClearer& operator=(const ReplayStackClearer&) = delete;

private:
    ReplayStack& files;
};

// Runs the lines of the files on the replay stack, always from the
// innermost one, until every file is done or the run is over; a file that
// cannot be read to its end ends the run. An OPEN among those lines only
// pushes its file, so deep nesting costs no call stack.
void runReplays(DBEngine& engine) {
    ReplayStack& files = engine.filesBeingReplayed();
    const ReplayStackClearer clearer(files);
    std::string line;
    while (!files.empty() && runGoesOn(engine)) {
        if (engine.stopRequested()) {
            engine.setStatementStopped(true);
            return;
        }
        ReplayedFile& file = files.innermost();
        if (file.lines->readLine(line)) {
            engine.locationReport().at(file.name, ++file.linesRead);
            if (const StopRequest* stop = engine.stopRequest()) stop->noteLineReplayed();
            parse(line, engine);
        } else if (file.lines->readError() != 0) {
            endRunOnReadError(engine, file.name, file.lines->readError());
        } else {
            files.pop();
        }
    }
}

void showStatement(TokenCursor& in, DBEngine& engine) {
    // With --evaluate, more than one word after SHOW is an expression.
    if (engine.options().evaluate && in.hasAtLeast(3)) {
        noteQueryFailure(showExpression(tokenize(in.restText()), engine, engine.out()), engine);
        return;
    }
    if (in.hasAtLeast(4)) syntaxError(engine);
    const PRelation table{std::string(in.peek())};
    if (const Relation* found = engine.getTableFromName(table.getName())) {
        displayTable(*found, engine.options(), engine.out(), engine.stopRequest(), engine.threadPool());
        if (engine.stopRequested()) engine.setStatementStopped(true);
    }
}

void closeStatement(TokenCursor& in, DBEngine& engine) {
    if (in.hasAtLeast(4)) syntaxError(engine);
    engine.deleteRelation(std::string(in.take()));
}

void saveStatement(TokenCursor& in, DBEngine& engine) {
    if (in.hasAtLeast(3)) syntaxError(engine);
    const std::string name(in.take());
    if (engine.save(name).ok()) {
        engine.noteSaved();
        return;
    }
    report(engine, Status::ioError("Failure to save: could not write " + name + ".txt."));
    engine.noteFailure();
}

void openStatement(TokenCursor& in, DBEngine& engine) {
    if (in.hasAtLeast(3)) syntaxError(engine);
    const std::string name(in.peek());
    reportOpenFailure(name, replaySaveFile(name, engine), engine);
}

void exitStatement(TokenCursor& /*in*/, DBEngine& engine) { engine.endRun(engine.exitStatus()); }

// ------------------------------------------------- TABLES, DESCRIBE, HELP

// A statement that only looks: read and carried out by its unit; its query
// error is printed, and fails the run.
void look(const Status& outcome, DBEngine& engine) {
    if (outcome.ok()) return;
    report(engine, outcome);
    engine.noteFailure();
}

void tablesStatement(TokenCursor& in, DBEngine& engine) {
    look(runTables(tokenize(in.restText()), engine.catalogue(), engine.out()), engine);
}

void describeStatement(TokenCursor& in, DBEngine& engine) {
    look(runDescribe(tokenize(in.restText()), engine.catalogue(), engine.out()), engine);
}

void helpStatement(TokenCursor& in, DBEngine& engine) { look(runHelp(tokenize(in.restText()), engine.out()), engine); }

}  // namespace

Status replaySaveFile(const std::string& name, DBEngine& engine) {
    int error = 0;
    std::optional<ReplayedFile> file = openReplayedFile(name, error);
    if (!file) return openFailure(error);
    ReplayStack& files = engine.filesBeingReplayed();
    // A file that opens itself, directly or through others, is refused; so
    // is one saved anew under the name of a file being replayed.
    if (files.holds(*file)) {
        report(engine, Status::ioError("Failure to open: " + name + ".txt is already being replayed."));
        engine.noteFailure();
        return Status();
    }
    const bool nested = !files.empty();
    if (nested) files.innermost().lines->releaseIdleBuffer();
    files.push(std::move(*file));
    // A replay already running reads the new file's lines next.
    if (!nested) runReplays(engine);
    return Status();
}

}  // namespace dbms
