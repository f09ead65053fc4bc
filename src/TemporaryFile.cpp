// TemporaryFile: a file's new content written beside it under a fresh name
// (or none at all) and renamed over it once complete.
#include "TemporaryFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <utility>

namespace dbms {

namespace {

// The temporary file that a signal must remove: its directory and name,
// valid while pendingReady is set. Read by a signal handler.
int pendingDirectory = -1;
char pendingName[32] = {};
volatile std::sig_atomic_t pendingReady = 0;

// A fresh, hard to guess name for a temporary file beside the target.
std::string temporaryName() {
    uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
        random = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(::time(nullptr));
    }
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
    std::string name = ".dbms-save-";
    for (int i = 0; i < 12; ++i, random >>= 5) name += kDigits[random & 31];
    return name;
}

constexpr int kTries = 8;

}  // namespace

std::string parentDirectory(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void removePendingTemporaryFile() {
    if (pendingReady != 0) ::unlinkat(pendingDirectory, pendingName, 0);
}

TemporaryFile::TemporaryFile(int directory) : directory(directory) {
    fd = ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) createNamed();
}

TemporaryFile::~TemporaryFile() {
    if (fd >= 0) ::close(fd);
    forgetName(!committed);
}

bool TemporaryFile::commit(const std::string& target) {
    if (name.empty() && !linkUnnamed()) return false;
    const bool closed = ::close(fd) == 0;
    fd = -1;
    if (!closed || ::renameat(directory, name.c_str(), directory, target.c_str()) != 0) return false;
    committed = true;
    return true;
}

// The name is complete before a signal handler may read it.
void TemporaryFile::remember(std::string chosen) {
    name = std::move(chosen);
    pendingReady = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pendingDirectory = directory;
    pendingName[name.copy(pendingName, sizeof pendingName - 1)] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pendingReady = 1;
}

void TemporaryFile::forgetName(bool remove) {
    if (name.empty()) return;
    pendingReady = 0;
    if (remove) ::unlinkat(directory, name.c_str(), 0);
    name.clear();
}

void TemporaryFile::createNamed() {
    for (int i = 0; i < kTries && fd < 0; ++i) {
        remember(temporaryName());
        fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) forgetName(false);
        if (fd < 0 && errno != EEXIST) return;
    }
}

// Links the unnamed file into the directory under a fresh name: by its
// descriptor where the user may, else through its /proc entry.
bool TemporaryFile::linkUnnamed() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int i = 0; i < kTries; ++i) {
        remember(temporaryName());
        if (::linkat(fd, "", directory, name.c_str(), AT_EMPTY_PATH) == 0 ||
            ::linkat(AT_FDCWD, self.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return true;
        }
        const bool taken = errno == EEXIST;
        forgetName(false);
        if (!taken) return false;
    }
    return false;
}

}  // namespace dbms
