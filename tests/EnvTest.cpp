// Tests of the platform layer: replacing a file through the portable Env
// (named temporary files only), the pending list a signal handler reads,
// and a SAVE that leaves the process's signal dispositions and umask alone.
#include <dbms/DBEngine.h>
#include <dbms/Env.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "ScratchDirectory.h"

namespace {

using namespace dbms;
using console::ScratchDirectory;
using Entries = std::map<std::string, std::string>;

std::unique_ptr<ReplacementFile> startReplacing(Env& env, const std::string& target) {
    std::unique_ptr<ReplacementFile> file;
    const Status status = env.newReplacement(target, ReplaceOptions{FileAccess::kLikeTarget, true}, file);
    EXPECT_TRUE(status.ok()) << status.toString();
    return file;
}

// The one entry of the directory that is not `kept`, or "" when none is.
std::string temporaryEntry(const ScratchDirectory& dir, const std::string& kept) {
    std::string found;
    for (const auto& [name, content] : dir.entries()) {
        if (name != kept) found = name;
    }
    return found;
}

TEST(PortableEnv, ReplacesThroughANamedTemporaryFileBesideTheTarget) {
    const ScratchDirectory dir;
    dir.write("t.txt", "old\n");
    PortableEnv env;
    std::unique_ptr<ReplacementFile> file = startReplacing(env, (dir.path() / "t.txt").string());
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->append("new ").ok());
    ASSERT_TRUE(file->append("content\n").ok());
    // Written beside the target under a temporary name; the target is as it was.
    const std::string temporary = temporaryEntry(dir, "t.txt");
    EXPECT_EQ(dir.entries(), (Entries{{"t.txt", "old\n"}, {temporary, "new content\n"}}));
    EXPECT_TRUE(temporary.starts_with(".dbms-save-")) << temporary;

    ASSERT_TRUE(file->commit().ok());
    EXPECT_EQ(dir.entries(), (Entries{{"t.txt", "new content\n"}}));
}

TEST(PortableEnv, ReplacementDroppedOrFailingLeavesTheOldFileWhole) {
    const ScratchDirectory dir;
    dir.write("t.txt", "old\n");
    ::mkdir((dir.path() / "d.txt").c_str(), 0755);
    dir.write("d.txt/inside", "kept\n");
    const Entries before = dir.entries();
    PortableEnv env;
    {
        std::unique_ptr<ReplacementFile> dropped = startReplacing(env, (dir.path() / "t.txt").string());
        ASSERT_NE(dropped, nullptr);
        ASSERT_TRUE(dropped->append("half").ok());
    }
    EXPECT_EQ(dir.entries(), before);

    // The rename over a directory fails at commit.
    std::unique_ptr<ReplacementFile> failing = startReplacing(env, (dir.path() / "d.txt").string());
    ASSERT_NE(failing, nullptr);
    ASSERT_TRUE(failing->append("new\n").ok());
    EXPECT_FALSE(failing->commit().ok());
    failing.reset();
    EXPECT_EQ(dir.entries(), before);
    std::ifstream inside(dir.path() / "d.txt" / "inside");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(inside), {}), "kept\n");
}

// What a signal handler of the program does: removes the temporary file
// listed while it is written, and nothing once the rename has taken place.
TEST(PortableEnv, PendingFilesListTheTemporaryFileUntilTheRename) {
    const ScratchDirectory dir;
    dir.write("t.txt", "old\n");
    PortableEnv env;
    std::unique_ptr<ReplacementFile> file = startReplacing(env, (dir.path() / "t.txt").string());
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->append("new\n").ok());
    env.pendingFiles().removeAll();
    EXPECT_EQ(dir.entries(), (Entries{{"t.txt", "old\n"}}));
    file.reset();

    file = startReplacing(env, (dir.path() / "t.txt").string());
    ASSERT_TRUE(file->append("new\n").ok());
    ASSERT_TRUE(file->commit().ok());
    env.pendingFiles().removeAll();
    EXPECT_EQ(dir.entries(), (Entries{{"t.txt", "new\n"}}));
}

// The process's umask as the kernel reports it, which reading with
// umask() itself would change for a moment; -1 where it cannot be read.
int currentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:")) return std::stoi(line.substr(6), nullptr, 8);
    }
    return -1;
}

// What the process's SIGTERM disposition and umask were while a file was
// being written.
struct SeenDuringWrite {
    void (*termHandler)(int) = nullptr;
    int umask = -1;
};

// A replacement that notes what it sees at each append.
class WatchedFile : public ReplacementFile {
public:
    WatchedFile(std::unique_ptr<ReplacementFile> file, SeenDuringWrite& seen) : file(std::move(file)), seen(seen) {}
    Status append(std::string_view data) override {
        struct sigaction action {};
        ::sigaction(SIGTERM, nullptr, &action);
        seen.termHandler = action.sa_handler;
        seen.umask = currentUmask();
        return file->append(data);
    }
    Status commit() override { return file->commit(); }

private:
    std::unique_ptr<ReplacementFile> file;
    SeenDuringWrite& seen;
};

class WatchingEnv : public PortableEnv {
public:
    Status newReplacement(const std::string& target, const ReplaceOptions& options,
                          std::unique_ptr<ReplacementFile>& file) override {
        const Status status = PortableEnv::newReplacement(target, options, file);
        if (status.ok()) file = std::make_unique<WatchedFile>(std::move(file), seen);
        return status;
    }
    SeenDuringWrite seen;
};

TEST(SaveThroughEnv, SaveInstallsNoSignalHandlerAndKeepsTheUmask) {
    if (currentUmask() < 0) GTEST_SKIP() << "no /proc/self/status to read the umask from";
    const ScratchDirectory dir;
    const std::string target = (dir.path() / "s").string();
    const mode_t mask = ::umask(022);
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);

    WatchingEnv env;
    DBEngine engine;
    engine.setEnv(env);
    engine.storeCommands("CREATE TABLE T ;");
    engine.storeCommands("SAVE s ;");
    EXPECT_TRUE(engine.save(target).ok());

    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    ::umask(mask);
    EXPECT_EQ(env.seen.termHandler, before.sa_handler);
    EXPECT_EQ(env.seen.umask, 022);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    EXPECT_EQ(dir.entries(), (Entries{{"s.txt", "CREATE TABLE T ;\n"}}));
}

}  // namespace
