// FileOutput: the complete write to a file descriptor.
#include "FileOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace dbms {

bool writeFully(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        // A write that wrote nothing and gave no reason ran out of room.
        if (written == 0) errno = ENOSPC;
        if (written <= 0) return false;
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace dbms
