#include "kestrim7/sqlite/orvdevice_db.h"

#include "kestrim7/sqlite/orm_database.h"
#include "kestrim7/sqlite/orvdevice_db_map.h"

#include <iostream>
#include <utility>

// An operation's two console messages: the first for a database error, the
// second for any other standard exception; each is followed by the error's
// text and a line end.
struct Sqlite_db::Messages {
    const char* database_error;
    const char* other_error;
    std::ostream& out;
};

namespace {

const char* const kMainFile = "ORVDevice.db";
const char* const kHistoryFile = "ORVDevice_history.db";

}  // namespace

Sqlite_db::Sqlite_db(std::string folder) : folder_(std::move(folder)) {}

Sqlite_db::~Sqlite_db()
{
    main_db_.reset();
    history_db_.reset();
}

void Sqlite_db::Init()
{
    const std::string prefix = folder_.empty() ? "" : folder_ + "/";
    history_db_ = std::make_shared<orm::Database>(prefix + kHistoryFile);
    main_db_ = std::make_shared<orm::Database>(prefix + kMainFile);
}

// One transaction on main_db_ around `body`, with the caller holding
// dbMutex_. The transaction rolls back when `body` or the commit fails.
template <class Body>
bool Sqlite_db::attempt(const Messages& messages, Body body)
{
    try {
        orm::Transaction t(*main_db_);
        body(t);
        t.commit();
        return true;
    } catch (const orm::Error& e) {
        messages.out << messages.database_error << e.what() << std::endl;
    } catch (const std::exception& e) {
        messages.out << messages.other_error << e.what() << std::endl;
    }
    return false;
}

template <class Body>
bool Sqlite_db::run(const Messages& messages, Body body)
{
    // The display thread and start both come here; one operation at a time.
    std::lock_guard<std::mutex> hold(dbMutex_);
    return attempt(messages, body);
}

std::string Sqlite_db::ConfigGetKey(std::string key)
{
    static const Messages messages{"GetConfigKey: odb::exception", "GetConfigKey: std::exception", std::cout};
    std::string value;
    const bool ok = run(messages, [&](orm::Transaction& t) {
        const auto rows = orm::query<orvdevice_config>(t, orm::Query::equal(orm::config_table(), "key", key));
        if (!rows.empty()) {
            value = rows.front()->value;
            return;
        }
        // Reading a key creates it, so the unit's tools list every key the panel uses.
        orvdevice_config created;
        created.key = key;
        orm::insert(t, created);
    });
    return ok ? value : "";
}

bool Sqlite_db::ConfigSetKey(std::string key, std::string value)
{
    static const Messages messages{"SetConfigKey: odb::exception", "SetConfigKey: std::exception", std::cout};
    return run(messages, [&](orm::Transaction& t) {
        const auto rows = orm::query<orvdevice_config>(t, orm::Query::equal(orm::config_table(), "key", key));
        if (rows.empty()) {
            orvdevice_config created;
            created.key = key;
            created.value = value;
            orm::insert(t, created);
            return;
        }
        orvdevice_config& first = *rows.front();
        first.value = value;
        orm::update(t, first);
    });
}
