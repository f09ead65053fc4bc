// SaveFile: the command log gathered into large writes of a replacement file.
#include "SaveFile.h"

#include <memory>
#include <string_view>

#include "Keywords.h"
#include "Tokens.h"

namespace dbms {

namespace {

// Without --evaluate a line is left out when it merely begins with one of
// the words; under it, when its first word is one of its words.
inline bool isLeftOutOfPlainSave(std::string_view line) {
    for (const std::string_view keyword : kLeftOutOfSave) {
        if (line.starts_with(keyword)) return true;
    }
    return false;
}

bool isLeftOutOfEvaluatedSave(std::string_view line) {
    const std::string_view first = TokenCursor(line).peek();
    for (const std::string_view keyword : kLeftOutOfEvaluatedSave) {
        if (first == keyword) return true;
    }
    return false;
}

// Gathers text into large appends to a replacement file; the first failure
// is kept and later writes are dropped. Not copyable.
class ChunkWriter {
public:
    explicit ChunkWriter(ReplacementFile& file) : file(file) { buffer.reserve(kChunk); }
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    void write(std::string_view text) {
        if (buffer.size() + text.size() > kChunk) flush();
        if (text.size() > kChunk) {
            appendToFile(text);
        } else {
            buffer.append(text);
        }
    }
    Status flush() {
        appendToFile(buffer);
        buffer.clear();
        return outcome;
    }

private:
    void appendToFile(std::string_view text) {
        if (outcome.ok() && !text.empty()) outcome = file.append(text);
    }
    static constexpr size_t kChunk = size_t{1} << 20;
    ReplacementFile& file;
    Status outcome;
    std::string buffer;
};

// How many lines of the log the selection reads, from the first.
size_t linesRead(const CommandLog& log, SaveSelection selection) {
    const bool lastLeftOut =
        selection == SaveSelection::kReplayable || selection == SaveSelection::kReplayableEvaluated;
    return lastLeftOut && log.size() > 0 ? log.size() - 1 : log.size();
}

// Calls `take` with each line of the reader's first `count` at position
// `from` or later that `leftOut` keeps.
template <typename LeftOut, typename Take>
void forLinesFrom(CommandLog::Reader& reader, size_t from, size_t count, LeftOut leftOut, Take take) {
    std::string_view line;
    size_t i = 0;
    for (; i < from && i < count && reader.next(line); ++i) {
    }
    for (; i < count && reader.next(line); ++i) {
        if (!leftOut(line)) take(line);
    }
}

// Calls `take` with each selected line of the log at position `from` or
// later. The filter is chosen once, so that it inlines into the loop.
template <typename Take>
void forSelectedLines(const CommandLog& log, SaveSelection selection, size_t from, Take take) {
    const size_t count = linesRead(log, selection);
    CommandLog::Reader reader(log);
    if (selection == SaveSelection::kWholeLog) {
        forLinesFrom(
            reader, from, count, [](std::string_view) { return false; }, take);
    } else if (selection == SaveSelection::kReplayableEvaluated ||
               selection == SaveSelection::kEveryReplayableEvaluated) {
        forLinesFrom(reader, from, count, isLeftOutOfEvaluatedSave, take);
    } else {
        forLinesFrom(reader, from, count, isLeftOutOfPlainSave, take);
    }
}

void writeLines(ChunkWriter& out, const CommandLog& log, SaveSelection selection) {
    forSelectedLines(log, selection, 0, [&out](std::string_view line) {
        out.write(line);
        out.write("\n");
    });
}

}  // namespace

size_t replayableLinesFrom(const CommandLog& log, SaveSelection selection, size_t from) {
    size_t count = 0;
    forSelectedLines(log, selection, from, [&count](std::string_view /*line*/) { ++count; });
    return count;
}

Status writeSaveFile(Env& env, const std::string& path, const CommandLog& log, SaveSelection selection, bool sync,
                     FileAccess access) {
    std::string target;
    Status status = env.regularFileTarget(path, target);
    std::unique_ptr<ReplacementFile> file;
    if (status.ok()) status = env.newReplacement(target, ReplaceOptions{access, sync}, file);
    if (!status.ok()) return status;
    ChunkWriter writer(*file);
    writeLines(writer, log, selection);
    status = writer.flush();
    return status.ok() ? file->commit() : status;
}

}  // namespace dbms
