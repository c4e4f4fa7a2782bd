#include "kestrim7/sqlite/orm_database.h"

#include "kestrim7/sqlite/orm_error.h"

#include <utility>

namespace orm {

Database::Database(std::string path, StorageSettings settings)
    : path_(std::move(path)), settings_(std::move(settings))
{
}

// The unit's other components own these files: never create one.
Database::Open::Open(const std::string& path)
    : connection(path, SQLite::OPEN_READWRITE), statements(connection)
{
    connection.exec("PRAGMA foreign_keys=ON");
}

SQLite::Database& Database::connection()
{
    if (!open_) translated([this] { open_ = std::make_unique<Open>(path_); });
    waited_full_bound_ = !in_give_up_window();
    const auto bound = waited_full_bound_ ? settings_.busy_timeout : std::chrono::milliseconds(0);
    open_->connection.setBusyTimeout(static_cast<int>(bound.count()));
    return open_->connection;
}

void Database::gave_up_on_lock()
{
    // A quick refusal inside the window does not stretch it: the first
    // operation after it waits for the lock again.
    if (waited_full_bound_) gave_up_at_ = settings_.now();
}

void Database::went_through() { gave_up_at_.reset(); }

bool Database::in_give_up_window() const
{
    return gave_up_at_ && settings_.now() - *gave_up_at_ < settings_.give_up_window;
}

namespace {

SQLite::TransactionBehavior behavior(Access access)
{
    return access == Access::write ? SQLite::TransactionBehavior::IMMEDIATE : SQLite::TransactionBehavior::DEFERRED;
}

}  // namespace

// A function-try-block, because BEGIN runs in a member's constructor.
Transaction::Transaction(Database& db, Access access)
try : connection_(db.connection()), statements_(db.statements()), transaction_(connection_, behavior(access)) {
} catch (const SQLite::Exception& e) {
    throw from_sqlite(e);
}

void Transaction::commit()
{
    translated([this] { transaction_.commit(); });
}

}  // namespace orm
