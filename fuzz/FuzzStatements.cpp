// Fuzz target for statement entry: the input's bytes, split into lines, go
// one by one through parse() on a fresh engine holding the start-up tables,
// inside a private working directory kept in memory. EXIT and the errors
// that end a run end the input; a log doubled past its cap ends it too.
#include <dbms/DBEngine.h>
#include <dbms/LineIO.h>
#include <dbms/Parser.h>
#include <dbms/Run.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace dbms;

// The one kind of work that is legitimately long: replaying a save file
// that the same input has doubled by saving and reopening it, since each
// round doubles the command log. The harness caps it by the log's size:
// once the log holds more lines than its cap, the run is ended, as EXIT
// would end it, and the input's remaining lines and replays are not run.
// Every logged line is one of the input's lines, replayed or not, so the
// log's bytes stay within its line cap times the input's longest line.
constexpr size_t kMostLogLines = size_t{1} << 10;
constexpr size_t kMostLogBytes = size_t{64} << 10;

size_t logLineCap(std::string_view input) {
    size_t longest = 1;
    size_t start = 0;
    while (start < input.size()) {
        const size_t newline = std::min(input.find('\n', start), input.size());
        longest = std::max(longest, newline - start);
        start = newline + 1;
    }
    return std::clamp(kMostLogBytes / longest, size_t{1}, kMostLogLines);
}

// A file by its identity on disk.
struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity&) const = default;
};

Identity identityOf(const ReplayedFile& file) { return {file.device, file.inode}; }

// The name in the working directory of the save file with this identity;
// empty when no entry has it.
std::string nameOf(const Identity& file) {
    DIR* directory = ::opendir(".");
    if (directory == nullptr) return {};
    std::string name;
    while (const dirent* entry = ::readdir(directory)) {
        struct stat info {};
        if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            Identity{info.st_dev, info.st_ino} == file) {
            name = entry->d_name;
            break;
        }
    }
    ::closedir(directory);
    return name;
}

[[noreturn]] void reportReplayCycle(const std::string& name, size_t depth) {
    std::cerr << "fuzz_statements: " << name << " is replayed again inside its own replay (" << depth
              << " replays deep): it was saved over while being replayed and the new copy was opened\n";
    std::abort();
}

// Follows the engine's chain of nested replays by file name. The engine
// refuses to reopen a file that it is replaying, known by its identity; a
// file saved over while being replayed is a new file of the same name, and
// reopening it would go on until the stack ends. Such a replay is reported
// as a crash, so that libFuzzer writes the input.
//
// Every statement, replayed or not, writes to the console before it does
// anything else, and OPEN does so before it replays, so the chain is seen
// after each change and each new file is looked up by name before any of
// its lines could replace it.
class ReplayChain {
public:
    void follow(const ReplayStack& files) {
        if (files.size() == chain.size() &&
            (files.empty() || identityOf(files[files.size() - 1]) == chain.back().file)) {
            return;
        }
        size_t same = 0;
        while (same < std::min(files.size(), chain.size()) && identityOf(files[same]) == chain[same].file) ++same;
        chain.resize(same);
        for (size_t depth = same; depth < files.size(); ++depth) {
            const Identity file = identityOf(files[depth]);
            std::string name = nameOf(file);
            for (const Link& outer : chain) {
                if (!name.empty() && outer.name == name) reportReplayCycle(name, depth + 1);
            }
            chain.push_back({file, std::move(name)});
        }
    }
    void clear() { chain.clear(); }

private:
    struct Link {
        Identity file;
        std::string name;
    };
    std::vector<Link> chain;
};

// Passes the console output on to the program's own buffered output, which
// writes to /dev/null. Every statement prints something (its echo, its
// answer or an error), and replayed ones too, so each statement passes
// through here: that is where the log cap and the chain of replays are
// checked, without reaching into statement entry and without unwinding
// through the library. Any other slow input runs into the fuzzer's
// -timeout and is reported.
class CappedOutput : public std::streambuf {
public:
    explicit CappedOutput(std::streambuf* program) : program(program) {}
    // The engine to watch while it runs an input, or nullptr.
    void watch(DBEngine* running, size_t mostLogLines) {
        engine = running;
        logLines = mostLogLines;
        replays.clear();
    }

protected:
    int_type overflow(int_type ch) override {
        checkInput();
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        return program->sputc(traits_type::to_char_type(ch));
    }
    std::streamsize xsputn(const char* text, std::streamsize length) override {
        checkInput();
        return program->sputn(text, length);
    }
    int sync() override { return program->pubsync(); }

private:
    void checkInput() {
        if (engine == nullptr || engine->runEnded()) return;
        replays.follow(engine->filesBeingReplayed());
        if (engine->commandCount() > logLines) engine->endRun(0);
    }
    std::streambuf* program;
    DBEngine* engine = nullptr;
    size_t logLines = 0;
    ReplayChain replays;
};

CappedOutput& cappedOutput() {
    // The program's own buffered output, to /dev/null (set up at start).
    static FdOutputBuffer program(STDOUT_FILENO);
    static CappedOutput output(&program);
    return output;
}

// The console output of every input.
std::ostream& consoleOutput() {
    static std::ostream stream(&cappedOutput());
    return stream;
}

// Watches the engine while it runs the input in this scope.
class Watched {
public:
    Watched(DBEngine& engine, std::string_view input) { cappedOutput().watch(&engine, logLineCap(input)); }
    ~Watched() { cappedOutput().watch(nullptr, 0); }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;
};

// Removes the save files an earlier input left in the working directory.
void removeSaveFiles() {
    DIR* directory = ::opendir(".");
    if (directory == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(directory);
    for (const std::string& name : names) ::unlink(name.c_str());
}

// SAVE and OPEN take names as paths; without "/" every name stays inside
// the working directory. Replayed lines come from files written from the
// same lines, so they need no check of their own.
std::string confinedToWorkingDirectory(std::string line) {
    std::replace(line.begin(), line.end(), '/', '_');
    return line;
}

// Memory-backed /dev/shm, where saves skip their disk syncs; TMPDIR or
// /tmp only where there is none.
std::string workingDirectoryBase() {
    if (::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    if (const char* tmp = ::getenv("TMPDIR")) return tmp;
    return "/tmp";
}

// Created on first use, removed with its files when the fuzzer exits.
const std::string& workingDirectory() {
    static const std::string directory = [] {
        std::string path = workingDirectoryBase() + "/dbms-fuzz-XXXXXX";
        if (::mkdtemp(path.data()) == nullptr) std::abort();
        return path;
    }();
    static const bool removedAtExit = std::atexit([] {
                                          if (::chdir(directory.c_str()) == 0) removeSaveFiles();
                                          ::rmdir(directory.c_str());
                                      }) == 0;
    (void)removedAtExit;
    return directory;
}

// Unless told otherwise, crash reports are written where the fuzzer was
// started, not into the working directory of the input that crashed.
void addArtifactPrefix(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i) {
        if (std::string_view((*argv)[i]).starts_with("-artifact_prefix=")) return;
    }
    static std::vector<char*> arguments(*argv, *argv + *argc);
    static std::string prefix = "-artifact_prefix=" + std::filesystem::current_path().string() + "/";
    arguments.push_back(prefix.data());
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size() - 1);
    *argv = arguments.data();
}

// Each input runs inside the private directory; between inputs the fuzzer
// is back where it started, so its own relative paths keep working.
class InsideWorkingDirectory {
public:
    InsideWorkingDirectory() : started(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (started < 0 || ::chdir(workingDirectory().c_str()) != 0) std::abort();
        removeSaveFiles();
    }
    ~InsideWorkingDirectory() {
        if (::fchdir(started) != 0) std::abort();
        ::close(started);
    }
    InsideWorkingDirectory(const InsideWorkingDirectory&) = delete;
    InsideWorkingDirectory& operator=(const InsideWorkingDirectory&) = delete;

private:
    int started;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    addArtifactPrefix(argc, argv);
    // The fuzzer reports on standard error; the console's output is dropped.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) std::abort();
    ::close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const InsideWorkingDirectory inside;
    consoleOutput().clear();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    DBEngine engine(consoleOutput());
    Options noSyncs;
    noSyncs.syncToDisk = false;
    engine.setOptions(noSyncs);
    buildStartupTables(engine);
    showStartupProduct(engine);
    const Watched watched(engine, input);
    size_t start = 0;
    while (start < input.size() && !engine.runEnded()) {
        const size_t newline = input.find('\n', start);
        const size_t stop = newline == std::string_view::npos ? input.size() : newline;
        parse(confinedToWorkingDirectory(std::string(input.substr(start, stop - start))), engine);
        start = stop + 1;
    }
    return 0;
}
