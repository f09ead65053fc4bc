// Reliability of the console on a hostile machine: saves whose target is a
// device, a link loop or a file the user may not write, saves killed half
// way, replays nested far deeper than the call stack or the open-file limit
// allows, files that save and reopen themselves, memory that runs out,
// input that cannot be read and output that cannot be written. Each case runs the real program in a fresh
// directory, with a deadline that turns a hang into a failure.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleRun.h"
#include "Sanitizers.h"

namespace {

namespace fs = std::filesystem;
using console::Launch;
using console::RunResult;
using console::ScratchDirectory;

using sanitizers::kShadowSanitizer;

const std::string kPrompt = "Enter DBMS Commands: ";
const std::string kQuery = "Passing query to dbEngine.\n";

std::string echo(const std::string& command) {
    return "\nPassing the following arguments to dbEngine: \nCommand: " + command + "\n";
}

std::string refused(const std::string& name) {
    return "Failure to open: " + name + ".txt is already being replayed.\n";
}

std::string saveFailure(const std::string& name) { return "Failure to save: could not write " + name + ".txt.\n"; }

// What the program prints before its first prompt, as an empty run shows it.
const std::string& startup() {
    static const std::string text = [] {
        const ScratchDirectory dir;
        std::string output = console::runWithInput(dir.path(), "").output;
        return output.substr(0, output.size() - kPrompt.size());
    }();
    return text;
}

// The whole output of a run that answers each input line in turn and then
// meets the end of its input.
std::string session(const std::vector<std::string>& answers) {
    std::string text = startup() + kPrompt;
    for (const std::string& answer : answers) text += answer + kPrompt;
    return text;
}

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The kind of a directory entry, without following a link.
std::string kindOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "missing";
    if (S_ISREG(info.st_mode)) return "file";
    if (S_ISLNK(info.st_mode)) return "link";
    if (S_ISDIR(info.st_mode)) return "directory";
    if (S_ISCHR(info.st_mode)) return "character device";
    if (S_ISBLK(info.st_mode)) return "block device";
    if (S_ISFIFO(info.st_mode)) return "fifo";
    if (S_ISSOCK(info.st_mode)) return "socket";
    return "other";
}

std::map<std::string, std::string> kinds(const fs::path& dir) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
        found[entry.path().filename().string()] = kindOf(entry.path());
    return found;
}

bool isRoot() { return ::geteuid() == 0; }

// A launch that runs the program as the unprivileged user nobody.
Launch asNobody() { return {.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}}; }

void setLimit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    ::setrlimit(resource, &limit);
}

// ------------------------------------------------- only regular files saved

// A target that SAVE must refuse, made in the scratch directory by `make`;
// false from `make` when this machine cannot make it.
struct SpecialTarget {
    std::string name;
    bool (*make)(const fs::path& dir);
};

bool makeLink(const fs::path& dir, const char* to) { return ::symlink(to, (dir / "log.txt").c_str()) == 0; }

const SpecialTarget kSpecialTargets[] = {
    {"LinkToCharacterDevice",
     [](const fs::path& dir) {
         return ::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 && makeLink(dir, "null");
     }},
    {"BlockDevice",
     [](const fs::path& dir) { return ::mknod((dir / "log.txt").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0; }},
    {"LinkToFifo",
     [](const fs::path& dir) { return ::mkfifo((dir / "fifo").c_str(), 0600) == 0 && makeLink(dir, "fifo"); }},
    {"Socket",
     [](const fs::path& dir) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = (dir / "log.txt").string();
         if (path.size() >= sizeof address.sun_path) return false;
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
         ::close(fd);
         return bound;
     }},
    {"LinkToDirectory", [](const fs::path& dir) { return fs::create_directory(dir / "d") && makeLink(dir, "d"); }},
    {"LinkToItself", [](const fs::path& dir) { return makeLink(dir, "log.txt"); }},
    {"LinkLoop",
     [](const fs::path& dir) {
         return makeLink(dir, "other.txt") && ::symlink("log.txt", (dir / "other.txt").c_str()) == 0;
     }},
};

void PrintTo(const SpecialTarget& target, std::ostream* out) { *out << target.name; }

class SaveRefuses : public ::testing::TestWithParam<SpecialTarget> {};

TEST_P(SaveRefuses, AnythingButARegularFileAndChangesNothing) {
    const ScratchDirectory dir;
    if (!GetParam().make(dir.path())) GTEST_SKIP() << "this machine cannot make the target (mknod needs root)";
    const std::map<std::string, std::string> before = kinds(dir.path());

    const RunResult run = console::runWithInput(dir.path(), "R <- x ;\nSAVE log ;\n");

    EXPECT_EQ(run.output, session({kQuery, echo("SAVE") + saveFailure("log")}));
    EXPECT_EQ(run.ending.status, 1) << run.ending;
    EXPECT_EQ(kinds(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveRefuses, ::testing::ValuesIn(kSpecialTargets),
                         [](const auto& info) { return info.param.name; });

// ------------------------------------------------ permissions and ownership

TEST(SavePermissions, FileTheUserMayNotWriteIsLeftAsItWas) {
    if (!isRoot()) GTEST_SKIP() << "needs root to run the program as another user";
    const ScratchDirectory dir;
    // Anyone may create and rename files in the directory, as in /tmp
    // without its sticky bit; only the files' own permissions protect them.
    fs::permissions(dir.path(), fs::perms::all);
    dir.write("theirs.txt", "kept\n");
    ::chmod((dir.path() / "theirs.txt").c_str(), 0644);
    dir.write("mine.txt", "old\n");
    ::chown((dir.path() / "mine.txt").c_str(), 65534, 65534);

    const RunResult run = console::runWithInput(dir.path(), "R <- x ;\nSAVE theirs ;\nSAVE mine ;\n", asNobody());

    EXPECT_EQ(run.output, session({kQuery, echo("SAVE") + saveFailure("theirs"), echo("SAVE")}));
    EXPECT_EQ(readFile(dir.path() / "theirs.txt"), "kept\n");
    EXPECT_EQ(readFile(dir.path() / "mine.txt"), "R <- x ;\n");
    EXPECT_EQ(kinds(dir.path()), (std::map<std::string, std::string>{{"mine.txt", "file"}, {"theirs.txt", "file"}}));
}

TEST(SavePermissions, ReplacedFileKeepsOwnerGroupAndMode) {
    if (!isRoot()) GTEST_SKIP() << "needs root to give a file to another user";
    const ScratchDirectory dir;
    dir.write("s.txt", "old\n");
    const fs::path file = dir.path() / "s.txt";
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(file.c_str(), 02640), 0);

    const RunResult run = console::runWithInput(dir.path(), "R <- x ;\nSAVE s ;\n");

    EXPECT_EQ(run.output, session({kQuery, echo("SAVE")}));
    EXPECT_EQ(readFile(file), "R <- x ;\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534U);
    EXPECT_EQ(info.st_gid, 65534U);
    EXPECT_EQ(info.st_mode & 07777, 02640U);
}

TEST(OpenPermissions, FileThatCannotBeReadIsReportedAndTheRunGoesOn) {
    if (!isRoot()) GTEST_SKIP() << "needs root to run the program as another user";
    const ScratchDirectory dir;
    fs::permissions(dir.path(), fs::perms::all);
    dir.write("secret.txt", "R <- hidden ;\n");
    ::chmod((dir.path() / "secret.txt").c_str(), 0600);
    dir.write("outer.txt", "OPEN secret ;\nOPEN missing ;\nR <- after ;\n");

    const RunResult run = console::runWithInput(dir.path(), "OPEN outer ;\n", asNobody());

    EXPECT_EQ(run.output, session({echo("OPEN") + echo("OPEN") + "Failure to open: secret.txt: Permission denied\n" +
                                   echo("OPEN") + kQuery}));
    EXPECT_EQ(run.ending.status, 1) << run.ending;
}

// ------------------------------------------------------------- durability

// True when strace can trace a program on this machine.
bool straceWorks() { return std::system("strace -o /dev/null true > /dev/null 2>&1") == 0; }

// Runs the program under strace, with the system calls given traced into
// `trace` (outside the scratch directory) and any faults injected.
RunResult traced(const ScratchDirectory& dir, const std::string& input, const fs::path& trace,
                 const std::vector<std::string>& extra) {
    Launch launch{.wrapper = {"strace", "-y", "-o", trace.string(), "-e", "trace=fsync,rename,renameat,renameat2"}};
    launch.wrapper.insert(launch.wrapper.end(), extra.begin(), extra.end());
    return console::runWithInput(dir.path(), input, launch);
}

TEST(SaveDurability, DirectoryIsSyncedAfterTheRename) {
    if (!straceWorks()) GTEST_SKIP() << "strace cannot trace programs here";
    const ScratchDirectory dir;
    const fs::path trace = dir.path().string() + ".trace";
    const RunResult run = traced(dir, "R <- x ;\nSAVE s ;\n", trace, {});
    const std::string calls = readFile(trace);
    fs::remove(trace);

    EXPECT_EQ(run.output, session({kQuery, echo("SAVE")}));
    const size_t rename = calls.find("rename");
    ASSERT_NE(rename, std::string::npos) << calls;
    EXPECT_LT(calls.find("fsync("), rename) << "the file is synced before the rename\n" << calls;
    // The line after the rename syncs the directory's own descriptor.
    const size_t next = calls.find('\n', rename) + 1;
    const std::string line = calls.substr(next, calls.find('\n', next) - next);
    EXPECT_TRUE(line.starts_with("fsync(")) << calls;
    EXPECT_NE(line.find("<" + fs::canonical(dir.path()).string() + ">)"), std::string::npos) << calls;
    EXPECT_TRUE(line.ends_with("= 0")) << calls;
}

TEST(SaveDurability, FailedSyncOfFileOrDirectoryFailsTheSave) {
    if (!straceWorks()) GTEST_SKIP() << "strace cannot trace programs here";
    for (const char* which : {"1", "2"}) {
        SCOPED_TRACE(std::string("failing fsync number ") + which);
        const ScratchDirectory dir;
        const fs::path trace = dir.path().string() + ".trace";
        const RunResult run =
            traced(dir, "R <- x ;\nSAVE s ;\n", trace, {"-e", std::string("inject=fsync:error=EIO:when=") + which});
        fs::remove(trace);
        EXPECT_EQ(run.output, session({kQuery, echo("SAVE") + saveFailure("s")}));
    }
}

// -------------------------------------------------- no temporary file left

// The descriptors of the process that point into the directory, other than
// the files named.
bool writesInto(pid_t pid, const fs::path& dir, const std::string& besides) {
    std::error_code error;
    const std::string prefix = fs::canonical(dir).string() + "/";
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (target.starts_with(prefix) && target != prefix + besides) return true;
    }
    return false;
}

// A save file of many long query lines: large enough that saving its log
// again takes a while.
std::string largeSaveFile() {
    const std::string line = "R <- " + std::string(64 * 1024, 'q') + " ;\n";
    std::string text;
    for (int i = 0; i < 1600; ++i) text += line;
    return text;
}

struct Kill {
    const char* name;
    int signal;
};

// Kills the program while it writes the save of a large log; the target
// must then hold its old content or the whole new one, and nothing else
// may be left in the directory.
void killDuringSave(const Kill& kill, const Launch& launch) {
    static const std::string content = largeSaveFile();
    const ScratchDirectory dir;
    dir.write("big.txt", content);
    dir.write("s.txt", "old\n");
    const auto deadline = console::Clock::now() + console::kTimeOut;
    Launch quiet = launch;
    quiet.arguments = {"--quiet"};
    console::ConsoleProcess program(DBMS_PROGRAM, dir.path(), nullptr, quiet);
    program.send("OPEN big ;\nSAVE s ;\n");
    bool saving = false;
    while (!saving && console::Clock::now() < deadline) {
        program.pump(console::Clock::now() + std::chrono::milliseconds(2));
        saving = writesInto(program.processId(), dir.path(), "big.txt");
    }
    ::kill(program.processId(), kill.signal);
    ASSERT_TRUE(saving) << "the save was never seen under way";
    const console::Ending ending = program.wait(deadline);

    EXPECT_FALSE(ending.exited) << ending;
    const std::string saved = readFile(dir.path() / "s.txt");
    EXPECT_TRUE(saved == "old\n" || saved == content) << "s.txt holds " << saved.size() << " bytes";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.txt", "s.txt"}));
}

void PrintTo(const Kill& kill, std::ostream* out) { *out << kill.name; }

const Kill kKills[] = {{"Kill", SIGKILL}, {"Term", SIGTERM}, {"Hangup", SIGHUP}, {"Interrupt", SIGINT}};

class SaveKilled : public ::testing::TestWithParam<Kill> {};

TEST_P(SaveKilled, LeavesTheOldFileOrTheNewOneAndNothingElse) { killDuringSave(GetParam(), {}); }

INSTANTIATE_TEST_SUITE_P(Signals, SaveKilled, ::testing::ValuesIn(kKills),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the file system cannot make unnamed files, the save goes through a
// named temporary file, which a catchable signal removes.
class NamedTemporaryKilled : public ::testing::TestWithParam<Kill> {};

TEST_P(NamedTemporaryKilled, RemovesItsTemporaryFile) {
    Launch launch;
    launch.inChild = [] {
        ::setenv("LD_PRELOAD", NO_UNNAMED_FILES_LIBRARY, 1);
        ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    };
    killDuringSave(GetParam(), launch);
}

INSTANTIATE_TEST_SUITE_P(Signals, NamedTemporaryKilled, ::testing::ValuesIn(kKills + 1, kKills + 4),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NamedTemporary, SaveWorksWithoutUnnamedFiles) {
    const ScratchDirectory dir;
    dir.write("s.txt", "old\n");
    Launch launch;
    launch.inChild = [] {
        ::setenv("LD_PRELOAD", NO_UNNAMED_FILES_LIBRARY, 1);
        ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    };
    const RunResult run = console::runWithInput(dir.path(), "R <- x ;\nSAVE s ;\n", launch);
    EXPECT_EQ(run.output, session({kQuery, echo("SAVE")}));
    EXPECT_EQ(dir.entries(), (std::map<std::string, std::string>{{"s.txt", "R <- x ;\n"}}));
}

// ------------------------------------------------------------ deep replays

// Writes n0.txt ... nDEPTH.txt, each but the last opening the next and then
// running `after`; the last runs a query.
void writeChain(const ScratchDirectory& dir, int depth, const std::string& after) {
    for (int i = 0; i < depth; ++i)
        dir.write("n" + std::to_string(i) + ".txt", "OPEN n" + std::to_string(i + 1) + " ;\n" + after);
    dir.write("n" + std::to_string(depth) + ".txt", "R <- deepest ;\n");
}

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

TEST(DeepReplay, ChainOfTwentyThousandFilesRunsToTheEnd) {
    constexpr int kDepth = 20000;
    const ScratchDirectory dir;
    writeChain(dir, kDepth, "");
    // The program raises its soft limit to the hard one, which this test
    // raises first where it may; the child inherits it.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_max = std::max<rlim_t>(limit.rlim_max, kDepth + 100);
    const bool roomForAll = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;

    const RunResult run = console::runWithInput(dir.path(), "OPEN n0 ;\n");

    ASSERT_TRUE(run.ending.exited) << run.ending;
    // A level that cannot be opened fails the run.
    EXPECT_EQ(run.ending.status, roomForAll ? 0 : 1);
    if (roomForAll) {
        EXPECT_TRUE(run.output == session({repeated(echo("OPEN"), kDepth + 1) + kQuery}))
            << run.output.substr(run.output.size() - std::min<size_t>(run.output.size(), 500));
    } else {
        // Without the room, the deepest levels are refused with the reason.
        EXPECT_NE(run.output.find(".txt: Too many open files\n"), std::string::npos);
        EXPECT_TRUE(run.output.ends_with(kPrompt)) << "the run went on after the refusal";
    }
}

TEST(DeepReplay, ChainDeeperThanTheOpenFileLimitReportsItAndUnwinds) {
    constexpr int kDepth = 200;
    const ScratchDirectory dir;
    writeChain(dir, kDepth, "R <- back ;\n");
    Launch launch;
    launch.inChild = [] { setLimit(RLIMIT_NOFILE, 64, 64); };

    const RunResult run = console::runWithInput(dir.path(), "OPEN n0 ;\n", launch);

    // Levels 0 to failed - 1 are open when n<failed>.txt cannot be.
    const std::string prefix = session({}) + echo("OPEN");
    const size_t message = run.output.find("Failure to open: n");
    ASSERT_NE(message, std::string::npos) << run.output;
    const int failed = std::stoi(run.output.substr(message + std::strlen("Failure to open: n")));
    ASSERT_GT(failed, 10);
    ASSERT_LT(failed, 64);
    EXPECT_EQ(run.output, session({repeated(echo("OPEN"), failed + 1) + "Failure to open: n" + std::to_string(failed) +
                                   ".txt: Too many open files\n" + repeated(kQuery, failed)}));
    EXPECT_EQ(run.ending.status, 1) << run.ending;
}

// ---------------------------------------------------- files that reopen themselves

struct SelfReopening {
    const char* name;
    std::map<std::string, std::string> before;
    std::string input;
    std::vector<std::string> answers;
    std::map<std::string, std::string> after;
};

const SelfReopening kSelfReopening[] = {
    {"SavedThenOpened",
     {},
     " SAVE b ;\n OPEN b ;\nSAVE b ;\nOPEN b ;\n",
     {echo("SAVE"), echo("OPEN"), echo("SAVE"), echo("OPEN") + echo("SAVE") + echo("OPEN") + refused("b")},
     {{"b.txt", " SAVE b ;\n OPEN b ;\n"}}},
    {"WrittenByHand",
     {{"x.txt", " SAVE x ;\n OPEN x ;\n"}},
     "OPEN x ;\n",
     {echo("OPEN") + echo("SAVE") + echo("OPEN") + refused("x")},
     {{"x.txt", ""}}},
};

void PrintTo(const SelfReopening& file, std::ostream* out) { *out << file.name; }

class SelfReopeningFile : public ::testing::TestWithParam<SelfReopening> {};

TEST_P(SelfReopeningFile, IsRefusedAtOnceAlsoUnderALowOpenFileLimit) {
    for (const rlim_t files : {rlim_t{0}, rlim_t{32}}) {
        SCOPED_TRACE(files == 0 ? "usual limits" : "open files limited to 32");
        const ScratchDirectory dir;
        for (const auto& [name, content] : GetParam().before) dir.write(name, content);
        Launch launch;
        if (files != 0) launch.inChild = [files] { setLimit(RLIMIT_NOFILE, files, files); };

        const RunResult run = console::runWithInput(dir.path(), GetParam().input, launch);

        EXPECT_EQ(run.output, session(GetParam().answers));
        EXPECT_EQ(run.ending.status, 1) << run.ending;
        EXPECT_EQ(dir.entries(), GetParam().after);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SelfReopeningFile, ::testing::ValuesIn(kSelfReopening),
                         [](const auto& info) { return std::string(info.param.name); });

// ----------------------------------------------------------- out of memory

TEST(OutOfMemory, EndlessLineEndsWithStatusTwoAndTheOutputSoFar) {
    if (kShadowSanitizer) GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
    const ScratchDirectory dir;
    ASSERT_EQ(::symlink("/dev/zero", (dir.path() / "z.txt").c_str()), 0);
    Launch launch;
    launch.inChild = [] {
        setLimit(RLIMIT_AS, rlim_t{512} << 20, rlim_t{512} << 20);
        setLimit(RLIMIT_CORE, 0, 0);
    };

    const RunResult run = console::runWithInput(dir.path(), "SHOW Food ;\nOPEN z ;\n", launch);

    const std::string shown = session({}) + echo("SHOW");
    EXPECT_EQ(run.output.substr(0, shown.size()), shown);
    EXPECT_TRUE(run.output.ends_with(kPrompt + echo("OPEN"))) << run.output;
    EXPECT_EQ(run.errors, "dbms: out of memory\n");
    EXPECT_TRUE(run.ending.exited) << run.ending;
    EXPECT_EQ(run.ending.status, 2);
    EXPECT_EQ(kinds(dir.path()), (std::map<std::string, std::string>{{"z.txt", "link"}}));
}

// ------------------------------------------------------------- failed input

// A save file of many short lines, some hundred kilobytes: read in several
// pieces, so that a read part way through can be made to fail.
std::string longSaveFile() {
    std::string text = "CREATE TABLE T ( a INTEGER ) ;\n";
    for (int i = 0; i < 5000; ++i) text += "INSERT INTO T VALUES FROM ( " + std::to_string(i) + " ) ;\n";
    return text;
}

// A script whose first 32 KiB piece (the size the program reads) ends in
// "SAVE s ;" just before its line feed: a read that fails after that piece
// must not run the line it cut. Lines after it must not run either.
std::string scriptCutBeforeALineFeed() {
    const std::string cut = "SAVE s ;";
    std::string text;
    const size_t piece = 32768 - cut.size();
    while (text.size() + 2 * 9 <= piece) text += "R <- x ;\n";
    text += "R <- " + std::string(piece - text.size() - 8, 'x') + " ;\n";
    return text + cut + "\nSAVE t ;\n";
}

struct FailingRead {
    const char* name;
    // The file whose reads fail, the error and which read fails first.
    const char* file;
    const char* error;
    int when;
    bool fileIsStandardInput;  // else standard input is `input`
    std::vector<std::string> arguments;
    std::string errors;
    int status;
    bool savesRun;  // whether the SAVE lines after the failing read ran
};

const std::string kOpenBigThenSave = "OPEN big ;\nSAVE big ;\nSAVE copy ;\n";

const FailingRead kFailingReads[] = {
    {"EioOnStandardInput",
     "script.in",
     "EIO",
     2,
     true,
     {},
     "dbms: read error: standard input: Input/output error\n",
     2,
     false},
    {"EioDuringReplay", "big.txt", "EIO", 3, false, {}, "dbms: read error: big.txt: Input/output error\n", 2, false},
    {"EioDuringReplayWithKeepGoing",
     "big.txt",
     "EIO",
     3,
     false,
     {"--keep-going"},
     "dbms: read error: big.txt: Input/output error\n",
     2,
     false},
    {"EintrDuringReplayIsRetried", "big.txt", "EINTR", 3, false, {}, "", 0, true},
    {"EintrOnStandardInputIsRetried", "script.in", "EINTR", 2, true, {}, "", 0, true},
};

void PrintTo(const FailingRead& read, std::ostream* out) { *out << read.name; }

// Launches the program under strace, with reads of `file` failing. The
// leak checker of a sanitizer build cannot work under strace and is off.
Launch withFailingRead(const FailingRead& read, const fs::path& file) {
    const std::string injection = std::string("inject=read:error=") + read.error + ":when=" + std::to_string(read.when);
    return {.wrapper = {"strace", "-o", "/dev/null", "-f", "-P", file.string(), "-e", "trace=read", "-e", injection},
            .arguments = read.arguments,
            .inChild = [] { ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1); }};
}

class ReadFails : public ::testing::TestWithParam<FailingRead> {};

// A failed read ends the run there, with its reason and status 2, and no
// later line runs: the SAVE after an OPEN cut short leaves the file alone.
// An interrupted read is tried again and the run goes on to its end.
TEST_P(ReadFails, EndsTheRunAtOnceAndTellsWhy) {
    if (!straceWorks()) GTEST_SKIP() << "strace cannot trace programs here";
    const FailingRead& read = GetParam();
    const ScratchDirectory dir;
    const std::string big = longSaveFile();
    const std::string script = scriptCutBeforeALineFeed();
    dir.write("big.txt", big);
    dir.write("script.in", script);
    const fs::path file = fs::canonical(dir.path() / read.file);
    const auto deadline = console::Clock::now() + console::kTimeOut;

    console::ConsoleProcess program(DBMS_PROGRAM, dir.path(), read.fileIsStandardInput ? file.c_str() : nullptr,
                                    withFailingRead(read, file));
    if (!read.fileIsStandardInput) program.send(kOpenBigThenSave);
    program.endInput();
    program.pump(deadline);
    const console::Ending ending = program.wait(deadline);

    EXPECT_TRUE(ending.exited) << ending;
    EXPECT_EQ(ending.status, read.status);
    EXPECT_EQ(program.standardError(), read.errors);
    std::map<std::string, std::string> files = {{"big.txt", big}, {"script.in", script}};
    // SAVE leaves out the SAVE lines.
    if (read.savesRun && read.fileIsStandardInput) files["s.txt"] = files["t.txt"] = script.substr(0, 32768 - 8);
    if (read.savesRun && !read.fileIsStandardInput) files["copy.txt"] = big;
    EXPECT_EQ(dir.entries(), files);
    const bool saveEchoed = program.standardOutput().find(echo("SAVE")) != std::string::npos;
    EXPECT_EQ(saveEchoed, read.savesRun);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReadFails, ::testing::ValuesIn(kFailingReads),
                         [](const auto& info) { return std::string(info.param.name); });

// The dump of a save file that cannot be read to its end is no dump: it
// never reaches COMMIT, and the status is 2.
TEST(ReadFailsDuringSqlDump, WritesNoDump) {
    if (!straceWorks()) GTEST_SKIP() << "strace cannot trace programs here";
    const ScratchDirectory dir;
    dir.write("big.txt", longSaveFile());
    const FailingRead read{"", "big.txt", "EIO", 3, false, {"--sql-dump", "big"}, "", 2, false};

    const RunResult run =
        console::runWithInput(dir.path(), "", withFailingRead(read, fs::canonical(dir.path() / "big.txt")));

    EXPECT_TRUE(run.ending.exited) << run.ending;
    EXPECT_EQ(run.ending.status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "dbms: read error: big.txt: Input/output error\n");
}

// ------------------------------------------------------------ failed output

struct BrokenOutput {
    const char* name;
    void (*prepare)();  // in the child: what standard output becomes
    std::string errors;
    int status;  // -1: killed by SIGPIPE
};

void closedPipe() {
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(125);
    ::close(ends[0]);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
}

const BrokenOutput kBrokenOutputs[] = {
    {"FullDevice",
     [] {
         const int full = ::open("/dev/full", O_WRONLY);
         ::dup2(full, STDOUT_FILENO);
         ::close(full);
     },
     "dbms: write error: No space left on device\n", 2},
    {"ClosedPipeWithBrokenPipeIgnored",
     [] {
         closedPipe();
         ::signal(SIGPIPE, SIG_IGN);
     },
     "dbms: write error: Broken pipe\n", 2},
    {"ClosedPipe", closedPipe, "", -1},
    {"Closed", [] { ::close(STDOUT_FILENO); }, "dbms: write error: Bad file descriptor\n", 2},
};

void PrintTo(const BrokenOutput& output, std::ostream* out) { *out << output.name; }

class FailedOutput : public ::testing::TestWithParam<BrokenOutput> {};

// Standard input stays open: the program must stop by itself, and nothing
// after the failure may run (no SAVE writes its file).
TEST_P(FailedOutput, StopsTheRunAndTellsWhy) {
    const ScratchDirectory dir;
    const auto deadline = console::Clock::now() + console::kTimeOut;
    console::ConsoleProcess program(DBMS_PROGRAM, dir.path(), nullptr, {.inChild = GetParam().prepare});
    program.send("SHOW Food ;\n");
    program.pump(console::Clock::now() + std::chrono::milliseconds(300), [](const std::string&) { return false; });
    program.send("SAVE s ;\n");
    program.pump(deadline);
    const console::Ending ending = program.wait(deadline);

    if (GetParam().status < 0) {
        EXPECT_EQ(ending.what, "killed by signal " + std::to_string(SIGPIPE));
    } else {
        EXPECT_TRUE(ending.exited) << ending;
        EXPECT_EQ(ending.status, GetParam().status);
    }
    EXPECT_EQ(program.standardError(), GetParam().errors);
    EXPECT_EQ(dir.entries(), (std::map<std::string, std::string>{}));
}

INSTANTIATE_TEST_SUITE_P(Outputs, FailedOutput, ::testing::ValuesIn(kBrokenOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

// Output that fails in the middle of a replay stops the replay there: the
// SAVE at the end of the file never runs.
TEST(FailedOutputDuringReplay, StopsTheReplay) {
    const ScratchDirectory dir;
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += "SHOW Food ;\n";
    dir.write("many.txt", lines + "SAVE s ;\n");
    Launch launch;
    launch.inChild = [] {
        const int full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, STDOUT_FILENO);
        ::close(full);
    };

    const RunResult run = console::runWithInput(dir.path(), "OPEN many ;\n", launch);

    EXPECT_TRUE(run.ending.exited) << run.ending;
    EXPECT_EQ(run.ending.status, 2);
    EXPECT_EQ(run.errors, "dbms: write error: No space left on device\n");
    EXPECT_EQ(kinds(dir.path()), (std::map<std::string, std::string>{{"many.txt", "file"}}));
}

}  // namespace
