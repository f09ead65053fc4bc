// Parser: statement entry, the tokeniser, the dispatcher, the parse records
// and the handler of every statement.
#include "Parser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Condition.h"
#include "Keywords.h"
#include "LineIO.h"
#include "Query.h"
#include "Run.h"

namespace dbms {

namespace {

bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Where the word that starts at `from` ends: the first white space at or
// after it, or the end of the text. Eight bytes are tested at a time for
// one below '!', the only bytes that can be white space, and each such
// byte is then checked alone.
size_t wordEndFrom(std::string_view text, size_t from) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        for (uint64_t below = (word - kOnes * '!') & ~word & kHighBits; below != 0; below &= below - 1) {
            const size_t at = i + static_cast<size_t>(__builtin_ctzll(below)) / 8;
            if (isWhiteSpace(text[at])) return at;
        }
    }
    while (i < text.size() && !isWhiteSpace(text[i])) ++i;
    return i;
}

// Reads the white-space-separated words of a statement from the front, one
// at a time, straight from its text: no list of words is built, and no read
// goes past the end. A cheap value type; a copy reads on independently.
class TokenCursor {
public:
    explicit TokenCursor(std::string_view text) : text(text) { settle(); }
    bool atEnd() const { return pos == text.size(); }
    // True when at least `count` words are left.
    bool hasAtLeast(size_t count) const {
        TokenCursor ahead = *this;
        for (; count > 0; --count) {
            if (ahead.atEnd()) return false;
            ahead.skip();
        }
        return true;
    }
    bool nextIs(std::string_view word, size_t ahead = 0) const {
        if (ahead == 0) return !atEnd() && peek() == word;
        TokenCursor later = *this;
        for (; ahead > 0 && !later.atEnd(); --ahead) later.skip();
        return !later.atEnd() && later.peek() == word;
    }
    // The next word; empty text when none is left.
    std::string_view peek() const { return {text.data() + pos, wordEnd - pos}; }
    std::string_view take() {
        const std::string_view word = peek();
        skip();
        return word;
    }
    void skip() {
        // A word ends at white space or at the end of the text.
        pos = wordEnd < text.size() ? wordEnd + 1 : wordEnd;
        settle();
    }
    // The text from the next word on.
    std::string_view restText() const { return {text.data() + pos, text.size() - pos}; }

private:
    // Moves past white space to the next word and finds where it ends.
    void settle() {
        while (pos < text.size() && isWhiteSpace(text[pos])) ++pos;
        wordEnd = wordEndFrom(text, pos);
    }

    std::string_view text;
    size_t pos = 0;
    size_t wordEnd = 0;
};

// The last word of a statement's text; empty text when it has none.
std::string_view lastWord(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && isWhiteSpace(text[end - 1])) --end;
    size_t begin = end;
    while (begin > 0 && !isWhiteSpace(text[begin - 1])) --begin;
    return text.substr(begin, end - begin);
}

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

// Runs a statement handler on a token list; returns the words it left.
TokenList runOnList(Statement statement, const TokenList& tokens, DBEngine& engine) {
    const std::string line = joined(tokens);
    TokenCursor in(line);
    statement(in, engine);
    return tokenize(in.restText());
}

// How many syntax messages this thread has printed: UPDATE compares the
// count before and after reading its clauses to know whether they were clean.
thread_local size_t syntaxMessages = 0;

void syntaxError(std::ostream& out, std::string_view number = {}) {
    ++syntaxMessages;
    out << "Syntax error!" << (number.empty() ? "" : " ") << number << '\n';
}

// An error that ends the run: with --keep-going the run goes on with the
// next line, and only its final status tells of the error.
void endRunOnError(DBEngine& engine) {
    if (engine.options().keepGoing) {
        engine.noteFailure();
    } else {
        engine.endRun(1);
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

void insertStatement(TokenCursor& in, DBEngine& engine);
void createStatement(TokenCursor& in, DBEngine& engine);
void deleteStatement(TokenCursor& in, DBEngine& engine);
void updateStatement(TokenCursor& in, DBEngine& engine);
void showStatement(TokenCursor& in, DBEngine& engine);
void exitStatement(TokenCursor& in, DBEngine& engine);
void openStatement(TokenCursor& in, DBEngine& engine);
void saveStatement(TokenCursor& in, DBEngine& engine);
void closeStatement(TokenCursor& in, DBEngine& engine);

// The handlers, in the order of kStatementKeywords.
constexpr Statement kStatements[] = {
    insertStatement, createStatement, deleteStatement, updateStatement, showStatement,
    exitStatement,   openStatement,   saveStatement,   closeStatement,
};
static_assert(std::size(kStatements) == std::size(kStatementKeywords));

// The echo of a statement's command word, printed before its handler runs;
// composed once, so that each statement costs a single write.
const std::string& echoOf(size_t statementIndex) {
    static const std::vector<std::string> echoes = [] {
        std::vector<std::string> texts;
        for (const std::string_view keyword : kStatementKeywords) {
            texts.push_back("\nPassing the following arguments to dbEngine: \nCommand: " + std::string(keyword) + '\n');
        }
        return texts;
    }();
    return echoes[statementIndex];
}

// Dispatches one statement read from its text: the handler of its command
// word, a query, or the refusal of the line.
void runStatement(std::string_view line, DBEngine& engine) {
    std::ostream& out = engine.out();
    const bool echo = !engine.options().quiet;
    if (lastWord(line) != ";") {
        out << "ERROR! missing semicolon \n";
        return;
    }
    TokenCursor in(line);
    for (size_t i = 0; i < std::size(kStatementKeywords); ++i) {
        if (!in.nextIs(kStatementKeywords[i])) continue;
        if (echo) putText(out, echoOf(i));
        in.skip();
        kStatements[i](in, engine);
        return;
    }
    if (in.nextIs(kQueryArrow, 1)) {
        if (echo) out << "Passing query to dbEngine.\n";
        query(tokenize(line), engine);
        return;
    }
    out << "Not a valid command or query.\n";
    endRunOnError(engine);
}

}  // namespace

void parse(std::string_view line, DBEngine& engine) {
    if (engine.runEnded()) return;
    const size_t logged = engine.commandCount();
    engine.storeCommands(line);
    engine.setStatementStopped(false);
    runStatement(line, engine);
    // A stopped statement changed nothing, so a later SAVE must not write it.
    if (engine.statementStopped() && engine.commandCount() == logged + 1) engine.forgetLastCommand();
}

TokenList tokenize(std::string_view line) {
    TokenList tokens;
    for (TokenCursor in(line); !in.atEnd();) tokens.emplace_back(in.take());
    return tokens;
}

void par_line(TokenList tokens, DBEngine& engine) { runStatement(joined(tokens), engine); }

void query(TokenList tokens, DBEngine& engine) {
    if (engine.options().evaluate) {
        if (!evaluateQuery(tokens, engine, engine.out())) engine.noteFailure();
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

TokenList insertCMD(TokenList tokens, DBEngine& engine) { return runOnList(insertStatement, tokens, engine); }
TokenList createCMD(TokenList tokens, DBEngine& engine) { return runOnList(createStatement, tokens, engine); }
TokenList deleteCMD(TokenList tokens, DBEngine& engine) { return runOnList(deleteStatement, tokens, engine); }
TokenList updateCMD(TokenList tokens, DBEngine& engine) { return runOnList(updateStatement, tokens, engine); }
TokenList showCMD(TokenList tokens, DBEngine& engine) { return runOnList(showStatement, tokens, engine); }
TokenList exitCMD(TokenList tokens, DBEngine& engine) { return runOnList(exitStatement, tokens, engine); }
TokenList openCMD(TokenList tokens, DBEngine& engine) { return runOnList(openStatement, tokens, engine); }
TokenList saveCMD(TokenList tokens, DBEngine& engine) { return runOnList(saveStatement, tokens, engine); }
TokenList closeCMD(TokenList tokens, DBEngine& engine) { return runOnList(closeStatement, tokens, engine); }

// ------------------------------------------------------------- CREATE TABLE

bool readDeclaredSize(std::string_view sizeText, int32_t& size) {
    size_t i = 0;
    const bool negative = !sizeText.empty() && sizeText[0] == '-';
    if (!sizeText.empty() && (sizeText[0] == '+' || sizeText[0] == '-')) ++i;
    const auto isDigit = [&sizeText](size_t at) {
        return at < sizeText.size() && sizeText[at] >= '0' && sizeText[at] <= '9';
    };
    if (!isDigit(i)) return false;
    int64_t magnitude = 0;
    for (; isDigit(i); ++i) {
        magnitude = magnitude * 10 + (sizeText[i] - '0');
        if (magnitude > int64_t{INT32_MAX} + 1) return false;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) return false;
    size = static_cast<int32_t>(value);
    return true;
}

namespace {

// Splits a type token into its type text and declared size; false when the
// size cannot be read.
bool readTypeToken(std::string_view token, PAttribute& column) {
    if (token == "INTEGER") {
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
        syntaxError(engine.out(), "1");
        return;
    }
    in.skip();
    PRelation table;
    table.setPRelation(std::string(in.take()));
    if (!in.nextIs("(")) {
        syntaxError(engine.out(), "2");
        return;
    }
    in.skip();
    std::vector<PAttribute> definitions;
    if (!readColumnDefinitions(in, definitions)) {
        syntaxError(engine.out(), "3");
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
    engine.out() << message << '\n';
    listExpectedTypes(table.getColumnsWithoutCells(), engine.out());
    endRunOnError(engine);
}

void tooManyValues(const Relation& table, DBEngine& engine) {
    engine.out() << "Too many values trying to be inserted. Only insert " << table.getSize() << " values.";
    listExpectedTypes(table.getColumnsWithoutCells(), engine.out());
    endRunOnError(engine);
}

// One value per column, checked against the column's type; false (after
// the report that ends the run) on a value of the wrong kind or none at all.
// The values are views into the statement's text.
bool readValues(TokenCursor& in, const Relation& table, DBEngine& engine, std::span<std::string_view> cells) {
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

void insertStatement(TokenCursor& in, DBEngine& engine) {
    if (!in.nextIs("INTO")) {
        syntaxError(engine.out(), "1");
        return;
    }
    in.skip();
    const std::string_view name = in.take();
    const Relation* table = engine.getTableFromName(name);
    // A miss has been reported by the lookup, which falls back to another table.
    if (table == nullptr || !table->hasName(name)) return;
    if (!in.nextIs("VALUES") || !in.nextIs("FROM", 1)) {
        syntaxError(engine.out(), "2");
        return;
    }
    in.skip();
    in.skip();
    if (in.nextIs("RELATION")) {
        in.skip();
        engine.out() << "Not yet implemented.\n";
        return;
    }
    if (!in.nextIs("(")) {
        syntaxError(engine.out(), "3");
        syntaxError(engine.out(), "2");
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

// WHERE ( left op right [AND|OR left op right ...] ): read into a parse
// record and dropped; the clause changes nothing and prints nothing.
void readComparisons(TokenCursor& in) {
    PComparison comparison;
    while (!in.atEnd() && !in.nextIs(")")) {
        if (in.nextIs("AND") || in.nextIs("OR")) {
            in.skip();
            continue;
        }
        if (!in.hasAtLeast(3)) return;
        POperand left;
        POp op;
        POperand right;
        left.setPOperand(std::string(in.take()));
        op.setPOp(std::string(in.take()));
        right.setPOperand(std::string(in.take()));
        comparison.setPComparison(left.getPOperand(), op.getPOp(), right.getPOperand());
    }
}

// Reads a WHERE clause whose "WHERE" stands `ahead` tokens from the cursor.
void readWhereClause(TokenCursor& in, size_t ahead) {
    if (!in.nextIs("WHERE", ahead) || !in.nextIs("(", ahead + 1)) return;
    for (size_t i = 0; i < ahead + 2; ++i) in.skip();
    readComparisons(in);
}

// column = value pairs up to the closing ")", which stays in place; false
// when the list runs out first. A name with no "=" after it, also when
// nothing follows it, is reported and the list goes on.
bool readAssignments(TokenCursor& in, std::ostream& out) {
    std::vector<PAttribute> columns;
    std::vector<std::string> values;
    PAttribute working;
    while (!in.nextIs(")")) {
        if (in.atEnd()) return false;
        working.setPAttributeName(std::string(in.take()));
        columns.push_back(working);
        working.setPAttributeName("~");
        if (in.nextIs("=")) {
            in.skip();
            if (in.atEnd()) return false;
            values.emplace_back(in.take());
        } else {
            syntaxError(out, "2");
        }
        if (in.nextIs(",")) in.skip();
    }
    return true;
}

// UPDATE's clauses read for their syntax alone; prints the syntax messages.
void readUpdate(TokenCursor& in, DBEngine& engine) {
    const PRelation table{std::string(in.take())};
    if (!in.nextIs("SET")) {
        syntaxError(engine.out(), "1");
        return;
    }
    in.skip();
    if (!in.nextIs("(")) {
        readWhereClause(in, 0);
        return;
    }
    in.skip();
    if (!readAssignments(in, engine.out())) {
        syntaxError(engine.out(), "3");
        return;
    }
    readWhereClause(in, 1);
}

// A statement that UPDATE or DELETE carries out, on its words after the
// command word; a query error counts against the run's final status.
void carryOut(bool (*apply)(const TokenList&, DBEngine&, std::ostream&), const TokenCursor& in, DBEngine& engine) {
    if (!apply(tokenize(in.restText()), engine, engine.out())) engine.noteFailure();
}

void updateStatement(TokenCursor& in, DBEngine& engine) {
    if (!engine.options().evaluate) {
        readUpdate(in, engine);
        return;
    }
    // A statement that got a syntax message changes nothing.
    const TokenCursor start = in;
    const size_t messagesBefore = syntaxMessages;
    readUpdate(in, engine);
    if (syntaxMessages == messagesBefore) carryOut(applyUpdate, start, engine);
}

void deleteStatement(TokenCursor& in, DBEngine& engine) {
    if (!in.nextIs("FROM")) {
        syntaxError(engine.out());
        return;
    }
    if (engine.options().evaluate) carryOut(applyDelete, in, engine);
    in.skip();
    const PRelation table{std::string(in.peek())};
    readWhereClause(in, 1);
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
void reportOpenFailure(const std::string& name, int error, DBEngine& engine) {
    if (error == 0 || error == ENOENT || error == ENOTDIR || error == EISDIR) return;
    engine.out() << "Failure to open: " << name << ".txt: " << std::strerror(error) << '\n';
    engine.noteFailure();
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
    return ReplayedFile{info.st_dev, info.st_ino, path, resolvedPath(path),
                        std::unique_ptr<LineReader, CloseReplayedFile>(new LineReader(fd))};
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
            parse(line, engine);
        } else if (file.lines->readError() != 0) {
            endRunOnReadError(engine, file.name, file.lines->readError());
        } else {
            files.pop();
        }
    }
}

void showStatement(TokenCursor& in, DBEngine& engine) {
    if (in.hasAtLeast(4)) syntaxError(engine.out());
    const PRelation table{std::string(in.peek())};
    if (const Relation* found = engine.getTableFromName(table.getName())) {
        found->display(engine.out(), engine.stopRequest());
        if (engine.stopRequested()) engine.setStatementStopped(true);
    }
}

void closeStatement(TokenCursor& in, DBEngine& engine) {
    if (in.hasAtLeast(4)) syntaxError(engine.out());
    engine.deleteRelation(std::string(in.take()));
}

void saveStatement(TokenCursor& in, DBEngine& engine) {
    if (in.hasAtLeast(3)) syntaxError(engine.out());
    const std::string name(in.take());
    if (engine.save(name)) return;
    engine.out() << "Failure to save: could not write " << name << ".txt.\n";
    engine.noteFailure();
}

void openStatement(TokenCursor& in, DBEngine& engine) {
    if (in.hasAtLeast(3)) syntaxError(engine.out());
    const std::string name(in.peek());
    reportOpenFailure(name, replaySaveFile(name, engine), engine);
}

void exitStatement(TokenCursor& /*in*/, DBEngine& engine) { engine.endRun(engine.exitStatus()); }

}  // namespace

int replaySaveFile(const std::string& name, DBEngine& engine) {
    int error = 0;
    std::optional<ReplayedFile> file = openReplayedFile(name, error);
    if (!file) return error;
    ReplayStack& files = engine.filesBeingReplayed();
    // A file that opens itself, directly or through others, is refused; so
    // is one saved anew under the name of a file being replayed.
    if (files.holds(*file)) {
        engine.out() << "Failure to open: " << name << ".txt is already being replayed.\n";
        engine.noteFailure();
        return 0;
    }
    const bool nested = !files.empty();
    if (nested) files.innermost().lines->releaseIdleBuffer();
    files.push(std::move(*file));
    // A replay already running reads the new file's lines next.
    if (!nested) runReplays(engine);
    return 0;
}

}  // namespace dbms
