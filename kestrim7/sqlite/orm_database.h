#pragma once
// A handle on one SQLite database file and the transaction every mapped
// operation runs in.
//
// The handle does not touch its file when it is made: the file is opened at
// the first transaction (read-write, never created, foreign keys on), so a
// missing file is reported through that operation rather than at start-up,
// and a file that appears later is picked up by the next operation.
//
// The unit's other programs write the same files. A transaction that meets
// their lock waits for it up to the busy time-out of StorageSettings; once
// an operation has given up on a lock, the transactions that begin within
// the give-up window do not wait at all (they still succeed when the lock
// has gone), until an operation goes through again.
//
// The connection keeps the statements prepared on it (orm_statement_cache.h);
// they go with it and are finalised before it closes.
// Neither class is thread-safe; the facade serialises all use under its mutex.
#include "kestrim7/sqlite/orm_statement_cache.h"
#include "kestrim7/sqlite/storage_settings.h"

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace orm {

class Database {
public:
    explicit Database(std::string path, StorageSettings settings = {});

    const std::string& path() const { return path_; }

    // The open connection, opening the file first when needed, with the
    // busy time-out for a transaction beginning now: the full bound, or none
    // within the give-up window.
    // Throws Error(failure) when the file is missing, unreadable or refuses
    // the foreign-key setting; the next call tries again.
    SQLite::Database& connection();
    // The statements of the connection the last connection() returned.
    StatementCache& statements() { return open_->statements; }

    // The operation of the last connection() gave up on a lock (Error(busy)).
    // Opens the give-up window when it had waited its full bound.
    void gave_up_on_lock();
    // The operation of the last connection() went through: the next waits
    // its full bound again.
    void went_through();

private:
    bool in_give_up_window() const;

    struct Open {
        explicit Open(const std::string& path);
        SQLite::Database connection;
        StatementCache statements;  // declared after the connection: finalised before it closes
    };

    std::string path_;
    StorageSettings settings_;
    std::unique_ptr<Open> open_;
    bool waited_full_bound_ = true;
    std::optional<std::chrono::steady_clock::time_point> gave_up_at_;
};

// How a transaction takes its locks. A write begins IMMEDIATE: a deferred
// transaction that has read and then writes is refused at once, without
// waiting, while another connection is in the middle of a write.
enum class Access { read, write };

// One transaction on a Database: begun by the constructor, rolled back by
// the destructor unless commit() went through. Mapper calls take it so that
// no statement runs outside a transaction. BEGIN, COMMIT and ROLLBACK are
// kept statements too: every operation runs two of them.
class Transaction {
public:
    // Opens the file when needed and begins; throws Error(failure or busy).
    Transaction(Database& db, Access access);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Throws Error(failure or busy); the transaction then rolls back on destruction.
    void commit();

    SQLite::Database& connection() { return connection_; }
    // A kept statement for `sql`, reset when the use ends; throws
    // SQLite::Exception when the text does not prepare.
    StatementUse statement(const std::string& sql) { return StatementUse(statements_, sql); }

private:
    SQLite::Database& connection_;
    StatementCache& statements_;
    bool open_ = false;  // begun, and neither committed nor rolled back
};

}  // namespace orm
