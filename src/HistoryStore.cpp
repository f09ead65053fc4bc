// HistoryStore: following the history file's links only through the
// user's own, opening it without following one, locking it for the end of
// a run and replacing it by a complete new file.
#include "HistoryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

namespace dbms {

namespace {

// The most links followed, as the system itself follows them.
constexpr int kMostLinks = 40;

// How often the file is opened again when another run keeps replacing it.
constexpr int kMostReopens = 100;

HistoryProblem problemOfErrno(const char* what) { return {what, std::strerror(errno)}; }

HistoryTarget unusable(const char* what, std::string reason) {
    return {HistoryTarget::Kind::unusable, {}, {what, std::move(reason)}};
}

bool isNullDevice(const struct stat& info) {
    struct stat null {};
    return S_ISCHR(info.st_mode) && ::stat("/dev/null", &null) == 0 && info.st_rdev == null.st_rdev;
}

bool sameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Why a file that is no link cannot hold the history; nothing for a
// regular file of the user's own. Only a regular file is read: a device or
// a pipe could give endless input or none at all.
std::optional<HistoryProblem> fileProblem(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return HistoryProblem{"read", std::strerror(EISDIR)};
    if (!S_ISREG(info.st_mode)) return HistoryProblem{"read", "not a regular file"};
    if (info.st_uid != ::geteuid()) return HistoryProblem{"use", "owned by another user"};
    return std::nullopt;
}

// What the link at `path` points to, relative to its directory; empty
// (errno set) when it cannot be read.
std::string linkedPath(const std::string& path) {
    std::string link(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<size_t>(length) >= link.size()) {
        if (length >= 0) errno = ENAMETOOLONG;
        return {};
    }
    link.resize(static_cast<size_t>(length));
    return link.starts_with('/') ? link : parentDirectory(path) + '/' + link;
}

// Takes the lock, waiting for another run to give it up; a signal ends the
// wait.
bool lockWaiting(int fd) { return ::flock(fd, LOCK_EX) == 0; }

// Writes through a stream into `content`; false (errno set) when a write,
// the flush or the reading back fails. The stream is an unnamed file of
// its own, as libedit's writer wants a file with a descriptor.
bool writeToText(const std::function<bool(std::FILE*)>& write, std::string& content) {
    std::FILE* stream = std::tmpfile();
    if (stream == nullptr) return false;
    errno = 0;
    bool done = write(stream) && std::fflush(stream) == 0;
    const int error = errno != 0 ? errno : EIO;
    std::rewind(stream);
    char chunk[4096];
    for (size_t count = 0; done && (count = std::fread(chunk, 1, sizeof chunk, stream)) > 0;)
        content.append(chunk, count);
    done = done && std::ferror(stream) == 0;
    std::fclose(stream);
    if (!done) errno = error;
    return done;
}

}  // namespace

bool makeParentDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string directory = path.substr(0, slash);
        if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

HistoryTarget findHistoryTarget(const std::string& path) {
    std::string current = path;
    for (int followed = 0; followed <= kMostLinks; ++followed) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT) return unusable("read", std::strerror(errno));
            if (followed > 0) return unusable("write", "a symbolic link to a missing file");
            return {HistoryTarget::Kind::absent, current, {}};
        }
        if (S_ISLNK(info.st_mode)) {
            if (info.st_uid != ::geteuid()) return unusable("use", "a symbolic link owned by another user");
            current = linkedPath(current);
            if (current.empty()) return unusable("read", std::strerror(errno));
            continue;
        }
        if (isNullDevice(info)) return {HistoryTarget::Kind::nullDevice, current, {}};
        if (const std::optional<HistoryProblem> problem = fileProblem(info)) {
            return {HistoryTarget::Kind::unusable, {}, *problem};
        }
        return {HistoryTarget::Kind::regular, current, {}};
    }
    return unusable("read", std::strerror(ELOOP));
}

int openHistoryFile(const std::string& target, bool create, HistoryProblem& problem) {
    const char* what = create ? "write" : "read";
    if (create && !makeParentDirectories(target)) {
        problem = problemOfErrno(what);
        return -1;
    }
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
    const int fd = ::open(target.c_str(), flags, 0600);
    if (fd < 0) {
        problem = problemOfErrno(what);
        return -1;
    }
    struct stat info {};
    std::optional<HistoryProblem> found;
    if (::fstat(fd, &info) != 0) found = problemOfErrno(what);
    if (!found) found = fileProblem(info);
    if (!found) return fd;
    ::close(fd);
    problem = *found;
    return -1;
}

LockedHistoryFile::LockedHistoryFile(const std::string& target) {
    for (int opened = 0; opened < kMostReopens; ++opened) {
        fd = openHistoryFile(target, true, trouble);
        if (fd < 0) return;
        if (!lockWaiting(fd)) break;
        struct stat locked {};
        struct stat named {};
        if (::fstat(fd, &locked) == 0 && ::lstat(target.c_str(), &named) == 0 && sameFile(locked, named)) return;
        ::close(fd);
        fd = -1;
        errno = EBUSY;
    }
    trouble = problemOfErrno("write");
    if (fd >= 0) ::close(fd);
    fd = -1;
}

LockedHistoryFile::~LockedHistoryFile() {
    if (fd >= 0) ::close(fd);
}

bool replaceHistoryFile(Env& env, const std::string& target, const std::function<bool(std::FILE*)>& write,
                        HistoryProblem& problem) {
    std::string content;
    std::unique_ptr<ReplacementFile> file;
    Status status = writeToText(write, content) ? Status() : Status::ioError("write");
    if (status.ok()) status = env.newReplacement(target, ReplaceOptions{FileAccess::kOwnerOnly, false}, file);
    if (status.ok()) status = file->append(content);
    if (status.ok()) status = file->commit();
    // errno still tells why: nothing has run since the step that failed.
    if (!status.ok()) problem = problemOfErrno("write");
    return status.ok();
}

}  // namespace dbms
