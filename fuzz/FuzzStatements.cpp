// Fuzz target for statement entry: the input's bytes, split into lines, go
// one by one through parse() on a fresh engine holding the start-up tables,
// inside a private working directory kept in memory. EXIT and the errors
// that end a run end the input; a log doubled past its cap ends it too.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include <dbms/Console.h>
#include <dbms/DBEngine.h>
#include <dbms/Parser.h>

namespace {

using namespace dbms;

// The one kind of work that is legitimately long: replaying a save file
// that the same input has doubled by saving and reopening it, since each
// round doubles the command log. The harness caps it by the log's size:
// once the log holds more lines than this, the run is ended, as EXIT would
// end it, and the input's remaining lines and replays are not run.
constexpr size_t kMostLogLines = size_t{1} << 10;

// Every file in a chain of nested replays is opened by a name, and every
// name comes from the input's words (save files hold only lines that came
// from the input). A chain deeper than the input has distinct words names
// one file twice: a replay saved over a file that is still being replayed
// and opened the new copy, a cycle that only the stack's end would stop.
// That is reported as a crash, with the input, before the log cap could
// end it quietly.
size_t mostReplayDepth(std::string_view input) {
    const TokenList words = tokenize(std::string(input));
    const std::set<std::string_view> distinct(words.begin(), words.end());
    return distinct.size() + 1;  // + 1: OPEN without a name opens ".txt"
}

// Passes the console output on to the program's own buffered output, which
// writes to /dev/null. Every statement prints something (its echo, its
// answer or an error), and replayed ones too, so each statement passes
// through here: that is where the caps are checked, without reaching into
// statement entry and without unwinding through the library. Any other
// slow input runs into the fuzzer's -timeout and is reported.
class CappedOutput : public std::streambuf {
public:
    explicit CappedOutput(std::streambuf* program) : program(program) {}
    // The engine to watch while it runs an input, or nullptr.
    void watch(DBEngine* running, size_t mostDepth) {
        engine = running;
        mostReplayDepth = mostDepth;
    }

protected:
    int_type overflow(int_type ch) override {
        checkCaps();
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        return program->sputc(traits_type::to_char_type(ch));
    }
    std::streamsize xsputn(const char* text, std::streamsize length) override {
        checkCaps();
        return program->sputn(text, length);
    }
    int sync() override { return program->pubsync(); }

private:
    void checkCaps() {
        if (engine == nullptr || engine->runEnded()) return;
        if (engine->filesBeingReplayed().size() > mostReplayDepth) reportReplayCycle();
        if (engine->commandCount() > kMostLogLines) engine->endRun(0);
    }
    [[noreturn]] void reportReplayCycle() const {
        std::cerr << "fuzz_statements: replays nested " << engine->filesBeingReplayed().size() << " deep, with only "
                  << mostReplayDepth - 1 << " distinct words in the input: a save file replays a new copy of itself\n";
        std::abort();
    }
    std::streambuf* program;
    DBEngine* engine = nullptr;
    size_t mostReplayDepth = 0;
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
    Watched(DBEngine& engine, std::string_view input) { cappedOutput().watch(&engine, mostReplayDepth(input)); }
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
    engine.setSyncToDisk(false);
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
