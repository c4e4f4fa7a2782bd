#include "kestrim7/sqlite/orm_statement_cache.h"

#include <algorithm>
#include <utility>

namespace orm {

StatementCache::StatementCache(SQLite::Database& connection, std::size_t bound)
    : connection_(connection), bound_(std::max<std::size_t>(bound, 1))
{
}

SQLite::Statement& StatementCache::statement(const std::string& sql)
{
    const auto found = by_text_.find(sql);
    if (found != by_text_.end()) {
        recent_.splice(recent_.begin(), recent_, found->second);
        return *recent_.front();
    }
    // Prepared before anything changes, so a refused text leaves the cache as it was.
    auto prepared = std::make_unique<SQLite::Statement>(connection_, sql);
    if (by_text_.size() >= bound_) {
        by_text_.erase(recent_.back()->getQuery());
        recent_.pop_back();
    }
    recent_.push_front(std::move(prepared));
    by_text_.emplace(sql, recent_.begin());
    return *recent_.front();
}

StatementUse::~StatementUse()
{
    // The result is the last step's error, already reported by that step.
    statement_.tryReset();
    try {
        statement_.clearBindings();
    } catch (const SQLite::Exception&) {
        // sqlite3_clear_bindings cannot fail on a prepared statement.
    }
}

}  // namespace orm
