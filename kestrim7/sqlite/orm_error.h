#pragma once
// The one exception type of the SQLite mapping layer. Every SQLiteCpp
// exception (open, prepare, bind, step, commit) is turned into it at the
// layer's edge, so the facade tells a database failure ("odb::exception"
// messages) from any other standard exception by this type alone.
// It never leaves the storage module: Sqlite_db catches it in every operation.
#include <SQLiteCpp/Exception.h>

#include <stdexcept>
#include <string>

namespace orm {

class Error : public std::runtime_error {
public:
    enum class Kind {
        failure,         // SQLite refused: missing file, bad statement, busy, ...
        not_persistent,  // a load found no row, or an update or erase changed none
        special_value,   // a time of +/-infinity cannot be stored
    };

    Error(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}

    Kind kind() const { return kind_; }
    bool not_persistent() const { return kind_ == Kind::not_persistent; }

private:
    Kind kind_;
};

// Runs `f`, turning a SQLiteCpp exception into Error(failure) with the same
// text; every other exception passes unchanged.
template <class F>
decltype(auto) translated(F&& f)
{
    try {
        return f();
    } catch (const SQLite::Exception& e) {
        throw Error(Error::Kind::failure, e.what());
    }
}

}  // namespace orm
