#include "kestrim7/sqlite/orm_database.h"

#include "kestrim7/sqlite/orm_error.h"

#include <utility>

namespace orm {

Database::Database(std::string path) : path_(std::move(path)) {}

SQLite::Database& Database::connection()
{
    if (!connection_) {
        translated([this] {
            // The unit's other components own these files: never create one.
            auto opened = std::make_unique<SQLite::Database>(path_, SQLite::OPEN_READWRITE);
            opened->exec("PRAGMA foreign_keys=ON");
            connection_ = std::move(opened);
        });
    }
    return *connection_;
}

// A function-try-block, because BEGIN runs in a member's constructor.
Transaction::Transaction(Database& db)
try : connection_(db.connection()), transaction_(connection_) {
} catch (const SQLite::Exception& e) {
    throw Error(Error::Kind::failure, e.what());
}

void Transaction::commit()
{
    translated([this] { transaction_.commit(); });
}

}  // namespace orm
