// DBEngine: the running system's state — the catalogue of tables, the
// command log and the console session they belong to (where output goes,
// the options, whether the run has ended, the files being replayed) — with
// save files and the relational-algebra operations.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CommandLog.h"
#include "Env.h"
#include "Options.h"
#include "Relation.h"
#include "StopRequest.h"

namespace dbms {

class LineReader;

// Deletes a reader of a replayed file and closes the file it reads.
struct CloseReplayedFile {
    void operator()(LineReader* reader) const;
};

// A file being replayed by OPEN: its identity on disk, its name as OPEN
// opened it (NAME.txt), its path with links, "." and ".." resolved (empty
// when it could not be resolved) and the reader of its lines, which owns
// the open file. Movable, not copyable.
struct ReplayedFile {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;
    std::string path;
    std::unique_ptr<LineReader, CloseReplayedFile> lines;
};

// The files being replayed at this moment, the innermost last. A file is
// on the stack at most once, by identity and by path; both are looked up in
// logarithmic time, so that chains of many thousands of files stay quick.
// Not copyable (its files are open); movable.
class ReplayStack {
public:
    ReplayStack() = default;
    ReplayStack(const ReplayStack&) = delete;
    ReplayStack& operator=(const ReplayStack&) = delete;
    ReplayStack(ReplayStack&&) = default;
    ReplayStack& operator=(ReplayStack&&) = default;

    bool empty() const { return files.empty(); }
    // How many files are being replayed, one inside the other.
    size_t size() const { return files.size(); }
    // True when a file on the stack has the identity or the path of `file`.
    bool holds(const ReplayedFile& file) const;
    void push(ReplayedFile file);
    // The file `depth` levels in, 0 the outermost. Precondition: depth < size().
    const ReplayedFile& operator[](size_t depth) const { return files[depth]; }
    // Precondition: !empty().
    ReplayedFile& innermost() { return files.back(); }
    // Precondition: !empty().
    void pop();
    void clear();

private:
    std::vector<ReplayedFile> files;
    std::set<std::pair<dev_t, ino_t>> identities;
    std::set<std::string> paths;
};

// An input that could not be read: "standard input" or the name of a save
// file being replayed, and the errno of the failed read. A plain value.
struct ReadFailure {
    std::string source;
    int error = 0;
};

// One engine is one console session: its catalogue, its log and its run.
// Everything it prints goes to the stream it was given, which must outlive
// it. An engine is not copyable (it stands for one session); it can be moved.
class DBEngine {
public:
    // Prints to standard output.
    DBEngine();
    explicit DBEngine(std::ostream& output);
    DBEngine(const DBEngine&) = delete;
    DBEngine& operator=(const DBEngine&) = delete;
    DBEngine(DBEngine&&) = default;
    DBEngine& operator=(DBEngine&&) = default;

    // Where every echo, message and display of this session goes.
    std::ostream& out() const { return *output; }
    const Options& options() const { return settings; }
    void setOptions(Options options) { settings = std::move(options); }

    // The run: a statement that ends it records the status, and nothing
    // more is run (statement entry and replays check runEnded).
    void endRun(int status);
    bool runEnded() const { return ended; }
    // The status the run ends with: the one recorded by endRun, or, while it
    // goes on, 1 when a failure has been noted and 0 otherwise.
    int exitStatus() const;
    // Records an error that the run survives (with --keep-going, or a query
    // error) but that makes its final status 1.
    void noteFailure() { failed = true; }
    // Keeps the input whose failed read ends the run, for the program to
    // tell once the run is over; the run itself is ended by endRun.
    void noteReadFailure(ReadFailure failure) { readFailed = std::move(failure); }
    // The input that could not be read, or nothing while every read worked.
    const std::optional<ReadFailure>& readFailure() const { return readFailed; }

    // The files being replayed at this moment, the innermost last.
    ReplayStack& filesBeingReplayed() { return replaying; }

    // The request, owned by the host, that the statement being run stop;
    // none (the default) never stops. The long operations look at it every
    // kRowsPerStopCheck rows of work and then return early with partial
    // results, which the statement discards. The request must outlive its
    // use by the engine.
    void setStopRequest(const StopRequest* request) { stop = request; }
    const StopRequest* stopRequest() const { return stop; }
    bool stopRequested() const { return dbms::stopRequested(stop); }
    // Whether the latest statement gave up its work for the stop request
    // (it then changed nothing): set by the statement, cleared by statement
    // entry before each line.
    void setStatementStopped(bool given) { stopped = given; }
    bool statementStopped() const { return stopped; }

    void createTable(std::string name);
    void createTable(std::string name, std::vector<Attribute> columns);
    void createTable(Relation table);
    void insertValues(const std::string& name, Tuple tuple);
    // Appends the row, read in place, to every table of that name; a table
    // with another column count refuses it with a message.
    void insertRow(std::string_view name, std::span<const std::string_view> cells);
    void storeCommands(std::string_view line);
    void deleteRelation(const std::string& name);
    std::vector<Relation> getRelations() const;
    // The catalogue read in place, in catalogue order: what getRelations
    // gives without copying every table. Valid until a table is next added
    // or removed.
    const std::vector<Relation>& catalogue() const { return relations; }
    // The earliest table of that name. On a miss it prints a message and
    // yields the first table, or nullptr when the catalogue is empty.
    // Valid until a table is next added or removed.
    Relation* getTableFromName(std::string_view name);
    // The names of the catalogue's tables, in catalogue order; prints nothing.
    std::vector<std::string> getTableNames() const;
    // The column names of the earliest table of that name, or none when no
    // table bears it; prints nothing.
    std::vector<std::string> getColumnNames(const std::string& tableName) const;
    // The earliest table of that name, or nullptr; prints nothing. Valid
    // until a table is next added or removed.
    const Relation* findTable(const std::string& name) const;
    Relation* findTable(const std::string& name);
    // Puts the table in the place of the earliest table of its name, or
    // after the last table when none bears it; returns it where it stands.
    Relation& storeTable(Relation table);

    std::vector<std::string> getCommands() const;
    // The number of lines in the log, without copying them.
    size_t commandCount() const;
    // Takes the latest line out of the log, as if it had never come: the
    // line of a statement that was stopped. Precondition: commandCount() > 0.
    void forgetLastCommand();
    int32_t getTableCount() const;

    // Write the log to name + ".txt" (all but the last entry, without
    // SAVE, SHOW, OPEN and CLOSE lines) or, unselected, to "savefile.txt".
    // Symbolic links are followed to the file they name. Only a regular file
    // that the user may write is replaced, keeping its owner, group and
    // permissions, and only once its new content is complete; with
    // options().syncToDisk the file and its directory are synced to disk
    // first. No temporary file outlives the call; one with a name is listed
    // in env().pendingFiles() while it exists. False means nothing was
    // changed.
    bool save(const std::string& name) const;
    bool save() const;

    // The platform layer that save files are written through: one of the
    // engine's own (newDefaultEnv) unless setEnv gave another. The program
    // reads its pendingFiles() to remove a temporary file on a signal.
    Env& env() const { return *platform; }
    // Precondition: `env` outlives its use by the engine.
    void setEnv(Env& env) { platform = &env; }

    // The operations below give partial tables once the stop request is
    // raised (selection, union and the differences look at it); the caller
    // then discards them.
    Relation selection(std::string columnName, std::string value, Relation table) const;
    Relation projection(std::vector<std::string> names, Relation table) const;
    void rename(Relation& table, std::vector<std::string> currentNames, std::vector<std::string> newNames) const;
    Relation setUnion(Relation first, Relation second) const;
    Relation setDiff(Relation first, Relation second) const;
    // The rows of the first table that the second lacks, in the first
    // table's order with its repeats, under the first table's columns.
    Relation difference(Relation first, Relation second) const;
    Relation crossProduct(Relation first, Relation second) const;

private:
    std::ostream* output;
    Options settings;
    bool ended = false;
    bool failed = false;
    int endStatus = 0;
    std::optional<ReadFailure> readFailed;
    ReplayStack replaying;
    const StopRequest* stop = nullptr;
    bool stopped = false;
    std::vector<Relation> relations;
    CommandLog commands;
    int32_t tableCount = 0;
    std::unique_ptr<Env> ownEnv;
    Env* platform;
};

}  // namespace dbms
