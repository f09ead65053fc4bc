// Tests of save files: which command log entries are written, their line
// ends, replacing an existing file, and failed saves that must leave every
// earlier file as it was and no temporary file behind.
#include <dbms/DBEngine.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "OutputCapture.h"

namespace fs = std::filesystem;

namespace {

using namespace dbms;

using Names = std::vector<std::string>;

// A file that can't be opened also reads as "", the same as an empty one, so a test that expects
// empty content must prove separately that the file exists. Binary mode keeps "\r\n" as the two
// bytes that were written.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Creates the file or replaces its whole content, but no missing directory, and a failed write
// goes unreported. The stream closes on return, so the bytes are in the file before the next
// statement looks at it.
void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Every entry below the directory: relative path to content, or to a
// marker for a directory.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    // The iteration order is unspecified, but the map sorts the entries, so two snapshots can be
    // compared directly. Directories appear too, which lets a comparison notice one that was added
    // or removed.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        // Relative keys let a test write "s.txt" whatever the temporary directory is called.
        // fs::relative resolves symbolic links, so a link is entered under the path of its target;
        // the test with links takes its snapshot of the directory that holds none.
        const std::string relative = fs::relative(entry.path(), root).string();
        entries[relative] = entry.is_directory() ? "<directory>" : readFile(entry.path());
    }
    return entries;
}

// Feeds the lines to storeCommands in order, without running them through a console. The log is
// thus exactly the given list, and a "SAVE s ;" in it is just another entry until the test calls
// save itself.
DBEngine engineWithLog(const Names& lines) {
    DBEngine engine;
    for (const std::string& line : lines) engine.storeCommands(line);
    return engine;
}

// Each test runs in a fresh temporary directory of its own.
class SaveFile : public ::testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "dbms-save-test-XXXXXX").string();
        // mkdtemp replaces the X's inside the string, so it needs a writable buffer, and the final
        // name is known only afterwards. If it fails, the assertion leaves SetUp before the
        // working directory changes.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        // Names such as "s" are relative, so they must resolve inside the fresh directory. The
        // working directory belongs to the whole process, which rules out running these tests on
        // parallel threads.
        fs::current_path(directory);
    }
    void TearDown() override {
        // Steps out of the directory before deleting it. The error_code overload keeps a failed
        // cleanup from throwing.
        fs::current_path(previous);
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }

    fs::path previous;
    fs::path directory;
};

}  // namespace

// Of the 20 entries 12 are written. The last is dropped whatever it says, here a CREATE TABLE.
// Seven more go because they begin with SHOW, SAVE, OPEN or CLOSE: the match is on bare
// characters, so "SHOWN <- Food ;" and "SAVEx" go as well, while a leading blank, other letter
// case or a shortened word such as "CLOS" keeps a line. Duplicates, the empty entry and a trailing
// "\r" are kept as they are.
TEST_F(SaveFile, WritesEveryEntryButTheLastExceptLeftOutPrefixes) {
    const Names log = {
        "CREATE TABLE Food ( Id INTEGER ) PRIMARY KEY ( Id ) ;",
        "INSERT INTO Food VALUES FROM ( 1 ) ;",
        "INSERT INTO Food VALUES FROM ( 1 ) ;",
        "SHOW Food ;",
        "SAVE s ;",
        "OPEN s ;",
        "CLOSE Food ;",
        "SHOWN <- Food ;",
        "SAVEx",
        "CLOSEness",
        " SHOW Food ;",
        "\tSAVE s ;",
        "save s ;",
        "Show Food ;",
        "CLOS",
        "SHO",
        "OPE",
        "",
        "INSERT INTO Food VALUES FROM ( 2 ) ;\r",
        "CREATE TABLE Last ( a INTEGER ) PRIMARY KEY ( a ) ;",
    };
    DBEngine engine = engineWithLog(log);
    OutputCapture capture;
    EXPECT_TRUE(engine.save("s").ok());
    EXPECT_EQ(capture.take(), "");
    EXPECT_EQ(readFile("s.txt"),
              "CREATE TABLE Food ( Id INTEGER ) PRIMARY KEY ( Id ) ;\n"
              "INSERT INTO Food VALUES FROM ( 1 ) ;\n"
              "INSERT INTO Food VALUES FROM ( 1 ) ;\n"
              " SHOW Food ;\n"
              "\tSAVE s ;\n"
              "save s ;\n"
              "Show Food ;\n"
              "CLOS\n"
              "SHO\n"
              "OPE\n"
              "\n"
              "INSERT INTO Food VALUES FROM ( 2 ) ;\r\n");
    // Leaving lines out affects only the file; the log in memory stays complete.
    EXPECT_EQ(engine.getCommands(), log);
    EXPECT_EQ(snapshot("."), (std::map<std::string, std::string>{{"s.txt", readFile("s.txt")}}));
}

// With --evaluate a line is left out by its first word, compared whole:
// SAVE, OPEN, CLOSE and the statements that only look.
TEST_F(SaveFile, WithEvaluateLeavesOutLinesByTheirFirstWord) {
    // Blanks before the first word are skipped, so "\tSHOW T ;" is left out here. The word ends at
    // a blank: "TABLES;" is a different word from "TABLES" and stays, as do "SHOWN" and "HELPER".
    // The final "SAVE s ;" would go in any case, being the last entry.
    const Names log = {
        "CREATE TABLE T ( a INTEGER ) ;",
        "TABLES ;",
        "  DESCRIBE T ;",
        "HELP join ;",
        "EXPLAIN R <- T ;",
        "SHOW T ;",
        "\tSHOW T ;",
        "SAVE s ;",
        "OPEN s ;",
        "CLOSE T ;",
        "SHOWN <- T ;",
        "HELPER <- T ;",
        "TABLES;",
        "tables ;",
        "",
        "INSERT INTO T VALUES FROM ( 1 ) ;",
        "SAVE s ;",
    };
    DBEngine engine = engineWithLog(log);
    Options options;
    options.evaluate = true;
    // The log was stored before the option was set, so the choice of filter is made when saving,
    // not when storing.
    engine.setOptions(options);
    EXPECT_TRUE(engine.save("s").ok());
    EXPECT_EQ(readFile("s.txt"),
              "CREATE TABLE T ( a INTEGER ) ;\n"
              "SHOWN <- T ;\n"
              "HELPER <- T ;\n"
              "TABLES;\n"
              "tables ;\n"
              "\n"
              "INSERT INTO T VALUES FROM ( 1 ) ;\n");
    // Without --evaluate the same log is filtered by the four prefixes.
    options.evaluate = false;
    // The results differ in both directions: "SHOWN <- T ;" now disappears, while "TABLES ;",
    // "HELP join ;" and the indented "\tSHOW T ;" come back.
    engine.setOptions(options);
    EXPECT_TRUE(engine.save("s").ok());
    EXPECT_EQ(readFile("s.txt"),
              "CREATE TABLE T ( a INTEGER ) ;\n"
              "TABLES ;\n"
              "  DESCRIBE T ;\n"
              "HELP join ;\n"
              "EXPLAIN R <- T ;\n"
              "\tSHOW T ;\n"
              "HELPER <- T ;\n"
              "TABLES;\n"
              "tables ;\n"
              "\n"
              "INSERT INTO T VALUES FROM ( 1 ) ;\n");
}

TEST_F(SaveFile, ShortLogsWriteAnEmptyFile) {
    // Four ways to have nothing to write: no entry at all, a single entry that is dropped as the
    // last one (twice, whatever its kind), and a first entry that the prefix filter removes before
    // the last is dropped.
    for (const Names& log : {Names{}, Names{"SAVE s ;"}, Names{"CREATE TABLE T ;"}, Names{"SHOW T ;", "SAVE s ;"}}) {
        // Removes the file of the previous round, which would otherwise pass for the result of
        // this one. On the first round there is nothing to remove, and that is no error.
        fs::remove("s.txt");
        EXPECT_TRUE(engineWithLog(log).save("s").ok());
        ASSERT_TRUE(fs::is_regular_file("s.txt"));
        EXPECT_EQ(readFile("s.txt"), "");
    }
}

// At the second save the first "SAVE s ;" is no longer the last entry, so it is the prefix that
// keeps it out. The CREATE TABLE line appears once, which shows that the file is rewritten and not
// appended to.
TEST_F(SaveFile, SecondSaveWritesEverythingAgain) {
    DBEngine engine = engineWithLog({"CREATE TABLE T ;", "SAVE s ;"});
    EXPECT_TRUE(engine.save("s").ok());
    EXPECT_EQ(readFile("s.txt"), "CREATE TABLE T ;\n");
    engine.storeCommands("INSERT INTO T ;");
    engine.storeCommands("SAVE s ;");
    EXPECT_TRUE(engine.save("s").ok());
    EXPECT_EQ(readFile("s.txt"), "CREATE TABLE T ;\nINSERT INTO T ;\n");
}

// A save without a name goes to savefile.txt and filters nothing: the SHOW, OPEN and CLOSE lines,
// the empty one and even the last entry are written.
TEST_F(SaveFile, UnselectedSaveWritesTheWholeLog) {
    const Names log = {"CREATE TABLE T ;", "SHOW T ;", "", "OPEN x ;", "CLOSE T ;", "SAVE s ;"};
    DBEngine engine = engineWithLog(log);
    OutputCapture capture;
    EXPECT_TRUE(engine.save().ok());
    EXPECT_EQ(capture.take(), "");
    EXPECT_EQ(readFile("savefile.txt"), "CREATE TABLE T ;\nSHOW T ;\n\nOPEN x ;\nCLOSE T ;\nSAVE s ;\n");
    EXPECT_EQ(engine.getCommands(), log);

    // An engine with an empty log still succeeds and replaces the six lines just saved with an
    // empty file.
    EXPECT_TRUE(DBEngine().save().ok());
    EXPECT_EQ(readFile("savefile.txt"), "");
    EXPECT_EQ(snapshot("."), (std::map<std::string, std::string>{{"savefile.txt", ""}}));
}

TEST_F(SaveFile, ReplacesAnExistingFileWhole) {
    // Far longer than any new content, so a file overwritten without being cut would show a tail
    // of x's.
    const std::string longer(100000, 'x');
    writeFile("s.txt", longer);
    EXPECT_TRUE(engineWithLog({"A ;", "SAVE s ;"}).save("s").ok());
    EXPECT_EQ(readFile("s.txt"), "A ;\n");

    writeFile("s.txt", longer);
    EXPECT_TRUE(engineWithLog({"SAVE s ;"}).save("s").ok());
    EXPECT_EQ(readFile("s.txt"), "");

    writeFile("savefile.txt", longer);
    EXPECT_TRUE(engineWithLog({"B ;"}).save().ok());
    EXPECT_EQ(readFile("savefile.txt"), "B ;\n");
    writeFile("savefile.txt", longer);
    EXPECT_TRUE(DBEngine().save().ok());
    EXPECT_EQ(readFile("savefile.txt"), "");

    // Only the two targets exist: no temporary file is left beside them.
    EXPECT_EQ(snapshot("."), (std::map<std::string, std::string>{{"s.txt", ""}, {"savefile.txt", ""}}));
}

// Without the disk syncs a save writes and replaces exactly as with them.
TEST_F(SaveFile, WithoutDiskSyncsReplacesTheFileAlike) {
    writeFile("s.txt", std::string(100000, 'x'));
    // The same log shows both kinds of save: the named one drops the SHOW line and the last entry,
    // the unnamed one keeps all three.
    DBEngine engine = engineWithLog({"A ;", "SHOW A ;", "SAVE s ;"});
    Options noSyncs;
    noSyncs.syncToDisk = false;
    engine.setOptions(noSyncs);
    EXPECT_TRUE(engine.save("s").ok());
    EXPECT_TRUE(engine.save().ok());
    EXPECT_EQ(snapshot("."),
              (std::map<std::string, std::string>{{"s.txt", "A ;\n"}, {"savefile.txt", "A ;\nSHOW A ;\nSAVE s ;\n"}}));
}

TEST_F(SaveFile, NamesAreUsedAsPaths) {
    fs::create_directory("sub");
    DBEngine engine = engineWithLog({"A ;", "SAVE x ;"});
    EXPECT_TRUE(engine.save("sub/inner").ok());
    EXPECT_EQ(readFile("sub/inner.txt"), "A ;\n");
    // An absolute name is used as it stands, with ".txt" added, and here lands in the same
    // directory as the relative ones.
    EXPECT_TRUE(engine.save((directory / "absolute").string()).ok());
    EXPECT_EQ(readFile("absolute.txt"), "A ;\n");
    EXPECT_TRUE(engine.save("name with spaces").ok());
    EXPECT_EQ(readFile("name with spaces.txt"), "A ;\n");
    // The directory sub, the file in it and the two files beside it; anything left over would
    // raise the count.
    EXPECT_EQ(snapshot(".").size(), 4u);
}

TEST_F(SaveFile, SavesThroughSymbolicLinksIntoTheFileTheyNameAndKeepsThem) {
    fs::create_directory("files");
    writeFile("files/kept.txt", "old\n");
    fs::create_symlink("files/kept.txt", "kept.txt");
    fs::create_symlink("files/new.txt", "dangling.txt");
    // Saving to "chain" passes through two links, chain.txt to dangling.txt to files/new.txt, and
    // has to create the last, which does not exist yet.
    fs::create_symlink("dangling.txt", "chain.txt");
    DBEngine engine = engineWithLog({"A ;", "SAVE x ;"});
    EXPECT_TRUE(engine.save("kept").ok());
    EXPECT_TRUE(engine.save("chain").ok());
    EXPECT_EQ(readFile("files/kept.txt"), "A ;\n");
    EXPECT_EQ(readFile("files/new.txt"), "A ;\n");
    // is_symlink looks at the link itself, whereas readFile follows it. Both checks are needed: a
    // save that replaced a link with a regular file would still read back correctly through that
    // name.
    for (const char* link : {"kept.txt", "dangling.txt", "chain.txt"}) EXPECT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(fs::read_symlink("dangling.txt"), "files/new.txt");
    // Just kept.txt and new.txt, so no temporary file remains beside the targets either.
    EXPECT_EQ(snapshot("files").size(), 2u);
}

fs::perms permissionsOf(const fs::path& path) { return fs::status(path).permissions(); }

// A replaced file keeps its permission bits, also through a link; a new
// one gets 0666 less the umask.
TEST_F(SaveFile, ReplacedFileKeepsItsPermissionsAndNewOneFollowsTheUmask) {
    DBEngine engine = engineWithLog({"A ;", "SAVE x ;"});
    // Mode 0604, which a newly created file would not get under a common umask, so finding it
    // afterwards means that it was carried over.
    constexpr auto kUnusual = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
    for (const char* name : {"s", "savefile"}) {
        writeFile(std::string(name) + ".txt", "old\n");
        fs::permissions(std::string(name) + ".txt", kUnusual);
    }
    fs::create_directory("files");
    writeFile("files/target.txt", "old\n");
    fs::permissions("files/target.txt", fs::perms::owner_all);
    fs::create_symlink("files/target.txt", "link.txt");

    EXPECT_TRUE(engine.save("s").ok());
    EXPECT_TRUE(engine.save().ok());
    EXPECT_TRUE(engine.save("link").ok());
    EXPECT_EQ(permissionsOf("s.txt"), kUnusual);
    EXPECT_EQ(permissionsOf("savefile.txt"), kUnusual);
    EXPECT_EQ(permissionsOf("files/target.txt"), fs::perms::owner_all);
    EXPECT_EQ(readFile("s.txt"), "A ;\n");

    // The umask belongs to the whole process, so it is restored right after the one save, before
    // anything is checked. 0666 less 027 is 0640: read and write for the owner, read for the
    // group, nothing for others.
    const mode_t previousMask = ::umask(027);
    const bool saved = engine.save("new").ok();
    ::umask(previousMask);
    EXPECT_TRUE(saved);
    EXPECT_EQ(permissionsOf("new.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(SaveFile, LargeLogIsWrittenExactly) {
    Names log;
    std::string expected;
    // Lengths around one mebibyte: with its line end the third entry fills exactly 1048576 bytes
    // and the second goes one byte over. Each nonempty entry gets its own letter, 'a' to 'd', so
    // swapped or misplaced pieces would be noticed.
    for (size_t length : {size_t{3}, size_t{1} << 20, (size_t{1} << 20) - 1, size_t{2500000}, size_t{0}}) {
        log.push_back(std::string(length, static_cast<char>('a' + log.size())));
    }
    for (int i = 0; i < 50000; ++i) log.push_back("INSERT INTO T VALUES FROM ( " + std::to_string(i) + " ) ;");
    log.push_back("SAVE big ;");
    // Stops before the last entry, which a named save drops; the unnamed save below adds it back.
    for (size_t i = 0; i + 1 < log.size(); ++i) expected += log[i] + "\n";
    DBEngine engine = engineWithLog(log);
    EXPECT_TRUE(engine.save("big").ok());
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(readFile("big.txt") == expected) << "content differs";
    EXPECT_TRUE(engine.save().ok());
    EXPECT_TRUE(readFile("savefile.txt") == expected + "SAVE big ;\n") << "content differs";
}

// A failed save reports false, prints nothing, and leaves the whole
// directory tree, the earlier save file included, exactly as it was.
TEST_F(SaveFile, FailedSaveChangesNothing) {
    DBEngine engine = engineWithLog({"CREATE TABLE T ;", "SAVE s ;"});
    ASSERT_TRUE(engine.save("s").ok());
    ASSERT_TRUE(engine.save().ok());
    fs::create_directory("dir.txt");
    writeFile("dir.txt/inside", "kept\n");
    fs::create_directory("savefile.txt.d");
    const auto before = snapshot(".");

    // A different log from the one already saved, so even a partial write to s.txt would change
    // the snapshot.
    DBEngine later = engineWithLog({"CREATE TABLE U ;", "INSERT INTO U ;", "SAVE s ;"});
    const Names failing = {
        "missing/s",         // a directory in the path is missing
        "missing/deeper/s",  // two of them
        "dir",               // the target is an existing directory
        "s.txt/s",           // a path through the earlier save file
        "dir.txt/inside/s",  // a path through a file inside a directory
    };
    OutputCapture capture;
    for (const std::string& name : failing) {
        EXPECT_FALSE(later.save(name).ok()) << name;
        EXPECT_EQ(capture.take(), "");
        EXPECT_EQ(snapshot("."), before) << name;
    }
    EXPECT_EQ(later.getCommands(), (Names{"CREATE TABLE U ;", "INSERT INTO U ;", "SAVE s ;"}));
}

TEST_F(SaveFile, FailedUnselectedSaveChangesNothing) {
    // A directory in the place of the fixed target name makes the unnamed save fail.
    fs::create_directory("savefile.txt");
    writeFile("savefile.txt/inside", "kept\n");
    writeFile("other.txt", "CREATE TABLE T ;\n");
    const auto before = snapshot(".");
    OutputCapture capture;
    EXPECT_FALSE(engineWithLog({"A ;"}).save().ok());
    EXPECT_EQ(capture.take(), "");
    EXPECT_EQ(snapshot("."), before);
}

// A failure in a subdirectory leaves no temporary file in that directory
// either, and a later save there still works.
TEST_F(SaveFile, FailedSaveInSubdirectoryLeavesNoTemporaryFile) {
    // Makes both levels directories, so "sub/target" cannot be saved while sub itself stays
    // writable for the later save.
    fs::create_directories("sub/target.txt");
    writeFile("sub/s.txt", "earlier\n");
    const auto before = snapshot(".");
    DBEngine engine = engineWithLog({"A ;", "SAVE x ;"});
    EXPECT_FALSE(engine.save("sub/target").ok());
    EXPECT_EQ(snapshot("."), before);
    EXPECT_TRUE(engine.save("sub/s").ok());
    EXPECT_EQ(readFile("sub/s.txt"), "A ;\n");
    // The directory target.txt and the file s.txt, with nothing left from either the failed or the
    // successful save.
    EXPECT_EQ(snapshot("sub").size(), 2u);
}
