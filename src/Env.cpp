// Env: durable replacement of a file through a temporary file beside it,
// portable and with Linux's unnamed temporary files.
#include "Env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <utility>

#include "LineIO.h"

// Linux's calls for unnamed files, their linking and early write-back.
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(O_TMPFILE)
#define DBMS_LINUX_FILE_CALLS 1
#include <sys/random.h>
#endif

namespace dbms {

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

// ------------------------------------------------------------ pending files

void PendingFiles::removeAll() const {
    for (const Slot& slot : slots) {
        if (slot.listed.load()) ::unlinkat(slot.directory, slot.name, 0);
    }
}

// The name is complete before a signal handler may read it.
int PendingFiles::add(int directory, std::string_view name) {
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = slots[i];
        if (slot.listed.load()) continue;
        slot.directory = directory;
        slot.name[name.copy(slot.name, kNameSize - 1)] = '\0';
        slot.listed.store(true);
        return i;
    }
    return -1;
}

void PendingFiles::drop(int slot) {
    if (slot >= 0) slots[slot].listed.store(false);
}

// ---------------------------------------------------------------------- env

namespace {

Status errnoStatus(std::string_view what) {
    return Status::ioError(std::string(what) + ": " + std::strerror(errno != 0 ? errno : EIO));
}

// A fresh, hard to guess number for a temporary name: from the kernel where
// it can give one, else from the time, the process and `salt`.
uint64_t freshNumber(uint64_t salt) {
    uint64_t number = 0;
#ifdef DBMS_LINUX_FILE_CALLS
    if (::getrandom(&number, sizeof number, GRND_NONBLOCK) == sizeof number) return number;
#endif
    number = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(::time(nullptr));
    number ^= (static_cast<uint64_t>(std::clock()) + salt) * 0xBF58476D1CE4E5B9ULL;
    return number ^ (number >> 31);
}

std::string temporaryName(uint64_t salt) {
    uint64_t number = freshNumber(salt);
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
    std::string name = ".dbms-save-";
    for (int i = 0; i < 12; ++i, number >>= 5) name += kDigits[number & 31];
    return name;
}

constexpr int kTries = 8;

// Owner, group and permissions the new file is given at commit: an existing
// target's own. A new file keeps what it was created with.
struct Ownership {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    bool apply = false;
};

// A temporary file in the target's directory, named from its creation or,
// with `unnamed`, only once commit links it. Until it is renamed over the
// target a named one is listed as pending. Not copyable.
class TemporaryReplacement : public ReplacementFile {
public:
    TemporaryReplacement(PendingFiles& pending, int directory, std::string target, ReplaceOptions options,
                         Ownership ownership)
        : pending(pending), directory(directory), target(std::move(target)), options(options), ownership(ownership) {}

    ~TemporaryReplacement() override {
        if (fd >= 0) ::close(fd);
        forgetName(!committed);
        ::close(directory);
    }

    // False (errno set) when no file could be made.
    bool open(bool unnamed) {
        const mode_t mode = ownership.apply || options.access == FileAccess::kOwnerOnly ? 0600 : 0666;
#ifdef DBMS_LINUX_FILE_CALLS
        if (unnamed) fd = ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        startWriteback = options.sync;
#else
        (void)unnamed;
#endif
        for (int i = 0; i < kTries && fd < 0; ++i) {
            remember(temporaryName(static_cast<uint64_t>(i)));
            fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0) forgetName(false);
            if (fd < 0 && errno != EEXIST) return false;
        }
        return fd >= 0;
    }

    Status append(std::string_view data) override {
        if (!writeFully(fd, data)) return errnoStatus("write");
#ifdef DBMS_LINUX_FILE_CALLS
        // Only a start: a failure to write back shows in the final sync.
        if (startWriteback && !data.empty()) {
            ::sync_file_range(fd, written, static_cast<off_t>(data.size()), SYNC_FILE_RANGE_WRITE);
        }
#endif
        written += static_cast<off_t>(data.size());
        return Status();
    }

    Status commit() override {
        if (!applyOwnership()) return errnoStatus("permissions");
        if (options.sync && ::fsync(fd) != 0) return errnoStatus("sync");
        if (name.empty() && !linkUnnamed()) return errnoStatus("link");
        const bool closed = ::close(fd) == 0;
        fd = -1;
        if (!closed) return errnoStatus("close");
        if (::renameat(directory, name.c_str(), directory, target.c_str()) != 0) return errnoStatus("rename");
        committed = true;
        forgetName(false);
        if (options.sync && ::fsync(directory) != 0) return errnoStatus("sync directory");
        return Status();
    }

private:
    // The owner and group where the user may (root always may), then the
    // permissions, which a change of owner can clear.
    bool applyOwnership() const {
        if (!ownership.apply) return true;
        if (::fchown(fd, ownership.owner, ownership.group) != 0 && ::geteuid() == 0) return false;
        return ::fchmod(fd, ownership.mode) == 0;
    }

    void remember(std::string chosen) {
        name = std::move(chosen);
        slot = pending.add(directory, name);
    }

    void forgetName(bool remove) {
        if (name.empty()) return;
        pending.drop(slot);
        slot = -1;
        if (remove) ::unlinkat(directory, name.c_str(), 0);
        name.clear();
    }

    // Links the unnamed file into the directory under a fresh name: by its
    // descriptor where the user may, else through its /proc entry.
    bool linkUnnamed() {
#ifdef DBMS_LINUX_FILE_CALLS
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int i = 0; i < kTries; ++i) {
            remember(temporaryName(static_cast<uint64_t>(i)));
            if (::linkat(fd, "", directory, name.c_str(), AT_EMPTY_PATH) == 0 ||
                ::linkat(AT_FDCWD, self.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                return true;
            }
            const bool taken = errno == EEXIST;
            forgetName(false);
            if (!taken) return false;
        }
#endif
        errno = EEXIST;
        return false;
    }

    PendingFiles& pending;
    int directory;
    std::string target;  // the last component of the target's path
    ReplaceOptions options;
    Ownership ownership;
    int fd = -1;
    std::string name;  // empty while the file has no name
    int slot = -1;
    bool committed = false;
    off_t written = 0;
#ifdef DBMS_LINUX_FILE_CALLS
    bool startWriteback = false;
#endif
};

// Starts a replacement of `target`; `unnamed` tries an unnamed file first.
Status startReplacement(PendingFiles& pending, const std::string& target, const ReplaceOptions& options, bool unnamed,
                        std::unique_ptr<ReplacementFile>& file) {
    if (target.find('\0') != std::string::npos) return Status::invalidArgument("a file name with a NUL byte");
    Ownership ownership;
    struct stat info {};
    if (options.access == FileAccess::kLikeTarget && ::stat(target.c_str(), &info) == 0) {
        if (::access(target.c_str(), W_OK) != 0) return errnoStatus(target);
        ownership = {info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777), true};
    }
    const int directory = ::open(parentDirectory(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return errnoStatus(parentDirectory(target));
    auto replacement =
        std::make_unique<TemporaryReplacement>(pending, directory, lastComponent(target), options, ownership);
    if (!replacement->open(unnamed)) return errnoStatus("temporary file");
    file = std::move(replacement);
    return Status();
}

#ifdef DBMS_LINUX_FILE_CALLS
// Unnamed temporary files where the file system makes them.
class PosixEnv : public PortableEnv {
public:
    Status newReplacement(const std::string& target, const ReplaceOptions& options,
                          std::unique_ptr<ReplacementFile>& file) override {
        return startReplacement(pendingFilesToChange(), target, options, true, file);
    }
};
#endif

}  // namespace

Status Env::regularFileTarget(const std::string& path, std::string& target) const {
    constexpr int kMostLinks = 40;
    if (path.find('\0') != std::string::npos) return Status::invalidArgument("a file name with a NUL byte");
    std::string current = path;
    for (int followed = 0; followed <= kMostLinks; ++followed) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT) return errnoStatus(current);
            target = std::move(current);
            return Status();
        }
        if (S_ISREG(info.st_mode)) {
            target = std::move(current);
            return Status();
        }
        if (!S_ISLNK(info.st_mode)) return Status::invalidArgument(current + " is not a regular file");
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<size_t>(length) >= link.size()) return errnoStatus(current);
        link.resize(static_cast<size_t>(length));
        std::string next = link.starts_with('/') ? std::string() : parentDirectory(current) + '/';
        next += link;
        current = std::move(next);
    }
    return Status::invalidArgument(path + ": too many symbolic links");
}

Status Env::identityOf(int fd, FileIdentity& identity) const {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errnoStatus("stat");
    identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    return Status();
}

Status PortableEnv::newReplacement(const std::string& target, const ReplaceOptions& options,
                                   std::unique_ptr<ReplacementFile>& file) {
    return startReplacement(pendingFilesToChange(), target, options, false, file);
}

std::unique_ptr<Env> newDefaultEnv() {
#ifdef DBMS_LINUX_FILE_CALLS
    return std::make_unique<PosixEnv>();
#else
    return std::make_unique<PortableEnv>();
#endif
}

}  // namespace dbms
