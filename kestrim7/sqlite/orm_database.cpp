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

// A function-try-block, so that a refused BEGIN leaves as Error like the
// opening of the file.
Transaction::Transaction(Database& db, Access access)
try : connection_(db.connection()), statements_(db.statements()) {
    // A write begins IMMEDIATE (see Access).
    StatementUse(statements_, access == Access::write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED")->exec();
    open_ = true;
} catch (const SQLite::Exception& e) {
    throw from_sqlite(e);
}

Transaction::~Transaction()
{
    if (!open_) return;
    try {
        StatementUse(statements_, "ROLLBACK")->exec();
    } catch (const SQLite::Exception&) {
        // SQLite has rolled back already when a statement failed in a way
        // that ends the transaction; nothing is left to undo.
    }
}

void Transaction::commit()
{
    translated([this] {
        if (!open_) throw SQLite::Exception("the transaction has ended already");
        // A refused COMMIT (busy) leaves the transaction open for the rollback.
        StatementUse(statements_, "COMMIT")->exec();
        open_ = false;
    });
}

}  // namespace orm
