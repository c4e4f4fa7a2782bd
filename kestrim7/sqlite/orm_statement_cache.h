#pragma once
// The prepared statements of one open connection, kept by their SQL text so
// that the pages' repeated reads do not parse the same text on every call.
//
// Bounded, least recently used first out: the texts that recur on every key
// (a config key, a device name by id, the counts) stay prepared, while the
// paging clauses, which carry their numbers in the text, pass through
// without pushing those out. A drop-all policy would re-prepare the recurring
// ones after every few pages browsed.
//
// Statements are prepared with sqlite3_prepare_v2, so one whose schema
// another program changed prepares itself again when it next steps.
// Not thread-safe: it belongs to its Database, which the facade serialises.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

namespace orm {

class StatementCache {
public:
    // Enough for the dozen fixed texts of the mapping and the position
    // queries of a few pages. The widest statement (the device table's 21
    // columns) holds about 12 KB, so the cache stays under half a megabyte.
    static constexpr std::size_t kDefaultBound = 32;

    // `connection` must outlive the cache: its statements are finalised by
    // the cache's destructor.
    explicit StatementCache(SQLite::Database& connection, std::size_t bound = kDefaultBound);
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement for `sql`, prepared now when it is not kept; a text that
    // does not prepare throws SQLite::Exception and leaves nothing behind.
    // The reference stays valid until `bound` other texts have been asked for.
    SQLite::Statement& statement(const std::string& sql);

    std::size_t size() const { return by_text_.size(); }

private:
    using Entry = std::unique_ptr<SQLite::Statement>;

    SQLite::Database& connection_;
    std::size_t bound_;
    std::list<Entry> recent_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> by_text_;
};

// One use of a kept statement, for one mapped call: when the use ends,
// however it ends, the statement is reset and its bindings cleared, so that
// it holds no read lock (which would block COMMIT, ROLLBACK or another
// program's write) and keeps no value past the call.
class StatementUse {
public:
    StatementUse(StatementCache& cache, const std::string& sql) : statement_(cache.statement(sql)) {}
    ~StatementUse();
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

    SQLite::Statement& operator*() { return statement_; }
    SQLite::Statement* operator->() { return &statement_; }

private:
    SQLite::Statement& statement_;
};

}  // namespace orm
