// Console: the console's input and output — the buffered writer of the
// output, the line reader, the start-up tables and the prompt loop that
// feeds lines to statement entry.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "DBEngine.h"
#include "FileOutput.h"

namespace dbms {

inline constexpr std::string_view kPrompt = "Enter DBMS Commands: ";

// Puts the text into the stream's buffer directly, without the formatting
// work of operator<< (the console's echoes and prompts have no width or
// fill); a stream in a failed state, or a buffer that takes less than the
// whole text, leaves the stream failed as operator<< would.
inline void putText(std::ostream& out, std::string_view text) {
    const auto length = static_cast<std::streamsize>(text.size());
    std::streambuf* buffer = out.rdbuf();
    if (!out.good() || buffer == nullptr || buffer->sputn(text.data(), length) != length)
        out.setstate(std::ios::badbit);
}

// A stream buffer that gathers output into one large buffer and writes it
// to a file descriptor when it fills or is flushed. Not copyable.
class FdOutputBuffer : public std::streambuf {
public:
    explicit FdOutputBuffer(int fd);
    FdOutputBuffer(const FdOutputBuffer&) = delete;
    FdOutputBuffer& operator=(const FdOutputBuffer&) = delete;

    // True once a write to the descriptor has failed; output is then
    // dropped and the stream that writes here is marked bad.
    bool failed() const { return writeFailed; }
    // The errno of the failed write; 0 while none failed.
    int error() const { return writeError; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void writeOut(std::string_view text);
    static constexpr size_t kSize = size_t{1} << 16;
    int fd;
    bool writeFailed = false;
    int writeError = 0;
    std::unique_ptr<char[]> storage;
};

// Reads lines from a file descriptor: up to and without each "\n"; a last
// line without one is still read. When given a stream, flushes it before a
// read that would wait for input, so that a prompt is seen before the wait;
// when that flush fails, reading ends. A read that fails (an interrupted
// one is retried) ends reading too, and is kept apart from the end of the
// input. Not copyable.
class LineReader {
public:
    explicit LineReader(int fd, std::ostream* flushBeforeWaiting = nullptr);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    // False once reading has ended. A line cut short by a failed read is
    // not given out: nothing says where it would have ended.
    bool readLine(std::string& line);
    // The errno of the read that failed; 0 at the end of the input and
    // while reading goes on.
    int readError() const { return error; }
    // Frees the buffer while it holds no unread input, for a reader that
    // waits a long time between lines; the next read allocates it again.
    void releaseIdleBuffer();
    int descriptor() const { return fd; }

private:
    bool fill();
    int fd;
    std::ostream* flushBeforeWaiting;
    std::unique_ptr<char[]> buffer;
    size_t start = 0;
    size_t end = 0;
    bool finished = false;
    int error = 0;
};

// Puts the demonstration tables Food and MoarFood into the catalogue.
void buildStartupTables(DBEngine& engine);
// Displays the cross product of Food and MoarFood; the product is not kept.
// Precondition: buildStartupTables has run on the engine.
void showStartupProduct(DBEngine& engine);

// The status of a run whose output could not be written.
inline constexpr int kOutputFailedStatus = 2;

// The status of a run whose input could not be read.
inline constexpr int kInputFailedStatus = 2;

// The name a read error gives standard input.
inline constexpr std::string_view kStandardInputName = "standard input";

// Ends the run (unless it has ended already) with kInputFailedStatus,
// keeping in the engine which input failed and why.
void endRunOnReadError(DBEngine& engine, std::string_view source, int error);

// "dbms: read error: SOURCE: REASON" and a line break, for the caller that
// owns the error stream to write.
std::string readErrorMessage(const ReadFailure& failure);

// True while the engine's run goes on. Once its output stream has failed,
// the run ends with kOutputFailedStatus and this is false.
bool runGoesOn(DBEngine& engine);

// Ends the run (if a statement has not), flushes the output and returns the
// final status: kOutputFailedStatus when the output could not be written.
int finishRun(DBEngine& engine);

// Reads lines from the descriptor, each after the prompt, into statement
// entry, until end of input or the end of the run. Returns the run's status.
int runPromptLoop(DBEngine& engine, int inputFd);

// A whole console run on the engine: the start-up tables and their product,
// then the prompt loop, with line editing when the input and output are a
// terminal and the program was built with it. Returns the run's status;
// the engine's output is flushed.
int runConsole(DBEngine& engine, int inputFd, bool atTerminal);

}  // namespace dbms
