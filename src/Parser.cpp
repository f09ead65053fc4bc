// Parser: statement entry, the tokeniser, the dispatcher, the parse records
// and the handler of every statement.
#include "Parser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Condition.h"
#include "Console.h"
#include "Keywords.h"
#include "Query.h"

namespace dbms {

namespace {

// Reads a token list from the front without ever reading past its end.
class TokenCursor {
public:
    explicit TokenCursor(TokenList& tokens) : tokens(tokens) {}
    bool atEnd() const { return pos >= tokens.size(); }
    size_t remaining() const { return tokens.size() - pos; }
    bool nextIs(std::string_view word, size_t ahead = 0) const {
        return pos + ahead < tokens.size() && tokens[pos + ahead] == word;
    }
    // The next token; empty text when none is left.
    const std::string& peek() const {
        static const std::string none;
        return atEnd() ? none : tokens[pos];
    }
    std::string take() {
        if (atEnd()) return {};
        return std::move(tokens[pos++]);
    }
    void skip() {
        if (!atEnd()) ++pos;
    }
    // The tokens not yet consumed.
    TokenList rest() {
        tokens.erase(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(pos));
        pos = 0;
        return std::move(tokens);
    }

private:
    TokenList& tokens;
    size_t pos = 0;
};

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

void parse(std::string line, DBEngine& engine) {
    if (engine.runEnded()) return;
    engine.storeCommands(line);
    par_line(tokenize(line), engine);
}

namespace {

bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

TokenList tokenize(const std::string& line) {
    // One pass over the line; a typical statement's tokens fit the first
    // reservation, so the list is allocated once.
    TokenList tokens;
    tokens.reserve(16);
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    const char* p = begin;
    for (;;) {
        while (p != end && isWhiteSpace(*p)) ++p;
        if (p == end) break;
        const char* const start = p;
        while (p != end && !isWhiteSpace(*p)) ++p;
        tokens.emplace_back(start, p);
    }
    return tokens;
}

namespace {

using Handler = TokenList (*)(TokenList, DBEngine&);

// The handlers, in the order of kStatementKeywords.
constexpr Handler kHandlers[] = {
    insertCMD, createCMD, deleteCMD, updateCMD, showCMD, exitCMD, openCMD, saveCMD, closeCMD,
};
static_assert(std::size(kHandlers) == std::size(kStatementKeywords));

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

}  // namespace

void par_line(TokenList tokens, DBEngine& engine) {
    std::ostream& out = engine.out();
    const bool echo = !engine.options().quiet;
    if (tokens.empty() || tokens.back() != ";") {
        out << "ERROR! missing semicolon \n";
        return;
    }
    for (size_t i = 0; i < std::size(kStatementKeywords); ++i) {
        if (tokens.front() != kStatementKeywords[i]) continue;
        if (echo) out << echoOf(i);
        tokens.erase(tokens.begin());
        kHandlers[i](std::move(tokens), engine);
        return;
    }
    if (tokens.size() > 1 && tokens[1] == kQueryArrow) {
        if (echo) out << "Passing query to dbEngine.\n";
        query(std::move(tokens), engine);
        return;
    }
    out << "Not a valid command or query.\n";
    endRunOnError(engine);
}

void query(TokenList tokens, DBEngine& engine) {
    if (engine.options().evaluate) {
        if (!evaluateQuery(tokens, engine, engine.out())) engine.noteFailure();
        return;
    }
    // The query names its result; the expression is accepted, not evaluated.
    TokenCursor cursor(tokens);
    const PRelation result(cursor.take());
    (void)result;
}

void displayTokenList(const TokenList& tokens) { displayTokenList(tokens, std::cout); }

void displayTokenList(const TokenList& tokens, std::ostream& out) {
    out << "TokenList: \n";
    for (const std::string& token : tokens) out << token << '\n';
}

// ------------------------------------------------------------- CREATE TABLE

bool readDeclaredSize(const std::string& sizeText, int32_t& size) {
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
bool readTypeToken(const std::string& token, PAttribute& column) {
    if (token == "INTEGER") {
        column.setPAttributeType(token);
        return true;
    }
    const size_t paren = token.find('(');
    const std::string sizeText = paren == std::string::npos ? token : token.substr(paren + 1);
    int32_t size = 0;
    if (!readDeclaredSize(sizeText, size)) return false;
    column.setPAttributeType(paren == std::string::npos ? token : token.substr(0, paren));
    column.setPAttributeSize(size);
    return true;
}

// Column definitions up to the closing ")"; false when the list runs out
// first or a type token has no readable size.
bool readColumnDefinitions(TokenCursor& in, std::vector<PAttribute>& columns) {
    while (!in.nextIs(")")) {
        PAttribute column;
        if (in.nextIs(",")) in.skip();
        if (in.remaining() < 2) return false;
        column.setPAttributeName(in.take());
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
        const auto [first, last] = byName.equal_range(in.take());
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

}  // namespace

TokenList createCMD(TokenList tokens, DBEngine& engine) {
    TokenCursor in(tokens);
    if (!in.nextIs("TABLE")) {
        syntaxError(engine.out(), "1");
        return in.rest();
    }
    in.skip();
    PRelation table;
    table.setPRelation(in.take());
    if (!in.nextIs("(")) {
        syntaxError(engine.out(), "2");
        return in.rest();
    }
    in.skip();
    std::vector<PAttribute> definitions;
    if (!readColumnDefinitions(in, definitions)) {
        syntaxError(engine.out(), "3");
        return in.rest();
    }
    in.skip();
    readPrimaryKey(in, definitions);
    engine.createTable(table.getName(), buildColumns(definitions));
    return in.rest();
}

// -------------------------------------------------------------- INSERT INTO

namespace {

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
bool readValues(TokenCursor& in, const Relation& table, DBEngine& engine, Tuple& tuple) {
    const std::vector<std::string> types = table.getColumnTypes();
    tuple.reserve(types.size());
    for (const std::string& type : types) {
        if (in.atEnd()) {
            tooManyValues(table, engine);
            return false;
        }
        const bool quoted = in.peek().starts_with('"');
        const bool integer = type == "INTEGER";
        if (integer == quoted) {
            typeError(integer ? "Incorrect type matching. Tried to insert string."
                              : "Incorrect type matching. Tried to insert integer.",
                      table, engine);
            return false;
        }
        tuple.push_back(integer ? in.take() : unquoted(in.take()));
        if (in.nextIs(",")) in.skip();
    }
    return true;
}

}  // namespace

TokenList insertCMD(TokenList tokens, DBEngine& engine) {
    TokenCursor in(tokens);
    if (!in.nextIs("INTO")) {
        syntaxError(engine.out(), "1");
        return in.rest();
    }
    in.skip();
    const std::string name = in.take();
    const Relation* table = engine.getTableFromName(name);
    // A miss has been reported by the lookup, which falls back to another table.
    if (table == nullptr || !table->hasName(name)) return in.rest();
    if (!in.nextIs("VALUES") || !in.nextIs("FROM", 1)) {
        syntaxError(engine.out(), "2");
        return in.rest();
    }
    in.skip();
    in.skip();
    if (in.nextIs("RELATION")) {
        in.skip();
        engine.out() << "Not yet implemented.\n";
        return in.rest();
    }
    if (!in.nextIs("(")) {
        syntaxError(engine.out(), "3");
        syntaxError(engine.out(), "2");
        return in.rest();
    }
    in.skip();
    // Nothing changes the catalogue before the insertion, so `table` stays valid.
    Tuple tuple;
    if (!readValues(in, *table, engine, tuple)) return in.rest();
    if (!in.nextIs(")")) {
        tooManyValues(*table, engine);
        return in.rest();
    }
    engine.insertValues(name, std::move(tuple));
    in.skip();
    return in.rest();
}

// ---------------------------------------------------------- UPDATE, DELETE

namespace {

// WHERE ( left op right [AND|OR left op right ...] ): read into a parse
// record and dropped; the clause changes nothing and prints nothing.
void readComparisons(TokenCursor& in) {
    PComparison comparison;
    while (!in.atEnd() && !in.nextIs(")")) {
        if (in.nextIs("AND") || in.nextIs("OR")) {
            in.skip();
            continue;
        }
        if (in.remaining() < 3) return;
        POperand left;
        POp op;
        POperand right;
        left.setPOperand(in.take());
        op.setPOp(in.take());
        right.setPOperand(in.take());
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
        working.setPAttributeName(in.take());
        columns.push_back(working);
        working.setPAttributeName("~");
        if (in.nextIs("=")) {
            in.skip();
            if (in.atEnd()) return false;
            values.push_back(in.take());
        } else {
            syntaxError(out, "2");
        }
        if (in.nextIs(",")) in.skip();
    }
    return true;
}

}  // namespace

namespace {

// UPDATE's clauses read for their syntax alone; prints the syntax messages.
TokenList readUpdate(TokenList tokens, DBEngine& engine) {
    TokenCursor in(tokens);
    const PRelation table(in.take());
    if (!in.nextIs("SET")) {
        syntaxError(engine.out(), "1");
        return in.rest();
    }
    in.skip();
    if (!in.nextIs("(")) {
        readWhereClause(in, 0);
        return in.rest();
    }
    in.skip();
    if (!readAssignments(in, engine.out())) {
        syntaxError(engine.out(), "3");
        return in.rest();
    }
    readWhereClause(in, 1);
    return in.rest();
}

// A statement that UPDATE or DELETE carries out; a query error counts
// against the run's final status.
void carryOut(bool (*apply)(const TokenList&, DBEngine&, std::ostream&), const TokenList& words, DBEngine& engine) {
    if (!apply(words, engine, engine.out())) engine.noteFailure();
}

}  // namespace

TokenList updateCMD(TokenList tokens, DBEngine& engine) {
    if (!engine.options().evaluate) return readUpdate(std::move(tokens), engine);
    // A statement that got a syntax message changes nothing.
    const TokenList words = tokens;
    const size_t messagesBefore = syntaxMessages;
    TokenList rest = readUpdate(std::move(tokens), engine);
    if (syntaxMessages == messagesBefore) carryOut(applyUpdate, words, engine);
    return rest;
}

TokenList deleteCMD(TokenList tokens, DBEngine& engine) {
    TokenCursor in(tokens);
    if (!in.nextIs("FROM")) {
        syntaxError(engine.out());
        return in.rest();
    }
    if (engine.options().evaluate) carryOut(applyDelete, tokens, engine);
    in.skip();
    const PRelation table(in.peek());
    readWhereClause(in, 1);
    return in.rest();
}

// --------------------------------------------- SHOW, CLOSE, SAVE, OPEN, EXIT

namespace {

const std::string& firstToken(const TokenList& tokens) {
    static const std::string none;
    return tokens.empty() ? none : tokens.front();
}

TokenList withoutFirst(TokenList tokens) {
    if (!tokens.empty()) tokens.erase(tokens.begin());
    return tokens;
}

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
// any other reason for not opening a file is told.
void reportOpenFailure(const std::string& name, int error, std::ostream& out) {
    if (error == 0 || error == ENOENT || error == ENOTDIR || error == EISDIR) return;
    out << "Failure to open: " << name << ".txt: " << std::strerror(error) << '\n';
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
    return ReplayedFile{info.st_dev, info.st_ino, resolvedPath(path),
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
// innermost one, until every file is done or the run is over. An OPEN among
// those lines only pushes its file, so deep nesting costs no call stack.
void runReplays(DBEngine& engine) {
    ReplayStack& files = engine.filesBeingReplayed();
    const ReplayStackClearer clearer(files);
    std::string line;
    while (!files.empty() && runGoesOn(engine)) {
        if (files.innermost().lines->readLine(line)) {
            parse(std::move(line), engine);
        } else {
            files.pop();
        }
    }
}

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
        return 0;
    }
    const bool nested = !files.empty();
    if (nested) files.innermost().lines->releaseIdleBuffer();
    files.push(std::move(*file));
    // A replay already running reads the new file's lines next.
    if (!nested) runReplays(engine);
    return 0;
}

TokenList showCMD(TokenList tokens, DBEngine& engine) {
    if (tokens.size() > 3) syntaxError(engine.out());
    const PRelation table(firstToken(tokens));
    if (const Relation* found = engine.getTableFromName(table.getName())) found->display(engine.out());
    return tokens;
}

TokenList closeCMD(TokenList tokens, DBEngine& engine) {
    if (tokens.size() > 3) syntaxError(engine.out());
    engine.deleteRelation(firstToken(tokens));
    return withoutFirst(std::move(tokens));
}

TokenList saveCMD(TokenList tokens, DBEngine& engine) {
    if (tokens.size() > 2) syntaxError(engine.out());
    const std::string& name = firstToken(tokens);
    if (!engine.save(name)) engine.out() << "Failure to save: could not write " << name << ".txt.\n";
    return withoutFirst(std::move(tokens));
}

TokenList openCMD(TokenList tokens, DBEngine& engine) {
    if (tokens.size() > 2) syntaxError(engine.out());
    const std::string& name = firstToken(tokens);
    reportOpenFailure(name, replaySaveFile(name, engine), engine.out());
    return tokens;
}

TokenList exitCMD(TokenList tokens, DBEngine& engine) {
    engine.endRun(engine.exitStatus());
    return tokens;
}

}  // namespace dbms
