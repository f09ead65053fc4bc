// Database: the public session over the engine and statement entry.
#include <dbms/database.h>

#include <new>
#include <utility>

#include "DBEngine.h"
#include "Parser.h"
#include "Run.h"
#include "TableAccess.h"

namespace dbms {

Database::Database(std::ostream& output, const Options& options) : engine(std::make_unique<DBEngine>(output)) {
    engine->setOptions(options);
}

// Defaulted here, where DBEngine is complete, because destroying or replacing the owned engine
// needs the full type.
Database::~Database() = default;
// Moving takes the engine away. The other methods dereference that pointer, so a moved-from
// session may only be destroyed or assigned to.
Database::Database(Database&& other) noexcept = default;
Database& Database::operator=(Database&& other) noexcept = default;

void Database::addStartupTables() { buildStartupTables(*engine); }

Status Database::execute(std::string_view line) {
    Status outcome;
    try {
        outcome = parse(line, *engine);
    } catch (const std::bad_alloc&) {
        return Status::outOfMemory();
    }
    // A failed output stream outranks the statement's own outcome, even an ok one, since the
    // caller would otherwise not learn that results were lost.
    if (!engine->out()) return Status::ioError("the session's output could not be written");
    return outcome;
}

bool Database::runEnded() const { return engine->runEnded(); }

int Database::exitStatus() const { return engine->exitStatus(); }

std::vector<std::string> Database::tableNames() const { return engine->getTableNames(); }

Status Database::table(std::string_view name, Table* result) const {
    const Relation* found = engine->findTable(std::string(name));
    // `*result` stays untouched when no table has the name.
    if (found == nullptr) return Status::notFound(std::string(name));
    *result = TableAccess::tableOf(*found);
    return Status();
}

}  // namespace dbms
