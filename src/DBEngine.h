// DBEngine: the running system — the catalogue of tables, the command log
// and the console session they belong to — with save files and the
// relational-algebra operations, which report their failures as the
// console prints them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Catalogue.h"
#include "CommandLog.h"
#include "Env.h"
#include "Options.h"
#include "Relation.h"
#include "Session.h"
#include "StopRequest.h"

namespace dbms {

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
    std::ostream& out() const { return session.out(); }
    const Options& options() const { return session.options(); }
    void setOptions(const Options& options) { session.setOptions(options); }
    // The threads of options().threads that the large operations share
    // their rows out among; none for one thread.
    ThreadPool* threadPool() const { return session.threadPool(); }

    // The run: a statement that ends it records the status, and nothing
    // more is run (statement entry and replays check runEnded).
    void endRun(int status) { session.endRun(status); }
    bool runEnded() const { return session.runEnded(); }
    // The status the run ends with: the one recorded by endRun, or, while it
    // goes on, 1 when a failure has been noted and 0 otherwise.
    int exitStatus() const { return session.exitStatus(); }
    // Records an error that the run survives (with --keep-going, or a query
    // error) but that makes its final status 1.
    void noteFailure() { session.noteFailure(); }
    // Keeps the input whose failed read ends the run, for the program to
    // tell once the run is over; the run itself is ended by endRun.
    void noteReadFailure(ReadFailure failure) { session.noteReadFailure(std::move(failure)); }
    // The input that could not be read, or nothing while every read worked.
    const std::optional<ReadFailure>& readFailure() const { return session.readFailure(); }

    // The files being replayed at this moment, the innermost last.
    ReplayStack& filesBeingReplayed() { return session.filesBeingReplayed(); }

    // The request, owned by the host, that the statement being run stop;
    // none (the default) never stops. The long operations look at it every
    // kRowsPerStopCheck rows of work and then return early with partial
    // results, which the statement discards. The request must outlive its
    // use by the engine.
    void setStopRequest(const StopRequest* request) { session.setStopRequest(request); }
    const StopRequest* stopRequest() const { return session.stopRequest(); }
    bool stopRequested() const { return session.stopRequested(); }
    // Whether the latest statement gave up its work for the stop request
    // (it then changed nothing): set by the statement, cleared by statement
    // entry before each line.
    void setStatementStopped(bool given) { session.setStatementStopped(given); }
    bool statementStopped() const { return session.statementStopped(); }
    // The first failure of the statement being run (see Session).
    void noteStatementFailure(Status failure) { session.noteStatementFailure(std::move(failure)); }
    void keepStatementFailure(Status failure) { session.keepStatementFailure(std::move(failure)); }
    // Where the line being run stands in its file, and the stream, if any,
    // on which each message of a line is also reported with that place.
    LocationReport& locationReport() { return session.locationReport(); }
    Status takeStatementFailure() { return session.takeStatementFailure(); }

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
    const std::vector<Relation>& catalogue() const { return tables.tables(); }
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
    // The table of that name when no other bears it, else nullptr; prints
    // nothing. Valid until a table is next added or removed.
    Relation* onlyTableNamed(std::string_view name) { return tables.findOnly(name); }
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
    // The log read in place.
    const CommandLog& commandLog() const { return commands; }
    // Notes that a SAVE of the log as it is now has succeeded; the lines
    // after it are those a recovery file would bring back.
    void noteSaved() { linesAtLastSave = commands.size(); }
    // The number of lines the log held at the last successful SAVE; 0
    // before any.
    size_t linesSavedLast() const { return linesAtLastSave; }

    // Write the log to name + ".txt" (all but the last entry, without
    // SAVE, SHOW, OPEN and CLOSE lines; with --evaluate without the lines
    // whose first word is SAVE, OPEN, CLOSE or one of a statement that only
    // looks, see SaveSelection) or, unselected, to "savefile.txt".
    // Symbolic links are followed to the file they name. Only a regular file
    // that the user may write is replaced, keeping its owner, group and
    // permissions, and only once its new content is complete; with
    // options().syncToDisk the file and its directory are synced to disk
    // first. No temporary file outlives the call; one with a name is listed
    // in env().pendingFiles() while it exists. Not ok means nothing was
    // changed.
    Status save(const std::string& name) const;
    Status save() const;

    // The platform layer that save files are written through: one of the
    // engine's own (newDefaultEnv) unless setEnv gave another. The program
    // reads its pendingFiles() to remove a temporary file on a signal.
    Env& env() const { return *platform; }
    // Precondition: `env` outlives its use by the engine.
    void setEnv(Env& env) { platform = &env; }

    // The relational algebra of Algebra.h on the engine's stop request,
    // each failure printed as the console prints it; the caller's tables
    // and the catalogue are untouched (rename changes the table it is
    // given). The operations below give partial tables once the stop
    // request is raised (selection, union and the differences look at it);
    // the caller then discards them.
    //
    // selectEqual; a missing column is reported and the result has no rows.
    Relation selection(std::string columnName, std::string value, Relation table) const;
    // project.
    Relation projection(std::vector<std::string> names, Relation table) const;
    // renameColumns; a failure is reported (with a line break) and the
    // table left as it was.
    void rename(Relation& table, std::vector<std::string> currentNames, std::vector<std::string> newNames) const;
    // unite, symmetricDifference and subtract. Tables of other columns are
    // reported, with "returning the first relation." on a line of its own,
    // and the first table is returned.
    Relation setUnion(Relation first, Relation second) const;
    Relation setDiff(Relation first, Relation second) const;
    Relation difference(Relation first, Relation second) const;
    // product.
    Relation crossProduct(Relation first, Relation second) const;

private:
    Session session;
    Catalogue tables;
    CommandLog commands;
    size_t linesAtLastSave = 0;
    std::unique_ptr<Env> ownEnv;
    Env* platform;
};

}  // namespace dbms
