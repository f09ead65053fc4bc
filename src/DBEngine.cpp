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
#include "Keywords.h"
#include "SaveFile.h"

namespace dbms {

// ------------------------------------------------------------------ catalogue

DBEngine::DBEngine() : DBEngine(std::cout) {}

// The members are initialised in the order the class declares them, so `ownEnv` is filled before
// `platform` takes its address. The Env lives on the heap, which keeps `platform` valid when the
// engine is moved.
DBEngine::DBEngine(std::ostream& output) : session(output), ownEnv(newDefaultEnv()), platform(ownEnv.get()) {}

void DBEngine::createTable(std::string name) { createTable(Relation(std::move(name))); }

void DBEngine::createTable(std::string name, std::vector<Attribute> columns) {
    createTable(Relation(std::move(name), std::move(columns)));
}

void DBEngine::createTable(Relation table) { tables.add(std::move(table)); }

// The views point into `tuple`, which this call owns by value, so they stay valid until insertRow
// has returned.
void DBEngine::insertValues(const std::string& name, Tuple tuple) {
    const std::vector<std::string_view> cells(tuple.begin(), tuple.end());
    insertRow(name, cells);
}

void DBEngine::insertRow(std::string_view name, std::span<const std::string_view> cells) {
    Status status = tables.insertRow(name, cells);
    if (status.ok()) return;
    // The message has to be printed before the status is moved into the session on the next line.
    // No line break is added here.
    out() << status.message();
    session.noteStatementFailure(std::move(status));
}

void DBEngine::storeCommands(std::string_view line) { commands.append(line); }

void DBEngine::deleteRelation(const std::string& name) { tables.remove(name); }

std::vector<Relation> DBEngine::getRelations() const { return tables.tables(); }

// A non-null result does not prove that the name was found, since a miss falls back to the first
// table. Callers that must tell the two apart need findTable, which gives nullptr on a miss.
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
    // An unknown table and a table without columns both give an empty list.
    return table != nullptr ? table->getAttributeNames() : std::vector<std::string>{};
}

const Relation* DBEngine::findTable(const std::string& name) const { return tables.find(name); }

Relation* DBEngine::findTable(const std::string& name) { return tables.find(name); }

Relation& DBEngine::storeTable(Relation table) { return tables.store(std::move(table)); }

std::vector<std::string> DBEngine::getCommands() const {
    std::vector<std::string> lines;
    lines.reserve(commands.size());
    CommandLog::Reader reader(commands);
    // The reader yields views into the log; emplace_back copies each into a string of its own, so
    // the result stays usable after the log changes.
    for (std::string_view line; reader.next(line);) lines.emplace_back(line);
    return lines;
}

size_t DBEngine::commandCount() const { return commands.size(); }

void DBEngine::forgetLastCommand() { commands.removeLast(); }

int32_t DBEngine::getTableCount() const { return tables.tablesAdded(); }

// ----------------------------------------------------------------- save files

Status DBEngine::save(const std::string& name) const {
    const SaveSelection selection =
        options().evaluate ? SaveSelection::kReplayableEvaluated : SaveSelection::kReplayable;
    // The suffix is added whatever the name holds: "a" is written to "a.txt", and "a.txt" to
    // "a.txt.txt".
    return writeSaveFile(*platform, name + ".txt", commands, selection, options().syncToDisk);
}

Status DBEngine::save() const {
    // The whole log is written here whether or not options().evaluate is set.
    return writeSaveFile(*platform, "savefile.txt", commands, SaveSelection::kWholeLog, options().syncToDisk);
}

// ------------------------------------------------------ relational algebra

namespace {

// The first table, after the refusal of tables of other columns is printed.
Relation firstOnRefusal(const Status& status, Relation result, std::ostream& out) {
    // `result` is returned either way. The callers have moved their first table into the operation
    // by now, so the operation itself must leave that table in `result` when it refuses.
    if (!status.ok()) out << status.message() << "\nreturning the first relation.\n";
    return result;
}

}  // namespace

Relation DBEngine::selection(std::string columnName, std::string value, Relation table) const {
    // The output stream is handed down because no status comes back to print from.
    return equality(std::move(columnName), std::move(value), std::move(table), out(), stopRequest(), threadPool());
}

Relation DBEngine::projection(std::vector<std::string> names, Relation table) const {
    return project(names, std::move(table));
}

void DBEngine::rename(Relation& table, std::vector<std::string> currentNames, std::vector<std::string> newNames) const {
    const Status status = renameColumns(table, currentNames, std::move(newNames));
    // The caller gets no status, and none is noted in the session: a failure shows only in the
    // output.
    if (!status.ok()) out() << status.message() << '\n';
}

Relation DBEngine::setUnion(Relation first, Relation second) const {
    Relation result("TEMP");
    // A raised stop request is not checked after this call, so the caller must look at
    // stopRequested() before keeping the result.
    const Status status = unite(std::move(first), std::move(second), &result, stopRequest(), threadPool());
    return firstOnRefusal(status, std::move(result), out());
}

Relation DBEngine::setDiff(Relation first, Relation second) const {
    Relation result("TEMP");
    const Status status =
        symmetricDifference(std::move(first), std::move(second), &result, stopRequest(), threadPool());
    return firstOnRefusal(status, std::move(result), out());
}

Relation DBEngine::difference(Relation first, Relation second) const {
    Relation result("TEMP");
    const Status status = subtract(std::move(first), std::move(second), &result, stopRequest(), threadPool());
    return firstOnRefusal(status, std::move(result), out());
}

Relation DBEngine::crossProduct(Relation first, Relation second) const {
    // Neither the stop request nor the thread pool is passed on, unlike in selection, union and
    // the differences.
    return product(std::move(first), std::move(second));
}

}  // namespace dbms
