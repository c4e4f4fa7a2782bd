#pragma once
// A handle on one SQLite database file and the transaction every mapped
// operation runs in.
//
// The handle does not touch its file when it is made: the file is opened at
// the first transaction (read-write, never created, foreign keys on), so a
// missing file is reported through that operation rather than at start-up,
// and a file that appears later is picked up by the next operation.
// Neither class is thread-safe; the facade serialises all use under its mutex.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <memory>
#include <string>

namespace orm {

class Database {
public:
    explicit Database(std::string path);

    const std::string& path() const { return path_; }

    // The open connection, opening the file first when needed.
    // Throws Error(failure) when the file is missing, unreadable or refuses
    // the foreign-key setting; the next call tries again.
    SQLite::Database& connection();

private:
    std::string path_;
    std::unique_ptr<SQLite::Database> connection_;
};

// One transaction on a Database: begun by the constructor, rolled back by
// the destructor unless commit() ran. Mapper calls take it so that no
// statement runs outside a transaction.
class Transaction {
public:
    // Opens the file when needed and begins; throws Error(failure).
    explicit Transaction(Database& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Throws Error(failure); the transaction then rolls back on destruction.
    void commit();

    SQLite::Database& connection() { return connection_; }

private:
    SQLite::Database& connection_;
    SQLite::Transaction transaction_;
};

}  // namespace orm
