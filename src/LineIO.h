// LineIO: the engine's line input and output on file descriptors — whole
// writes, the buffered writer of the output and the line reader that
// standard input and replayed save files are read through.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace dbms {

// Writes all of `text` to the descriptor, retrying after interruptions and
// short writes. False when a write failed, with errno telling why; what was
// written stays written.
bool writeFully(int fd, std::string_view text);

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
    // Reads the next line as readLine(line) does, giving a view of it: into
    // the reader's buffer when the line lies whole in it, so that the line
    // is not copied, else into `spill`. The view lasts until the next read
    // or releaseIdleBuffer().
    bool readLine(std::string_view& line, std::string& spill);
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

}  // namespace dbms
