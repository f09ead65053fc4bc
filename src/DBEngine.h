// DBEngine: the running system's state — the catalogue of tables, the
// command log and the console session they belong to (where output goes,
// the options, whether the run has ended, the files being replayed) — with
// save files and the relational-algebra operations.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CommandLog.h"
#include "Options.h"
#include "Relation.h"

namespace dbms {

// A file being replayed by OPEN, known by its identity on disk.
struct ReplayedFile {
    dev_t device;
    ino_t inode;
    bool operator==(const ReplayedFile&) const = default;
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
    bool failureNoted() const { return failed; }

    // The files being replayed at this moment, the innermost last.
    std::vector<ReplayedFile>& filesBeingReplayed() { return replaying; }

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
    // The earliest table of that name. On a miss it prints a message and
    // yields the first table, or nullptr when the catalogue is empty.
    // Valid until a table is next added or removed.
    Relation* getTableFromName(std::string_view name);
    // The names of the catalogue's tables, in catalogue order; prints nothing.
    std::vector<std::string> getTableNames() const;
    // The column names of the earliest table of that name, or none when no
    // table bears it; prints nothing.
    std::vector<std::string> getColumnNames(const std::string& tableName) const;

    std::vector<std::string> getCommands() const;
    int32_t getTableCount() const;

    // Write the log to name + ".txt" (all but the last entry, without
    // SAVE, SHOW, OPEN and CLOSE lines) or, unselected, to "savefile.txt".
    // The file is replaced only once its new content is safely on disk;
    // false means nothing was changed.
    bool save(const std::string& name) const;
    bool save() const;

    Relation selection(std::string columnName, std::string value, Relation table);
    Relation projection(std::vector<std::string> names, Relation table);
    void rename(Relation& table, std::vector<std::string> currentNames, std::vector<std::string> newNames);
    Relation setUnion(Relation first, Relation second);
    Relation setDiff(Relation first, Relation second);
    Relation crossProduct(Relation first, Relation second);

private:
    std::ostream* output;
    Options settings;
    bool ended = false;
    bool failed = false;
    int endStatus = 0;
    std::vector<ReplayedFile> replaying;
    std::vector<Relation> relations;
    CommandLog commands;
    int32_t tableCount = 0;
};

}  // namespace dbms
