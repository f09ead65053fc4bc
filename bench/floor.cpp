// floor: the least work a console can do to replay a script of CREATE TABLE
// and INSERT INTO statements, as the yardstick for dbms's replay. It keeps
// every line it reads, splits each at white space (a double-quoted value is
// one token), checks that each value is quoted as its column's type wants,
// stores the cells column by column and writes the bytes dbms writes for the
// same script: the prompt before each line, the echo of each statement and
// the prompt at the end of input. It reads in large blocks, keeps the lines
// packed in those blocks, reuses one token list for all lines and buffers
// its output, so no token costs an allocation of its own.
//
// Usage: floor [START-FILE] < script
//   START-FILE holds the bytes dbms writes before its first prompt (its
//   start-up display); they are written first, so the two outputs can be
//   compared byte for byte.
// Exit status 0; 1 with a message on standard error for a value quoted
// against its column's type, a value missing, an unknown table or a
// statement other than CREATE TABLE and INSERT INTO.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dbms {
namespace {

constexpr std::string_view kPrompt = "Enter DBMS Commands: ";
constexpr std::string_view kEcho = "\nPassing the following arguments to dbEngine: \nCommand: ";

// Standard output through one buffer, written out in large pieces. Not
// copied: one instance owns the descriptor's output.
class Output {
public:
    Output() { buffer.reserve(kFlushAt + 4096); }
    ~Output() { flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void put(std::string_view text) {
        buffer.append(text);
        if (buffer.size() >= kFlushAt) flush();
    }
    void flush() {
        size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t written = ::write(STDOUT_FILENO, buffer.data() + done, buffer.size() - done);
            if (written <= 0) break;
            done += static_cast<size_t>(written);
        }
        buffer.clear();
    }

private:
    static constexpr size_t kFlushAt = size_t{64} << 10;
    std::string buffer;
};

// Every line read, packed into large blocks; a line is known by where it
// starts in its block. Not copied: it owns the blocks.
class LineStore {
public:
    // Reads the next line from fd into the store; false at end of input.
    // The view stays valid as long as the store.
    bool readLine(int fd, std::string_view& line);

private:
    static constexpr size_t kBlockSize = size_t{1} << 20;
    bool fill(int fd);
    bool takeLine(size_t lineEnd, size_t next, std::string_view& line);
    void startBlock(size_t atLeast);
    std::vector<std::unique_ptr<char[]>> blocks;
    std::deque<uint32_t> lineStarts;
    char* block = nullptr;
    size_t capacity = 0;
    size_t start = 0;  // of the line being read
    size_t end = 0;    // of the bytes read into the block
    bool finished = false;
};

// A new block, holding the unfinished line of the last one at its start.
void LineStore::startBlock(size_t atLeast) {
    const size_t size = atLeast > kBlockSize / 2 ? atLeast * 2 : kBlockSize;
    auto fresh = std::make_unique<char[]>(size);
    const size_t carried = end - start;
    if (carried > 0) std::copy(block + start, block + end, fresh.get());
    // A block that holds no complete line is dropped: only its partial line
    // was in it, and that now sits in the new block.
    if (!blocks.empty() && start == 0) blocks.pop_back();
    blocks.push_back(std::move(fresh));
    block = blocks.back().get();
    capacity = size;
    start = 0;
    end = carried;
}

bool LineStore::fill(int fd) {
    if (end == capacity) startBlock(end - start + 1);
    const ssize_t got = ::read(fd, block + end, capacity - end);
    if (got <= 0) return false;
    end += static_cast<size_t>(got);
    return true;
}

bool LineStore::readLine(int fd, std::string_view& line) {
    size_t searched = 0;  // bytes of this line already searched for its end
    for (;;) {
        const size_t unsearched = end - start - searched;
        const void* newline = unsearched > 0 ? std::memchr(block + start + searched, '\n', unsearched) : nullptr;
        if (newline != nullptr) {
            const size_t at = static_cast<size_t>(static_cast<const char*>(newline) - block);
            return takeLine(at, at + 1, line);
        }
        searched = end - start;
        if (finished || !fill(fd)) break;
    }
    finished = true;
    return start != end && takeLine(end, end, line);
}

// The line from start to lineEnd; the next one begins at next.
bool LineStore::takeLine(size_t lineEnd, size_t next, std::string_view& line) {
    line = std::string_view(block + start, lineEnd - start);
    lineStarts.push_back(static_cast<uint32_t>(start));
    start = next;
    return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Splits the line at white space into tokens; a token that opens with a
// double quote runs to the next double quote, spaces and all.
void splitTokens(std::string_view line, std::vector<std::string_view>& tokens) {
    tokens.clear();
    size_t i = 0;
    while (i < line.size()) {
        if (isSpace(line[i])) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        if (line[i] == '"') {
            while (j < line.size() && line[j] != '"') ++j;
            if (j < line.size()) ++j;
        }
        while (j < line.size() && !isSpace(line[j])) ++j;
        tokens.push_back(line.substr(i, j - i));
        i = j;
    }
}

// One column's cells, back to back in blocks of 1 MiB (a longer cell gets
// a block of its own), and where each cell ends. Storage grows a block at a
// time, so it holds little beyond the cells. Not copied: it owns the blocks.
class Column {
public:
    explicit Column(bool integer) : integer(integer) {}
    Column(Column&&) = default;
    Column& operator=(Column&&) = default;

    bool holdsIntegers() const { return integer; }
    void add(std::string_view cell) {
        if (blocks.empty() || used + cell.size() > blockSize) {
            blockSize = std::max(kBlockSize, cell.size());
            blocks.push_back(std::make_unique<char[]>(blockSize));
            used = 0;
        }
        std::copy(cell.begin(), cell.end(), blocks.back().get() + used);
        used += cell.size();
        ends.push_back(static_cast<uint32_t>(used));
    }

private:
    static constexpr size_t kBlockSize = size_t{1} << 20;
    bool integer;
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t blockSize = 0;
    size_t used = 0;
    std::deque<uint32_t> ends;  // of each cell, within its block
};

// A table: its name and its columns. Copies deeply.
struct Table {
    std::string name;
    std::vector<Column> columns;
};

int fail(const char* message) {
    std::fprintf(stderr, "floor: %s\n", message);
    return 1;
}

// CREATE TABLE name ( column type , column type ... ) ;
int createTable(const std::vector<std::string_view>& tokens, std::vector<Table>& tables) {
    if (tokens.size() < 4 || tokens[1] != "TABLE" || tokens[3] != "(")
        return fail("CREATE TABLE name ( ... ) expected");
    Table table{std::string(tokens[2]), {}};
    for (size_t i = 4; i + 1 < tokens.size() && tokens[i] != ")"; i += 3) {
        table.columns.emplace_back(tokens[i + 1] == "INTEGER");
    }
    tables.push_back(std::move(table));
    return 0;
}

// A text value's cell: the token less its opening quote and its last one.
std::string_view unquoted(std::string_view token) {
    const size_t last = token.rfind('"');
    return last == 0 ? token.substr(1) : token.substr(1, last - 1);
}

// INSERT INTO name VALUES FROM ( value , value ... ) ;
int insertInto(const std::vector<std::string_view>& tokens, std::vector<Table>& tables) {
    if (tokens.size() < 6) return fail("INSERT INTO name VALUES FROM ( ... ) expected");
    Table* table = nullptr;  // the earliest of that name, as in dbms
    for (Table& candidate : tables) {
        if (candidate.name == tokens[2]) {
            table = &candidate;
            break;
        }
    }
    if (table == nullptr) return fail("no such table");
    size_t i = 6;
    for (Column& column : table->columns) {
        if (i >= tokens.size()) return fail("too few values");
        const std::string_view value = tokens[i];
        const bool quoted = value.front() == '"';
        if (quoted == column.holdsIntegers())
            return fail(quoted ? "string for an INTEGER column" : "integer for a text column");
        column.add(quoted ? unquoted(value) : value);
        i += (i + 1 < tokens.size() && tokens[i + 1] == ",") ? 2 : 1;
    }
    return 0;
}

int runStatement(const std::vector<std::string_view>& tokens, std::vector<Table>& tables, Output& output) {
    if (tokens.empty()) return 0;
    output.put(kEcho);
    output.put(tokens[0]);
    output.put("\n");
    if (tokens[0] == "CREATE") return createTable(tokens, tables);
    if (tokens[0] == "INSERT") return insertInto(tokens, tables);
    return fail("only CREATE TABLE and INSERT INTO are replayed");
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

int replay(int argc, char** argv) {
    Output output;
    if (argc > 1) writeStartFile(argv[1], output);
    LineStore lines;
    std::vector<Table> tables;
    std::vector<std::string_view> tokens;
    std::string_view line;
    for (;;) {
        output.put(kPrompt);
        if (!lines.readLine(STDIN_FILENO, line)) break;
        splitTokens(line, tokens);
        if (runStatement(tokens, tables, output) != 0) return 1;
    }
    return 0;
}

}  // namespace
}  // namespace dbms

int main(int argc, char** argv) { return dbms::replay(argc, argv); }
