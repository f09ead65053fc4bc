// CommandLog: prefix-shared storage of the statement lines in blocks, sealed
// for compression once full, and their decoding.
#include "CommandLog.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Uninitialized.h"

namespace dbms {

namespace {

// Writes seven bits per byte, lowest first, with the top bit set on each byte but the last: 300
// becomes 0xAC 0x02, and a value below 128 takes one byte.
void putNumber(std::string& out, size_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// putNumber into a buffer with room for it; returns where the number ends.
char* putNumber(char* out, size_t value) {
    while (value >= 0x80) {
        *out++ = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<char>(value);
    return out;
}

// Precondition: a number written by putNumber starts at `at`.
size_t getNumber(std::string_view in, size_t& at) {
    size_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(in[at++]);
        value |= static_cast<size_t>(byte & 0x7F) << shift;
        if (byte < 0x80) return value;
    }
}

// Room for two numbers of ten bytes each, the most a 64-bit value takes at seven bits per byte.
constexpr size_t kMostHeaderBytes = 20;

// The length of the prefix two texts share, compared eight bytes at a time.
size_t sharedPrefix(std::string_view a, std::string_view b) {
    const size_t most = std::min(a.size(), b.size());
    size_t shared = 0;
    for (; shared + 8 <= most; shared += 8) {
        uint64_t x = 0;
        uint64_t y = 0;
        std::memcpy(&x, a.data() + shared, 8);
        std::memcpy(&y, b.data() + shared, 8);
        // On a little-endian machine the lowest set bit lies in the first byte that differs: 19
        // trailing zeros mean two more shared bytes.
        if (x != y) return shared + static_cast<size_t>(__builtin_ctzll(x ^ y)) / 8;
    }
    while (shared < most && a[shared] == b[shared]) ++shared;
    return shared;
}

}  // namespace

CommandLog::CommandLog(const CommandLog& other)
    : blocks(other.blocks),
      lines(other.lines),
      lastWasLong(other.lastWasLong),
      lastBlockOpen(other.lastBlockOpen),
      previous(other.previous) {
    if (other.open.bytes == nullptr) return;
    open.bytes = uninitialized<char>(other.open.capacity);
    open.capacity = other.open.capacity;
    open.used = other.open.used;
    std::memcpy(open.bytes.get(), other.open.bytes.get(), open.used);
}

CommandLog& CommandLog::operator=(const CommandLog& other) {
    if (this != &other) *this = CommandLog(other);
    return *this;
}

bool CommandLog::lastBlockHasRoom(size_t entrySize) const {
    return lastBlockOpen && open.capacity - open.used >= entrySize;
}

void CommandLog::sealOpenBlock() {
    compressor.seal(open.entries(), blocks.back().stored);
    lastBlockOpen = false;
}

void CommandLog::startBlock(size_t entrySize, bool ownBlock) {
    // Only an open block is sealed: a long line's block stays as it is,
    // read in place.
    if (lastBlockOpen) sealOpenBlock();
    blocks.push_back(Block{{}, lines});
    if (ownBlock) {
        blocks.back().stored.text.reserve(entrySize);
        return;
    }
    const size_t capacity = std::max(kBlockSize, entrySize);
    if (open.capacity < capacity) {
        open.bytes = uninitialized<char>(capacity);
        open.capacity = capacity;
    }
    open.used = 0;
    lastBlockOpen = true;
}

void CommandLog::append(std::string_view line) {
    const bool isLong = line.size() >= kLongLine;
    const bool whole = lines % kRestartInterval == 0 || isLong || lastWasLong;
    size_t shared = whole ? 0 : sharedPrefix(previous, line);
    if (isLong || !lastBlockHasRoom(line.size() - shared + kMostHeaderBytes)) {
        // The first line of a block is stored whole.
        shared = 0;
        startBlock(line.size() + kMostHeaderBytes, isLong);
    }
    const std::string_view rest = line.substr(shared);
    if (lastBlockOpen) {
        char* at = putNumber(putNumber(open.bytes.get() + open.used, shared), rest.size());
        if (!rest.empty()) std::memcpy(at, rest.data(), rest.size());
        open.used = static_cast<size_t>(at - open.bytes.get()) + rest.size();
    } else {
        std::string& block = blocks.back().stored.text;
        putNumber(block, shared);
        putNumber(block, rest.size());
        block.append(rest);
    }
    ++lines;
    lastWasLong = isLong;
    if (isLong) {
        previous = {};
    } else {
        previous.resize(shared);
        previous.append(rest);
    }
}

std::string_view CommandLog::entriesOf(size_t index, std::string& scratch) const {
    if (lastBlockOpen && index + 1 == blocks.size()) return open.entries();
    return blockEntries(blocks[index].stored, scratch);
}

size_t CommandLog::blockOf(size_t index) const {
    const auto after = std::upper_bound(blocks.begin(), blocks.end(), index,
                                        [](size_t line, const Block& block) { return line < block.firstLine; });
    return static_cast<size_t>(after - blocks.begin()) - 1;
}

CommandLog::Position CommandLog::entryStart(size_t index) const {
    Reader reader(*this, index);
    reader.enterEntry();
    return {reader.block, reader.offset};
}

void CommandLog::removeLast() {
    const size_t last = lines - 1;
    const Position start = entryStart(last);
    // A block left empty goes, so that no reader steps into it.
    const bool blockLeft = start.offset > 0;
    blocks.resize(blockLeft ? start.block + 1 : start.block);
    if (lastBlockOpen && blockLeft) {
        // The open block is the last; it is never empty, so it holds the line.
        open.used = start.offset;
    } else if (blockLeft) {
        LogBlock& block = blocks.back().stored;
        if (block.compressed) {
            std::string entries;
            blockEntries(block, entries);
            block = LogBlock{std::move(entries)};
        }
        block.text.resize(start.offset);
    } else {
        lastBlockOpen = false;
    }
    lines = last;
    const std::string before = lines > 0 ? at(lines - 1) : std::string();
    lastWasLong = before.size() >= kLongLine;
    previous = lastWasLong ? std::string() : before;
    // A sealed block that lost its last entry is sealed anew.
    if (blockLeft && !lastBlockOpen) compressor.compress(blocks.back().stored);
}

std::string CommandLog::at(size_t index) const {
    Reader reader(*this, index);
    std::string_view line;
    reader.next(line);
    return std::string(line);
}

size_t CommandLog::storedBytes() const {
    size_t bytes = 0;
    for (const Block& block : blocks) bytes += block.stored.text.size();
    return lastBlockOpen ? bytes + open.used : bytes;
}

CommandLog::Reader::Reader(const CommandLog& log, size_t first) : log(log) {
    if (first >= log.lines) return;
    load(log.blockOf(first));
    const size_t from = log.blocks[block].firstLine;
    remaining = log.lines - from;
    std::string_view line;
    for (size_t i = from; i < first; ++i) next(line);
}

void CommandLog::Reader::load(size_t index) {
    block = index;
    entries = log.entriesOf(index, decoded);
}

void CommandLog::Reader::enterEntry() {
    // Entries run on into the next block when one ends.
    if (offset == entries.size()) {
        load(block + 1);
        offset = 0;
    }
}

bool CommandLog::Reader::next(std::string_view& line) {
    if (remaining == 0) return false;
    --remaining;
    enterEntry();
    const size_t shared = getNumber(entries, offset);
    const size_t length = getNumber(entries, offset);
    const std::string_view rest = entries.substr(offset, length);
    offset += length;
    if (shared == 0 && length >= kLongLine) {
        // Read in place: no line shares a long line's prefix.
        current.clear();
        line = rest;
        return true;
    }
    current.resize(shared);
    current.append(rest);
    line = current;
    return true;
}

}  // namespace dbms
