// Parser: statement entry, the dispatcher, every statement handler and the
// console's line input and buffered output.
#include "Parser.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <streambuf>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Condition.h"

namespace {

std::ostream& out() { return std::cout; }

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

void syntaxError(std::string_view number = {}) {
    out() << "Syntax error!" << (number.empty() ? "" : " ") << number << '\n';
}

}  // namespace

void PComparison::setPComparison(std::string leftText, std::string opText, std::string rightText) {
    left.setPOperand(std::move(leftText));
    op.setPOp(std::move(opText));
    right.setPOperand(std::move(rightText));
}

// ---------------------------------------------------------- statement entry

void parse(std::string line, DBEngine& engine) {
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

struct Statement {
    std::string_view keyword;
    Handler handler;
};

constexpr Statement kStatements[] = {
    {"INSERT", insertCMD}, {"CREATE", createCMD}, {"DELETE", deleteCMD}, {"UPDATE", updateCMD}, {"SHOW", showCMD},
    {"EXIT", exitCMD},     {"OPEN", openCMD},     {"SAVE", saveCMD},     {"CLOSE", closeCMD},
};

// The echo of a statement's command word, printed before its handler runs;
// composed once, so that each statement costs a single write.
const std::string& echoOf(size_t statementIndex) {
    static const std::vector<std::string> echoes = [] {
        std::vector<std::string> texts;
        for (const Statement& statement : kStatements) {
            texts.push_back(
                "\nPassing the following arguments to dbEngine: \nCommand: " + std::string(statement.keyword) + '\n');
        }
        return texts;
    }();
    return echoes[statementIndex];
}

}  // namespace

void par_line(TokenList tokens, DBEngine& engine) {
    if (tokens.empty() || tokens.back() != ";") {
        out() << "ERROR! missing semicolon \n";
        return;
    }
    for (size_t i = 0; i < std::size(kStatements); ++i) {
        const Statement& statement = kStatements[i];
        if (tokens.front() != statement.keyword) continue;
        out() << echoOf(i);
        tokens.erase(tokens.begin());
        statement.handler(std::move(tokens), engine);
        return;
    }
    if (tokens.size() > 1 && tokens[1] == "<-") {
        out() << "Passing query to dbEngine.\n";
        query(std::move(tokens), engine);
        return;
    }
    out() << "Not a valid command or query.\n";
    endProcess(1);
}

void query(TokenList tokens, DBEngine& /*engine*/) {
    // The query names its result; the expression is accepted, not evaluated.
    TokenCursor cursor(tokens);
    const PRelation result(cursor.take());
    (void)result;
}

void displayTokenList(const TokenList& tokens) {
    out() << "TokenList: \n";
    for (const std::string& token : tokens) out() << token << '\n';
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
    while (!in.atEnd() && !in.nextIs(")")) {
        if (in.nextIs(",")) in.skip();
        if (in.atEnd()) break;
        const auto [first, last] = byName.equal_range(in.take());
        for (auto match = first; match != last; ++match) columns[match->second].setPAttributeKey();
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
        syntaxError("1");
        return in.rest();
    }
    in.skip();
    PRelation table;
    table.setPRelation(in.take());
    if (!in.nextIs("(")) {
        syntaxError("2");
        return in.rest();
    }
    in.skip();
    std::vector<PAttribute> definitions;
    if (!readColumnDefinitions(in, definitions)) {
        syntaxError("3");
        return in.rest();
    }
    in.skip();
    readPrimaryKey(in, definitions);
    engine.createTable(table.getName(), buildColumns(definitions));
    return in.rest();
}

// -------------------------------------------------------------- INSERT INTO

namespace {

void listExpectedTypes(const std::vector<Attribute>& columns) {
    out() << "The values should be: ";
    for (const Attribute& column : columns) out() << column.typeWithSize() << '\n';
}

[[noreturn]] void typeError(std::string_view message, const std::vector<Attribute>& columns) {
    out() << message << '\n';
    listExpectedTypes(columns);
    endProcess(1);
}

[[noreturn]] void tooManyValues(const std::vector<Attribute>& columns) {
    out() << "Too many values trying to be inserted. Only insert " << columns.size() << " values.";
    listExpectedTypes(columns);
    endProcess(1);
}

// One value per column, checked against the column's type; a value of the
// wrong kind, or no value at all, ends the process. Only the error reports
// need the full column descriptions, so only they fetch them.
Tuple readValues(TokenCursor& in, const Relation& table) {
    const std::vector<std::string> types = table.getColumnTypes();
    Tuple tuple;
    tuple.reserve(types.size());
    for (const std::string& type : types) {
        if (in.atEnd()) tooManyValues(table.getColumnsWithoutCells());
        const bool quoted = in.peek().starts_with('"');
        if (type == "INTEGER") {
            if (quoted) typeError("Incorrect type matching. Tried to insert string.", table.getColumnsWithoutCells());
            tuple.push_back(in.take());
        } else {
            if (!quoted) typeError("Incorrect type matching. Tried to insert integer.", table.getColumnsWithoutCells());
            tuple.push_back(dbms::unquoted(in.take()));
        }
        if (in.nextIs(",")) in.skip();
    }
    return tuple;
}

}  // namespace

TokenList insertCMD(TokenList tokens, DBEngine& engine) {
    TokenCursor in(tokens);
    if (!in.nextIs("INTO")) {
        syntaxError("1");
        return in.rest();
    }
    in.skip();
    const std::string name = in.take();
    const Relation* table = engine.getTableFromName(name);
    // A miss has been reported by the lookup, which falls back to another table.
    if (table == nullptr || !table->hasName(name)) return in.rest();
    if (!in.nextIs("VALUES") || !in.nextIs("FROM", 1)) {
        syntaxError("2");
        return in.rest();
    }
    in.skip();
    in.skip();
    if (in.nextIs("RELATION")) {
        in.skip();
        out() << "Not yet implemented.\n";
        return in.rest();
    }
    if (!in.nextIs("(")) {
        syntaxError("3");
        syntaxError("2");
        return in.rest();
    }
    in.skip();
    // Nothing changes the catalogue before the insertion, so `table` stays valid.
    Tuple tuple = readValues(in, *table);
    if (!in.nextIs(")")) tooManyValues(table->getColumnsWithoutCells());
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
// when the list runs out first.
bool readAssignments(TokenCursor& in) {
    std::vector<PAttribute> columns;
    std::vector<std::string> values;
    PAttribute working;
    while (!in.nextIs(")")) {
        if (in.atEnd()) return false;
        working.setPAttributeName(in.take());
        columns.push_back(working);
        working.setPAttributeName("~");
        if (in.atEnd()) return false;
        if (in.nextIs("=")) {
            in.skip();
            if (in.atEnd()) return false;
            values.push_back(in.take());
        } else {
            syntaxError("2");
        }
        if (in.nextIs(",")) in.skip();
    }
    return true;
}

}  // namespace

TokenList updateCMD(TokenList tokens, DBEngine& /*engine*/) {
    TokenCursor in(tokens);
    const PRelation table(in.take());
    if (!in.nextIs("SET")) {
        syntaxError("1");
        return in.rest();
    }
    in.skip();
    if (!in.nextIs("(")) {
        readWhereClause(in, 0);
        return in.rest();
    }
    in.skip();
    if (!readAssignments(in)) {
        syntaxError("3");
        return in.rest();
    }
    readWhereClause(in, 1);
    return in.rest();
}

TokenList deleteCMD(TokenList tokens, DBEngine& /*engine*/) {
    TokenCursor in(tokens);
    if (!in.nextIs("FROM")) {
        syntaxError();
        return in.rest();
    }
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

// The files being replayed at this moment, by their identity on disk, so
// that a file opening itself, directly or through others, is caught.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};

std::vector<FileIdentity>& filesBeingReplayed() {
    static std::vector<FileIdentity> files;
    return files;
}

class ReplayMark {
public:
    explicit ReplayMark(FileIdentity file) { filesBeingReplayed().push_back(file); }
    ~ReplayMark() { filesBeingReplayed().pop_back(); }
    ReplayMark(const ReplayMark&) = delete;
    ReplayMark& operator=(const ReplayMark&) = delete;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

// Opens a save file for reading without waiting on a special file such as
// a pipe with no writer; -1 when it cannot be opened.
int openForReplay(const std::string& path) {
    if (path.find('\0') != std::string::npos) return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void replay(const std::string& name, DBEngine& engine) {
    const FileDescriptor file(openForReplay(name + ".txt"));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0) return;
    const FileIdentity identity{info.st_dev, info.st_ino};
    for (const FileIdentity& open : filesBeingReplayed()) {
        if (open == identity) {
            out() << "Failure to open: " << name << ".txt is already being replayed.\n";
            return;
        }
    }
    const ReplayMark mark(identity);
    LineReader reader(file.get());
    std::string line;
    while (reader.readLine(line)) parse(std::move(line), engine);
}

}  // namespace

TokenList showCMD(TokenList tokens, DBEngine& engine) {
    if (tokens.size() > 3) syntaxError();
    const PRelation table(firstToken(tokens));
    if (const Relation* found = engine.getTableFromName(table.getName())) found->display();
    return tokens;
}

TokenList closeCMD(TokenList tokens, DBEngine& engine) {
    if (tokens.size() > 3) syntaxError();
    engine.deleteRelation(firstToken(tokens));
    return withoutFirst(std::move(tokens));
}

TokenList saveCMD(TokenList tokens, DBEngine& engine) {
    if (tokens.size() > 2) syntaxError();
    const std::string& name = firstToken(tokens);
    if (!engine.save(name)) out() << "Failure to save: could not write " << name << ".txt.\n";
    return withoutFirst(std::move(tokens));
}

TokenList openCMD(TokenList tokens, DBEngine& engine) {
    if (tokens.size() > 2) syntaxError();
    replay(firstToken(tokens), engine);
    return tokens;
}

TokenList exitCMD(TokenList /*tokens*/, DBEngine& /*engine*/) { endProcess(0); }

// ---------------------------------------------------------- ending and I/O

namespace {

ProcessEndHook processEndHook = nullptr;

// Writes everything, retrying after interruptions; drops output that
// cannot be written so that a closed output never stalls the program.
void writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        length -= static_cast<size_t>(written);
    }
}

class OutputBuffer : public std::streambuf {
public:
    explicit OutputBuffer(int fd) : fd(fd), storage(new char[kSize]) { setp(storage.get(), storage.get() + kSize); }

protected:
    int_type overflow(int_type ch) override {
        sync();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const auto length = static_cast<size_t>(count);
        // An empty text may come without storage (an empty string_view).
        if (length == 0) return 0;
        if (length > static_cast<size_t>(epptr() - pptr())) sync();
        if (length >= kSize) {
            writeAll(fd, text, length);
        } else {
            std::memcpy(pptr(), text, length);
            pbump(static_cast<int>(length));
        }
        return count;
    }

    int sync() override {
        writeAll(fd, pbase(), static_cast<size_t>(pptr() - pbase()));
        setp(storage.get(), storage.get() + kSize);
        return 0;
    }

private:
    static constexpr size_t kSize = size_t{1} << 16;
    int fd;
    std::unique_ptr<char[]> storage;
};

// True when a read from the descriptor would return at once.
bool inputReady(int fd) {
    pollfd request{fd, POLLIN, 0};
    return ::poll(&request, 1, 0) > 0;
}

void waitForInput(int fd) {
    pollfd request{fd, POLLIN, 0};
    ::poll(&request, 1, -1);
}

constexpr size_t kReadSize = size_t{1} << 15;

}  // namespace

void setProcessEndHook(ProcessEndHook hook) { processEndHook = hook; }

void endProcess(int status) {
    if (processEndHook != nullptr) processEndHook(status);
    std::cout.flush();
    std::exit(status);
}

void useBufferedStandardOutput() {
    // Never destroyed: standard output is flushed through it until the very end.
    static OutputBuffer* buffer = new OutputBuffer(STDOUT_FILENO);
    std::cout.rdbuf(buffer);
}

LineReader::LineReader(int fd, bool flushBeforeWaiting)
    : fd(fd), flushBeforeWaiting(flushBeforeWaiting), buffer(new char[kReadSize]) {}

bool LineReader::readLine(std::string& line) {
    line.clear();
    for (;;) {
        const char* begin = buffer.get() + start;
        const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', end - start));
        if (newline != nullptr) {
            line.append(begin, newline);
            start = static_cast<size_t>(newline - buffer.get()) + 1;
            return true;
        }
        line.append(begin, end - start);
        start = end = 0;
        if (!fill()) return !line.empty();
    }
}

bool LineReader::fill() {
    if (finished) return false;
    if (flushBeforeWaiting && !inputReady(fd)) std::cout.flush();
    for (;;) {
        const ssize_t count = ::read(fd, buffer.get(), kReadSize);
        if (count > 0) {
            start = 0;
            end = static_cast<size_t>(count);
            return true;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waitForInput(fd);
            continue;
        }
        finished = true;
        return false;
    }
}
