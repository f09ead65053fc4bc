// floor: the least work a replay must do, the yardstick for dbms replaying
// a script of CREATE TABLE and INSERT INTO statements, on standard input or
// by OPEN of a file. It reads its input in large blocks into one buffer,
// used again for each block, and keeps each line in one arena, the log a
// later SAVE would write: the bytes a line shares with the line before it
// are counted, not copied, as dbms's log keeps them (it faults in less
// than half the pages of keeping every line whole, which was slower). Each
// INSERT line is split into its cells in place, without allocating; each
// cell is checked against its column's type (a quoted value for a text
// column, an unquoted one for an INTEGER column) and appended to its
// column's cells, which lie back to back in an arena of their own beside
// an array of where each ends. The output is the bytes dbms writes for the
// same input: the prompt before each line read, the echo of each
// statement, and for OPEN the echo of each line of the file replayed; it
// goes out through one buffer.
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

#include <algorithm>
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
    // Where the next `bytes` bytes go, taken; nullptr when the arena is full.
    char* take(size_t bytes) {
        if (bytes > room()) return nullptr;
        char* const at = base + used;
        used += bytes;
        return at;
    }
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

// The lines of a descriptor, read in blocks of kReadSize into one buffer
// that each block takes in turn (a line longer than the buffer doubles
// it). Not copied: it owns the buffer.
class LineInput {
public:
    explicit LineInput(int fd) : fd(fd), buffer(new char[kReadSize]), capacity(kReadSize) {}
    LineInput(const LineInput&) = delete;
    LineInput& operator=(const LineInput&) = delete;

    // The next line without its line feed, valid until the next call;
    // false at the end of the input.
    bool next(std::string_view& line) {
        for (;;) {
            const char* const from = buffer.get() + scanned;
            if (const auto* newline = static_cast<const char*>(std::memchr(from, '\n', filled - scanned))) {
                const auto end = static_cast<size_t>(newline - buffer.get());
                line = {buffer.get() + start, end - start};
                start = scanned = end + 1;
                return true;
            }
            scanned = filled;
            if (atEnd || !readMore()) {
                if (start == filled) return false;
                line = {buffer.get() + start, filled - start};
                start = scanned = filled;
                return true;
            }
        }
    }

private:
    // Moves the unfinished line to the front and reads behind it; false at
    // the end of the input.
    bool readMore() {
        const size_t kept = filled - start;
        if (kept == capacity) {
            auto larger = std::unique_ptr<char[]>(new char[capacity * 2]);
            std::memcpy(larger.get(), buffer.get() + start, kept);
            buffer = std::move(larger);
            capacity *= 2;
        } else if (start != 0) {
            std::memmove(buffer.get(), buffer.get() + start, kept);
        }
        start = 0;
        scanned = filled = kept;
        const ssize_t got = ::read(fd, buffer.get() + filled, capacity - filled);
        if (got <= 0) {
            atEnd = true;
            return false;
        }
        filled += static_cast<size_t>(got);
        return true;
    }

    int fd;
    std::unique_ptr<char[]> buffer;
    size_t capacity;
    size_t start = 0;    // where the next line starts
    size_t scanned = 0;  // the bytes before this hold no line feed of that line
    size_t filled = 0;
    bool atEnd = false;
};

// The lines replayed, each as the count of bytes it shares with the line
// before it, the count of the rest, and the rest (counts in 7-bit groups),
// in one arena. Not copied: it owns the arena.
class CommandLog {
public:
    CommandLog() : entries(size_t{1} << 40) {}
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;

    // False when the arena is full.
    bool append(std::string_view line) {
        size_t shared = 0;
        const size_t most = std::min(line.size(), previous.size());
        while (shared + 8 <= most && std::memcmp(line.data() + shared, previous.data() + shared, 8) == 0) shared += 8;
        while (shared < most && line[shared] == previous[shared]) ++shared;
        const std::string_view rest = line.substr(shared);
        char header[2 * kMostNumberBytes];
        const auto headerSize = static_cast<size_t>(putNumber(putNumber(header, shared), rest.size()) - header);
        char* const at = entries.take(headerSize + rest.size());
        if (at == nullptr) return false;
        std::memcpy(at, header, headerSize);
        std::memcpy(at + headerSize, rest.data(), rest.size());
        previous.assign(line);
        return true;
    }

private:
    static constexpr size_t kMostNumberBytes = 10;
    static char* putNumber(char* at, size_t value) {
        while (value >= 0x80) {
            *at++ = static_cast<char>(value | 0x80);
            value >>= 7;
        }
        *at++ = static_cast<char>(value);
        return at;
    }
    Arena entries;
    std::string previous;
};

// The replay's state: the log of lines read, the tables, the output.
// Not copied: it owns the arenas and the output.
class Replay {
public:
    Replay() = default;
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
    int open(std::string_view word, const char* at, const char* end);
    Table* table(std::string_view name);

    CommandLog log;
    std::vector<Table> tables;
};

int Replay::run(int fd, bool prompt) {
    LineInput input(fd);
    std::string_view line;
    for (;;) {
        if (prompt) output.put(kPrompt);
        if (!input.next(line)) return 0;
        const char* at = line.data();
        const char* end = line.data() + line.size();
        const std::string_view word = nextWord(at, end);
        int status = 0;
        if (word == "OPEN") {
            // In the log the file's lines take the place of the OPEN line,
            // as a save after it keeps them.
            status = open(word, at, end);
        } else {
            if (!log.append(line)) return fail("the log is full");
            if (!word.empty()) status = statement(word, at, end);
        }
        if (status != 0) return status;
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

// OPEN name ; replays name.txt, its lines echoed without prompts.
int Replay::open(std::string_view word, const char* at, const char* end) {
    std::string path(nextWord(at, end));
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".txt") != 0) path += ".txt";
    echo(word);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return fail("OPEN cannot read its file");
    const int status = run(fd, false);
    ::close(fd);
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
