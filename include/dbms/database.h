// Database: one session of the engine — its tables, the log of the
// statement lines it ran, and its run — driven one statement line at a time.
#pragma once

#include <dbms/options.h>
#include <dbms/status.h>
#include <dbms/table.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace dbms {

class DBEngine;

/// One session: a catalogue of tables, the log of every statement line it
/// ran (what SAVE writes) and its run, which EXIT or an error that ends the
/// run brings to an end. Everything the statements print (echoes, messages,
/// displays) goes to the stream given, which must outlive the session.
/// Sessions are independent of each other, also in one process; one session
/// is used by one thread at a time. Not copyable; movable.
class Database {
public:
    /// A session with an empty catalogue that prints to `output`.
    explicit Database(std::ostream& output, const Options& options = Options());
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    /// Takes over the other session, which is left without one: only its
    /// destruction or being assigned to may follow.
    Database(Database&& other) noexcept;
    /// Ends this session and takes over the other, as the move constructor.
    Database& operator=(Database&& other) noexcept;

    /// Adds the demonstration tables Food and MoarFood, as the console does
    /// at start-up, without showing them.
    void addStartupTables();

    /// Runs one statement line (without its line break) as the console runs
    /// a line typed at its prompt: the line is logged, echoed and carried
    /// out, and what it prints goes to the session's stream. Returns ok, or
    /// what went wrong, with the message the line printed for it:
    /// - Status::syntaxError, Status::queryError, Status::notFound,
    ///   Status::invalidArgument (a refused value) or Status::ioError (a
    ///   failed SAVE or OPEN) for a statement the run survives; for OPEN,
    ///   the first failure of the lines it replayed;
    /// - Status::runEnded, with the run's final status, once the line (or
    ///   an earlier one) has ended the run: a line run after that is
    ///   neither run nor logged;
    /// - Status::ioError when the session's stream has failed;
    /// - Status::outOfMemory when memory ran out during the line, whose
    ///   work may then be left part done.
    Status execute(std::string_view line);

    /// True once EXIT or an error that ends the run has been run.
    bool runEnded() const;
    /// The status the run ends with: the one it ended with, or, while it
    /// goes on, 1 when an error was noted under keepGoing (or a failed SAVE
    /// or OPEN) and 0 otherwise.
    int exitStatus() const;

    /// The names of the catalogue's tables, in the order they were added;
    /// names may repeat.
    std::vector<std::string> tableNames() const;
    /// The earliest table of that name as it stands now, as a Table that
    /// later statements do not change. Prints nothing; Status::notFound when
    /// no table bears the name.
    Status table(std::string_view name, Table* result) const;

private:
    std::unique_ptr<DBEngine> engine;
};

}  // namespace dbms
