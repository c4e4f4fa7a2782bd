#pragma once
// The one exception type of the SQLite mapping layer. Every SQLiteCpp
// exception (open, prepare, bind, step, commit) is turned into it at the
// layer's edge, so the facade tells a database failure ("odb::exception"
// messages) from any other standard exception by this type alone.
// It never leaves the storage module: Sqlite_db catches it in every operation.
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace orm {

class Error : public std::runtime_error {
public:
    enum class Kind {
        failure,         // SQLite refused: missing file, bad statement, ...
        busy,            // another connection held a lock past the busy time-out
        not_persistent,  // a load found no row, or an update or erase changed none
        special_value,   // a time of +/-infinity cannot be stored
    };

    Error(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}

    Kind kind() const { return kind_; }
    bool not_persistent() const { return kind_ == Kind::not_persistent; }
    bool busy() const { return kind_ == Kind::busy; }

private:
    Kind kind_;
};

// A SQLiteCpp exception as Error(busy) or Error(failure), with the same text.
inline Error from_sqlite(const SQLite::Exception& e)
{
    // The primary code: SQLITE_BUSY_RECOVERY, _SNAPSHOT, ... are busy as well.
    const bool busy = (e.getErrorCode() & 0xff) == SQLITE_BUSY;
    return Error(busy ? Error::Kind::busy : Error::Kind::failure, e.what());
}

// Runs `f`, turning a SQLiteCpp exception into Error (from_sqlite); every
// other exception passes unchanged.
template <class F>
decltype(auto) translated(F&& f)
{
    try {
        return f();
    } catch (const SQLite::Exception& e) {
        throw from_sqlite(e);
    }
}

}  // namespace orm
