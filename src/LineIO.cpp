// LineIO: whole writes, buffered output and line input on file descriptors.
#include "LineIO.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "DBEngine.h"
#include "Uninitialized.h"

namespace dbms {

// Moves bytes between file descriptors and the program through one buffer in each direction.
// Output gathers in the put area of FdOutputBuffer and leaves through writeOut and writeFully; the
// first failure is latched, and later text is dropped. Input arrives through fill into
// LineReader's buffer, where start and end bound the bytes not yet handed out, and both forms of
// readLine cut lines from that range. Because fill overwrites the buffer from its beginning, it is
// called only once that range is used up.
bool writeFully(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        // A write that wrote nothing and gave no reason ran out of room.
        if (written == 0) errno = ENOSPC;
        if (written <= 0) return false;
        // After a short write only the rest is tried again: 4 of 10 bytes written leaves 6.
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// ------------------------------------------------------------- output

FdOutputBuffer::FdOutputBuffer(int fd) : fd(fd), storage(new char[kSize]) {
    setp(storage.get(), storage.get() + kSize);
}

// Flushing first makes room for the character; called with eof, it only flushes.
FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type ch) {
    sync();
    if (writeFailed) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

std::streamsize FdOutputBuffer::xsputn(const char* text, std::streamsize count) {
    const auto length = static_cast<size_t>(count);
    // An empty text may come without storage (an empty string_view).
    if (length == 0) return 0;
    // With 65,000 bytes held, 536 are free, so a text of 1,000 flushes first, while one of 536
    // still fits.
    if (length > static_cast<size_t>(epptr() - pptr())) sync();
    // A text this long finds the put area empty, already so or just flushed, so writing it
    // directly keeps the output in order.
    if (length >= kSize) {
        writeOut(std::string_view(text, length));
    } else {
        std::memcpy(pptr(), text, length);
        pbump(static_cast<int>(length));
    }
    // A short count tells the stream that its output is lost.
    return writeFailed ? 0 : count;
}

int FdOutputBuffer::sync() {
    writeOut(std::string_view(pbase(), static_cast<size_t>(pptr() - pbase())));
    // The area is emptied even after a failed write, since overflow and xsputn store into it
    // without checking for room again.
    setp(storage.get(), storage.get() + kSize);
    return writeFailed ? -1 : 0;
}

void FdOutputBuffer::writeOut(std::string_view text) {
    if (writeFailed || text.empty()) return;
    if (writeFully(fd, text)) return;
    writeFailed = true;
    writeError = errno;
}

// -------------------------------------------------------------- input

namespace {

constexpr size_t kReadSize = size_t{1} << 15;

// True when a read from the descriptor would return at once.
bool inputReady(int fd) {
    pollfd request{fd, POLLIN, 0};
    return ::poll(&request, 1, 0) > 0;
}

void waitForInput(int fd) {
    pollfd request{fd, POLLIN, 0};
    ::poll(&request, 1, -1);
}

}  // namespace

LineReader::LineReader(int fd, std::ostream* flushBeforeWaiting) : fd(fd), flushBeforeWaiting(flushBeforeWaiting) {}

bool LineReader::readLine(std::string& line) {
    line.clear();
    if (buffer == nullptr) {
        buffer = uninitialized<char>(kReadSize);  // read() fills it
    }
    for (;;) {
        const char* begin = buffer.get() + start;
        const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', end - start));
        if (newline != nullptr) {
            line.append(begin, newline);
            start = static_cast<size_t>(newline - buffer.get()) + 1;
            return true;
        }
        // A line longer than the buffer is gathered piece by piece, one piece for each fill.
        line.append(begin, end - start);
        start = end = 0;
        if (!fill()) return error == 0 && !line.empty();
    }
}

bool LineReader::readLine(std::string_view& line, std::string& spill) {
    // There is no buffer before the first read or after releaseIdleBuffer.
    if (buffer != nullptr) {
        const char* begin = buffer.get() + start;
        if (const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', end - start))) {
            line = std::string_view(begin, static_cast<size_t>(newline - begin));
            start = static_cast<size_t>(newline - buffer.get()) + 1;
            return true;
        }
    }
    // Nothing has been consumed yet, so the start of a line that runs past the buffer goes into
    // `spill` too.
    if (!readLine(spill)) return false;
    line = spill;
    return true;
}

void CloseReplayedFile::operator()(LineReader* reader) const {
    const int fd = reader->descriptor();
    delete reader;
    ::close(fd);
}

void LineReader::releaseIdleBuffer() {
    if (start != end) return;
    buffer.reset();
    start = end = 0;
}

bool LineReader::fill() {
    // The end is remembered, so a terminal is not read again after its end-of-file.
    if (finished) return false;
    // Input is not waited for when the output it answers cannot be seen.
    if (flushBeforeWaiting != nullptr && !inputReady(fd) && !flushBeforeWaiting->flush()) {
        finished = true;
        return false;
    }
    for (;;) {
        const ssize_t count = ::read(fd, buffer.get(), kReadSize);
        if (count > 0) {
            start = 0;
            end = static_cast<size_t>(count);
            return true;
        }
        if (count < 0 && errno == EINTR) continue;
        // A non-blocking descriptor without input is waited on in poll instead of being read in a
        // busy loop.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waitForInput(fd);
            continue;
        }
        if (count < 0) error = errno;
        finished = true;
        return false;
    }
}

}  // namespace dbms
