// floor: the least work a replay must do, the yardstick for dbms replaying
// a script of CREATE TABLE and INSERT INTO statements, on standard input or
// by OPEN of a file. It reads its input in large blocks straight into one
// arena, where every line stays whole where it was read: the arena is the
// log a later SAVE would write, with no copy of a line made. Each INSERT
// line is split into its cells in place, without allocating; each cell is
// checked against its column's type (a quoted value for a text column, an
// unquoted one for an INTEGER column) and appended to its column's cells,
// which lie back to back in an arena of their own beside an array of where
// each ends. The output is the bytes dbms writes for the same input: the
// prompt before each line read, the echo of each statement, and for OPEN the
// echo of each line of the file replayed; it goes out through one buffer.
//
// The arenas are reserved as address space and filled in order, so they
// grow without moving what they hold; the system hands over the pages as
// they are first written.
//
// Usage: floor [START-FILE] < script
//   START-FILE holds the bytes dbms writes before its first prompt (its
//   start-up display); they are written first, so the two outputs can be
//   compared byte for byte. A line `OPEN name ;` replays name.txt.
// Exit status 0; 1 with a message on standard error for a value quoted
// against its column's type, a value missing, an unknown table, a file OPEN
// cannot read or a statement other than CREATE TABLE, INSERT INTO and OPEN.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dbms {
namespace {

constexpr std::string_view kPrompt = "Enter DBMS Commands: ";
constexpr std::string_view kEchoStart = "\nPassing the following arguments to dbEngine: \nCommand: ";
constexpr size_t kReadSize = size_t{4} << 20;

// A stretch of address space filled from its start, its pages taken from
// the system as they are first written. Not copied: it owns the mapping.
class Arena {
public:
    explicit Arena(size_t reserve) : capacity(reserve) {
        void* at = ::mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base = at == MAP_FAILED ? nullptr : static_cast<char*>(at);
        if (base == nullptr) capacity = 0;
    }
    ~Arena() {
        if (base != nullptr) ::munmap(base, capacity);
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    char* data() const { return base; }
    size_t size() const { return used; }
    size_t room() const { return capacity - used; }
    // Precondition: bytes <= room().
    void grow(size_t bytes) { used += bytes; }
    // Precondition: bytes <= size().
    void shrinkTo(size_t bytes) { used = bytes; }
    // Appends the bytes; false when the arena is full.
    bool append(const char* bytes, size_t count) {
        if (count > room()) return false;
        std::memcpy(base + used, bytes, count);
        used += count;
        return true;
    }

private:
    char* base = nullptr;
    size_t capacity = 0;
    size_t used = 0;
};

// Standard output through one buffer, written out in large pieces. Not
// copied: one instance owns the descriptor's output.
class Output {
public:
    ~Output() { flush(); }
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void put(std::string_view text) {
        if (used + text.size() > kSize) flush();
        if (text.size() > kSize) {
            writeAll(text.data(), text.size());
            return;
        }
        std::memcpy(buffer + used, text.data(), text.size());
        used += text.size();
    }
    void flush() {
        writeAll(buffer, used);
        used = 0;
    }

private:
    static void writeAll(const char* data, size_t size) {
        for (size_t done = 0; done < size;) {
            const ssize_t written = ::write(STDOUT_FILENO, data + done, size - done);
            if (written <= 0) return;
            done += static_cast<size_t>(written);
        }
    }
    static constexpr size_t kSize = size_t{1} << 20;
    char buffer[kSize];
    size_t used = 0;
};

// One column's cells back to back, and where each ends (32 bits, so a
// column holds at most 4 GiB of text). Not copied: it
// owns its arenas.
class Column {
public:
    explicit Column(bool integer) : integer(integer), text(size_t{1} << 36), ends(size_t{1} << 36) {}
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;

    bool holdsIntegers() const { return integer; }
    // False when the column's arenas are full.
    bool add(const char* cell, size_t size) {
        if (!text.append(cell, size) || text.size() > UINT32_MAX) return false;
        const auto end = static_cast<uint32_t>(text.size());
        return ends.append(reinterpret_cast<const char*>(&end), sizeof end);
    }

private:
    bool integer;
    Arena text;
    Arena ends;
};

// A table: its name and its columns. Not copied: its columns own arenas.
struct Table {
    std::string name;
    std::vector<std::unique_ptr<Column>> columns;
};

int fail(const char* message) {
    std::fprintf(stderr, "floor: %s\n", message);
    return 1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Moves `at` past white space and returns the word that starts there; a
// word that opens with a double quote runs to the next double quote,
// blanks and all. An empty view at the end of the line.
std::string_view nextWord(const char*& at, const char* end) {
    while (at < end && isSpace(*at)) ++at;
    const char* start = at;
    if (at < end && *at == '"') {
        ++at;
        while (at < end && *at != '"') ++at;
        if (at < end) ++at;
    }
    while (at < end && !isSpace(*at)) ++at;
    return {start, static_cast<size_t>(at - start)};
}

// The replay's state: the log of lines read, the tables, the output.
// Not copied: it owns the arenas and the output.
class Replay {
public:
    Replay() : log(size_t{1} << 40) {}
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    Output output;
    // Replays the descriptor's lines; `prompt` writes the prompt before
    // each line read and once at the end, as the console does on its input
    // (OPEN's lines get none). Returns the exit status.
    int run(int fd, bool prompt);

private:
    int statement(std::string_view word, const char* at, const char* end);
    void echo(std::string_view word);
    int createTable(const char* at, const char* end);
    int insertInto(const char* at, const char* end);
    int open(std::string_view word, const char* at, const char* end, size_t lineStart, size_t& next);
    Table* table(std::string_view name);

    Arena log;
    std::vector<Table> tables;
};

int Replay::run(int fd, bool prompt) {
    size_t lineStart = log.size();
    size_t scanned = lineStart;  // the bytes before this hold no line feed of the line
    bool atEnd = false;
    for (;;) {
        if (prompt) output.put(kPrompt);
        const char* newline = nullptr;
        while ((newline = static_cast<const char*>(std::memchr(log.data() + scanned, '\n', log.size() - scanned))) ==
               nullptr) {
            scanned = log.size();
            if (atEnd) break;
            const size_t want = log.room() < kReadSize ? log.room() : kReadSize;
            const ssize_t got = want == 0 ? 0 : ::read(fd, log.data() + log.size(), want);
            if (got > 0) {
                log.grow(static_cast<size_t>(got));
            } else {
                atEnd = true;
            }
        }
        if (newline == nullptr && log.size() == lineStart) return 0;
        const size_t lineEnd = newline != nullptr ? static_cast<size_t>(newline - log.data()) : log.size();
        size_t next = lineEnd + (newline != nullptr ? 1 : 0);
        const char* at = log.data() + lineStart;
        const char* end = log.data() + lineEnd;
        const std::string_view word = nextWord(at, end);
        int status = 0;
        if (word == "OPEN") {
            status = open(word, at, end, lineStart, next);
        } else if (!word.empty()) {
            status = statement(word, at, end);
        }
        if (status != 0) return status;
        if (newline == nullptr) {
            if (prompt) output.put(kPrompt);
            return 0;
        }
        lineStart = next;
        scanned = next;
    }
}

// Echoes the statement's first word and runs it; `at` is past that word.
int Replay::statement(std::string_view word, const char* at, const char* end) {
    echo(word);
    if (word == "INSERT") return insertInto(at, end);
    if (word == "CREATE") return createTable(at, end);
    return fail("only CREATE TABLE, INSERT INTO and OPEN are replayed");
}

void Replay::echo(std::string_view word) {
    output.put(kEchoStart);
    output.put(word);
    output.put("\n");
}

Table* Replay::table(std::string_view name) {
    for (Table& candidate : tables) {
        if (candidate.name == name) return &candidate;  // the earliest of that name, as in dbms
    }
    return nullptr;
}

// CREATE TABLE name ( column type , column type ... ) ;
int Replay::createTable(const char* at, const char* end) {
    const std::string_view keyword = nextWord(at, end);
    const std::string_view name = nextWord(at, end);
    if (keyword != "TABLE" || name.empty() || nextWord(at, end) != "(")
        return fail("CREATE TABLE name ( ... ) expected");
    Table created{std::string(name), {}};
    for (;;) {
        const std::string_view column = nextWord(at, end);
        if (column.empty() || column == ")") break;
        const std::string_view type = nextWord(at, end);
        created.columns.push_back(std::make_unique<Column>(type == "INTEGER"));
        if (nextWord(at, end) != ",") break;
    }
    tables.push_back(std::move(created));
    return 0;
}

// INSERT INTO name VALUES FROM ( value , value ... ) ;
int Replay::insertInto(const char* at, const char* end) {
    nextWord(at, end);  // INTO
    Table* target = table(nextWord(at, end));
    if (target == nullptr) return fail("no such table");
    nextWord(at, end);  // VALUES
    nextWord(at, end);  // FROM
    if (nextWord(at, end) != "(") return fail("INSERT INTO name VALUES FROM ( ... ) expected");
    for (const std::unique_ptr<Column>& column : target->columns) {
        const std::string_view value = nextWord(at, end);
        if (value.empty() || value == ")") return fail("too few values");
        const bool quoted = value.front() == '"';
        if (quoted == column->holdsIntegers())
            return fail(quoted ? "string for an INTEGER column" : "integer for a text column");
        const bool closed = quoted && value.size() > 1 && value.back() == '"';
        const bool added = quoted ? column->add(value.data() + 1, value.size() - (closed ? 2 : 1))
                                  : column->add(value.data(), value.size());
        if (!added) return fail("a column outgrew its arena");
        const char* after = at;
        if (nextWord(after, end) == ",") at = after;
    }
    return 0;
}

// OPEN name ; replays name.txt, its lines echoed without prompts. In the
// log the file's lines take the place of the OPEN line, as a save after it
// keeps them; the input read ahead of the OPEN line is moved behind them,
// and `next` is set to where it now starts.
int Replay::open(std::string_view word, const char* at, const char* end, size_t lineStart, size_t& next) {
    std::string path(nextWord(at, end));
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".txt") != 0) path += ".txt";
    echo(word);
    const std::string ahead(log.data() + next, log.size() - next);
    log.shrinkTo(lineStart);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return fail("OPEN cannot read its file");
    const int status = run(fd, false);
    ::close(fd);
    if (log.size() > 0 && log.data()[log.size() - 1] != '\n' && !log.append("\n", 1)) return fail("the log is full");
    next = log.size();
    if (!log.append(ahead.data(), ahead.size())) return fail("the log is full");
    return status;
}

// Copies the start-up bytes from the file named to the output.
void writeStartFile(const char* path, Output& output) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return;
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) output.put(std::string_view(chunk, got));
    std::fclose(file);
}

}  // namespace
}  // namespace dbms

int main(int argc, char** argv) {
    static dbms::Replay replay;
    if (argc > 1) dbms::writeStartFile(argv[1], replay.output);
    return replay.run(STDIN_FILENO, true);
}
