// DBEngine: the catalogue, the command log and the session put together,
// save files, and the relational algebra with its failures printed.
#include "DBEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <iostream>
#include <optional>
#include <utility>

#include "Algebra.h"
#include "Condition.h"
#include "FileOutput.h"
#include "Keywords.h"
#include "Signals.h"
#include "TemporaryFile.h"

namespace dbms {

// ------------------------------------------------------------------ catalogue

DBEngine::DBEngine() : DBEngine(std::cout) {}

DBEngine::DBEngine(std::ostream& output) : session(output) {}

void DBEngine::createTable(std::string name) { createTable(Relation(std::move(name))); }

void DBEngine::createTable(std::string name, std::vector<Attribute> columns) {
    createTable(Relation(std::move(name), std::move(columns)));
}

void DBEngine::createTable(Relation table) { tables.add(std::move(table)); }

void DBEngine::insertValues(const std::string& name, Tuple tuple) {
    const std::vector<std::string_view> cells(tuple.begin(), tuple.end());
    insertRow(name, cells);
}

void DBEngine::insertRow(std::string_view name, std::span<const std::string_view> cells) {
    Status status = tables.insertRow(name, cells);
    if (status.ok()) return;
    out() << status.message();
    session.noteStatementFailure(std::move(status));
}

void DBEngine::storeCommands(std::string_view line) { commands.append(line); }

void DBEngine::deleteRelation(const std::string& name) { tables.remove(name); }

std::vector<Relation> DBEngine::getRelations() const { return tables.tables(); }

Relation* DBEngine::getTableFromName(std::string_view name) {
    Relation* table = nullptr;
    const Status status = tables.lookup(name, &table);
    if (status.ok()) return table;
    out() << status.message();
    session.noteStatementFailure(status);
    return tables.first();
}

std::vector<std::string> DBEngine::getTableNames() const { return tables.names(); }

std::vector<std::string> DBEngine::getColumnNames(const std::string& tableName) const {
    const Relation* table = tables.find(tableName);
    return table != nullptr ? table->getAttributeNames() : std::vector<std::string>{};
}

const Relation* DBEngine::findTable(const std::string& name) const { return tables.find(name); }

Relation* DBEngine::findTable(const std::string& name) { return tables.find(name); }

Relation& DBEngine::storeTable(Relation table) { return tables.store(std::move(table)); }

std::vector<std::string> DBEngine::getCommands() const {
    std::vector<std::string> lines;
    lines.reserve(commands.size());
    CommandLog::Reader reader(commands);
    for (std::string_view line; reader.next(line);) lines.emplace_back(line);
    return lines;
}

size_t DBEngine::commandCount() const { return commands.size(); }

void DBEngine::forgetLastCommand() { commands.removeLast(); }

int32_t DBEngine::getTableCount() const { return tables.tablesAdded(); }

// ----------------------------------------------------------------- save files

namespace {

// Gathers output into large writes to one file descriptor. With
// `startWriteback`, each write is handed to the disk at once instead of
// waiting in memory for the final sync, so that the disk works while the
// rest is written and the sync waits only for the last chunk.
class FileWriter {
public:
    FileWriter(int fd, bool startWriteback) : fd(fd), startWriteback(startWriteback) { buffer.reserve(kChunk); }
    void write(std::string_view text) {
        if (buffer.size() + text.size() > kChunk) flush();
        if (text.size() > kChunk) {
            writeAll(text);
        } else {
            buffer.append(text);
        }
    }
    // False once any write has failed.
    bool flush() {
        writeAll(buffer);
        buffer.clear();
        return ok;
    }

private:
    void writeAll(std::string_view text) {
        ok = ok && writeFully(fd, text);
        if (!ok || text.empty()) return;
#ifdef __linux__
        // Only a start: a failure to write back shows in the final sync.
        if (startWriteback) ::sync_file_range(fd, written, static_cast<off_t>(text.size()), SYNC_FILE_RANGE_WRITE);
#endif
        written += static_cast<off_t>(text.size());
    }
    static constexpr size_t kChunk = size_t{1} << 20;
    int fd;
    bool startWriteback;
    bool ok = true;
    off_t written = 0;  // the bytes written so far
    std::string buffer;
};

bool isLeftOutOfSave(std::string_view line) {
    for (const std::string_view keyword : kLeftOutOfSave) {
        if (line.starts_with(keyword)) return true;
    }
    return false;
}

// A save through a symbolic link replaces the file it points to, also when
// that file does not exist yet; the link itself stays as it is. Nothing
// when the links cannot be followed (a loop, too many levels, an unreadable
// link) or what they end at exists and is not a regular file.
std::optional<std::string> regularFileTarget(std::string path) {
    constexpr int kMostLinks = 40;
    for (int followed = 0; followed <= kMostLinks; ++followed) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) return path;
            return std::nullopt;
        }
        if (S_ISREG(info.st_mode)) return path;
        if (!S_ISLNK(info.st_mode)) return std::nullopt;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<size_t>(length) >= link.size()) return std::nullopt;
        link.resize(static_cast<size_t>(length));
        std::string next = link.starts_with('/') ? std::string() : parentDirectory(path) + '/';
        next += link;
        path = std::move(next);
    }
    return std::nullopt;
}

// Owner, group and permissions the new file takes: an existing file's own,
// or, for a new file, the user's with the usual permissions.
struct Ownership {
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool existing;
};

Ownership ownershipFor(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return {info.st_uid, info.st_gid, info.st_mode & 07777, true};
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return {::geteuid(), ::getegid(), 0666 & ~mask, false};
}

// Gives the new file the target's owner and group where the user may (root
// always may), then its permissions, which a change of owner can clear.
bool applyOwnership(int fd, const Ownership& wanted) {
    if (wanted.existing && ::fchown(fd, wanted.owner, wanted.group) != 0 && ::geteuid() == 0) return false;
    return ::fchmod(fd, wanted.mode) == 0;
}

// Closes the descriptor it holds when it goes. Not copyable.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

// Writes the new content beside the target and renames it over the target
// once it is complete (and, with `sync`, on disk), then syncs the directory
// so that the rename lasts too. Only a regular file that the user may write,
// or a file that does not exist yet, is replaced; a failed save leaves the
// previous file untouched and no temporary file behind.
bool replaceFile(const std::string& name, bool sync, const std::function<void(FileWriter&)>& writeContent) {
    if (name.find('\0') != std::string::npos) return false;
    const std::optional<std::string> target = regularFileTarget(name);
    if (!target) return false;
    const Ownership ownership = ownershipFor(*target);
    if (ownership.existing && ::access(target->c_str(), W_OK) != 0) return false;
    const Descriptor directory(::open(parentDirectory(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) return false;
    const CleanupOnSignal cleanup(removePendingTemporaryFile);
    TemporaryFile file(directory.get());
    if (file.get() < 0) return false;
    FileWriter writer(file.get(), sync);
    writeContent(writer);
    bool ok = writer.flush();
    ok = applyOwnership(file.get(), ownership) && ok;
    ok = (!sync || ::fsync(file.get()) == 0) && ok;
    ok = ok && file.commit(lastComponent(*target));
    return ok && (!sync || ::fsync(directory.get()) == 0);
}

}  // namespace

bool DBEngine::save(const std::string& name) const {
    return replaceFile(name + ".txt", options().syncToDisk, [this](FileWriter& out) {
        // The last entry is the SAVE statement being carried out.
        const size_t count = commands.size() == 0 ? 0 : commands.size() - 1;
        CommandLog::Reader reader(commands);
        std::string_view line;
        for (size_t i = 0; i < count && reader.next(line); ++i) {
            if (isLeftOutOfSave(line)) continue;
            out.write(line);
            out.write("\n");
        }
    });
}

bool DBEngine::save() const {
    return replaceFile("savefile.txt", options().syncToDisk, [this](FileWriter& out) {
        CommandLog::Reader reader(commands);
        for (std::string_view line; reader.next(line);) {
            out.write(line);
            out.write("\n");
        }
    });
}

// ------------------------------------------------------ relational algebra

namespace {

// The first table, after the refusal of tables of other columns is printed.
Relation firstOnRefusal(const Status& status, Relation result, std::ostream& out) {
    if (!status.ok()) out << status.message() << "\nreturning the first relation.\n";
    return result;
}

}  // namespace

Relation DBEngine::selection(std::string columnName, std::string value, Relation table) const {
    return equality(std::move(columnName), std::move(value), std::move(table), out(), stopRequest());
}

Relation DBEngine::projection(std::vector<std::string> names, Relation table) const {
    return project(names, std::move(table));
}

void DBEngine::rename(Relation& table, std::vector<std::string> currentNames, std::vector<std::string> newNames) const {
    const Status status = renameColumns(table, currentNames, std::move(newNames));
    if (!status.ok()) out() << status.message() << '\n';
}

Relation DBEngine::setUnion(Relation first, Relation second) const {
    Relation result("TEMP");
    const Status status = unite(std::move(first), std::move(second), &result, stopRequest());
    return firstOnRefusal(status, std::move(result), out());
}

Relation DBEngine::setDiff(Relation first, Relation second) const {
    Relation result("TEMP");
    const Status status = symmetricDifference(std::move(first), std::move(second), &result, stopRequest());
    return firstOnRefusal(status, std::move(result), out());
}

Relation DBEngine::difference(Relation first, Relation second) const {
    Relation result("TEMP");
    const Status status = subtract(std::move(first), std::move(second), &result, stopRequest());
    return firstOnRefusal(status, std::move(result), out());
}

Relation DBEngine::crossProduct(Relation first, Relation second) const {
    return product(std::move(first), std::move(second));
}

}  // namespace dbms
