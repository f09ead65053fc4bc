// Fuzz target for statement entry: the input's bytes, split into lines, go
// one by one through parse() on a fresh engine holding the start-up tables,
// inside a private working directory. EXIT and the fatal errors end the
// input instead of the fuzzer.
#include <dbms/Console.h>
#include <dbms/DBEngine.h>
#include <dbms/Parser.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

// Thrown by the output budget; unwinds out of parse() back to the input loop.
struct BudgetSpent {};

// Counts the console output on its way to the program's own buffered
// output, which writes to /dev/null. Every statement line prints
// something, so the output measures the work an input has caused.
// Replaying a save file after saving it again doubles the log each time,
// and every SAVE writes the whole log: a few hundred bytes of input can
// ask for hours of legitimate work. Such an input ends once its output or
// its running time passes the budget; a true hang prints nothing and is
// still caught by the fuzzer's time-out.
class BudgetedOutput : public std::streambuf {
public:
    explicit BudgetedOutput(std::streambuf* program) : program(program) {}
    void startInput() {
        written = 0;
        writes = 0;
        started = std::chrono::steady_clock::now();
    }

protected:
    int_type overflow(int_type ch) override {
        spend(1);
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        return program->sputc(traits_type::to_char_type(ch));
    }
    std::streamsize xsputn(const char* text, std::streamsize length) override {
        spend(static_cast<size_t>(length));
        return program->sputn(text, length);
    }
    int sync() override { return program->pubsync(); }

private:
    void spend(size_t length) {
        written += length;
        if (written > kOutputBudget) throw BudgetSpent{};
        if (++writes % 16 == 0 && std::chrono::steady_clock::now() - started > kTimeBudget) throw BudgetSpent{};
    }
    static constexpr size_t kOutputBudget = size_t{4} << 20;
    static constexpr std::chrono::seconds kTimeBudget{1};
    std::streambuf* program;
    size_t written = 0;
    size_t writes = 0;
    std::chrono::steady_clock::time_point started;
};

BudgetedOutput& budgetedOutput() {
    // The program's own buffered output, to /dev/null (set up at start).
    static FdOutputBuffer program(STDOUT_FILENO);
    static BudgetedOutput output(&program);
    return output;
}

// The console output of every input; it hands the budget's exception on
// instead of only marking itself bad.
std::ostream& consoleOutput() {
    static std::ostream stream(&budgetedOutput());
    return stream;
}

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

// TMPDIR when set, else memory-backed /dev/shm (SAVE syncs its file), else /tmp.
std::string workingDirectoryBase() {
    if (const char* tmp = ::getenv("TMPDIR")) return tmp;
    if (::access("/dev/shm", W_OK) == 0) return "/dev/shm";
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
    consoleOutput().exceptions(std::ios::badbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const InsideWorkingDirectory inside;
    budgetedOutput().startInput();
    consoleOutput().clear();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    DBEngine engine(consoleOutput());
    buildStartupTables(engine);
    try {
        showStartupProduct(engine);
        size_t start = 0;
        while (start < input.size() && !engine.runEnded()) {
            const size_t newline = input.find('\n', start);
            const size_t stop = newline == std::string_view::npos ? input.size() : newline;
            parse(confinedToWorkingDirectory(std::string(input.substr(start, stop - start))), engine);
            start = stop + 1;
        }
    } catch (const BudgetSpent&) {
        // The spent budget: the rest of the input is not read.
    }
    return 0;
}
