#pragma once
// Another program of the unit on a database file: Debian's sqlite3 shell in a
// process of its own, fed statements through a pipe. It takes and holds real
// file locks, as the unit's collectors do while they write, and says when it
// holds them, so a test waits for that instead of guessing with sleeps.
//
//     testsupport::DbLockHolder other(dir.file("ORVDevice.db"));
//     ASSERT_TRUE(other.hold_exclusive());   // no reader nor writer gets in
//     ...                                    // the operation under test
//     ASSERT_TRUE(other.release());
#include <chrono>
#include <string>

namespace testsupport {

class DbLockHolder {
public:
    // Starts the shell on `file`. It waits up to 10 s for locks of its own.
    explicit DbLockHolder(const std::string& file);
    // Ends the shell; a transaction still open rolls back.
    ~DbLockHolder();
    DbLockHolder(const DbLockHolder&) = delete;
    DbLockHolder& operator=(const DbLockHolder&) = delete;

    // BEGIN EXCLUSIVE: every other connection is kept out until release().
    // True once the lock is held.
    bool hold_exclusive();
    // BEGIN IMMEDIATE and `sql`, not committed: a write of its own under way.
    // Readers go on; other writers wait. True once the statements have run.
    bool begin_write(const std::string& sql);
    // BEGIN and a read, not ended: a reader under way. Other connections
    // read and begin writes, but none commits one until release().
    bool hold_read();
    // COMMIT; true once done.
    bool release();

private:
    // Sends `statements`, then waits for the shell to print `mark`.
    bool run(const std::string& statements, const std::string& mark);

    int pid_ = -1;
    int to_shell_ = -1;
    int from_shell_ = -1;
    std::string output_;
};

}  // namespace testsupport
