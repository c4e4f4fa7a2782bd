#include "kestrim7/sqlite/orvdevice_db.h"

#include "kestrim7/sqlite/orm_database.h"
#include "kestrim7/sqlite/orvdevice_db_map.h"

#include <cstddef>
#include <iostream>
#include <optional>
#include <stdexcept>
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

// The device writes try once and then three more times, without pause.
const int kWriteAttempts = 4;

using Devices = std::vector<boost::shared_ptr<orvdevice_device>>;
using Alerts = std::vector<boost::shared_ptr<orvdevice_alert>>;

orm::Query device_id_is(std::uint32_t id) { return orm::Query::equal(orm::device_table(), "id", std::int64_t{id}); }
orm::Query alert_id_is(std::uint32_t id) { return orm::Query::equal(orm::alert_table(), "id", std::int64_t{id}); }
orm::Query model_is(std::string name) { return orm::Query::equal(orm::device_table(), "model", std::move(name)); }

// The clauses are built as text at every call so each query pages in SQLite.
orm::Query page(const char* order, int offset, int len)
{
    return orm::Query::native(std::string(order) + " limit " + std::to_string(offset) + "," + std::to_string(len));
}

orm::Query position(const char* order, std::uint32_t index)
{
    return orm::Query::native(std::string(order) + " LIMIT 1 OFFSET " + std::to_string(index));
}

// id of the row a position query selects, 0 when it selects none.
template <class T>
std::uint32_t id_at(orm::Transaction& t, const orm::Query& q)
{
    const auto rows = orm::query<T>(t, q);
    return rows.empty() ? 0 : rows.front()->id;
}

}  // namespace

Sqlite_db::Sqlite_db(std::string folder, StorageSettings settings)
    : folder_(std::move(folder)), settings_(std::move(settings))
{
}

Sqlite_db::~Sqlite_db()
{
    main_db_.reset();
    history_db_.reset();
}

void Sqlite_db::Init()
{
    const std::string prefix = folder_.empty() ? "" : folder_ + "/";
    history_db_ = std::make_shared<orm::Database>(prefix + kHistoryFile, settings_);
    main_db_ = std::make_shared<orm::Database>(prefix + kMainFile, settings_);
}

// One transaction on main_db_ around `body`, with the caller holding
// dbMutex_. The transaction rolls back when `body` or the commit fails.
template <class Body>
bool Sqlite_db::attempt(const Messages& messages, orm::Access access, Body body)
{
    try {
        // Before Init, or on the object the phoenix lifetime rebuilds after
        // exit destroyed the first one: report instead of dereferencing null.
        if (!main_db_) throw std::logic_error("Sqlite_db used before Init");
        orm::Transaction t(*main_db_, access);
        body(t);
        t.commit();
        main_db_->went_through();
        return true;
    } catch (const orm::Error& e) {
        if (e.busy()) main_db_->gave_up_on_lock();
        messages.out << messages.database_error << e.what() << std::endl;
    } catch (const std::exception& e) {
        messages.out << messages.other_error << e.what() << std::endl;
    }
    return false;
}

template <class Body>
bool Sqlite_db::run(const Messages& messages, orm::Access access, Body body)
{
    // The display thread and start both come here; one operation at a time.
    std::lock_guard<std::mutex> hold(dbMutex_);
    return attempt(messages, access, body);
}

template <class Body>
bool Sqlite_db::retried(const Messages& messages, Body body)
{
    // Held across every attempt, so no other operation slips in between.
    std::lock_guard<std::mutex> hold(dbMutex_);
    for (int i = 0; i < kWriteAttempts; ++i)
        if (attempt(messages, orm::Access::write, body)) return true;
    return false;
}

std::string Sqlite_db::ConfigGetKey(std::string key) { return ConfigGetKeys({std::move(key)}).front(); }

std::vector<std::string> Sqlite_db::ConfigGetKeys(const std::vector<std::string>& keys)
{
    const Messages messages{"GetConfigKey: odb::exception", "GetConfigKey: std::exception", std::cout};
    if (keys.empty()) return {};
    std::vector<std::optional<std::string>> values(keys.size());
    auto find = [&](orm::Transaction& t, std::size_t i) {
        const auto rows = orm::query<orvdevice_config>(t, orm::Query::equal(orm::config_table(), "key", keys[i]));
        if (!rows.empty()) values[i] = rows.front()->value;
    };
    auto texts = [&] {
        std::vector<std::string> out;
        out.reserve(values.size());
        for (const auto& v : values) out.push_back(v.value_or(""));
        return out;
    };
    std::lock_guard<std::mutex> hold(dbMutex_);
    // Read first, so that keys which are there do not wait for another
    // program's write as a write of our own would.
    if (!attempt(messages, orm::Access::read, [&](orm::Transaction& t) {
            for (std::size_t i = 0; i < keys.size(); ++i) find(t, i);
        }))
        return std::vector<std::string>(keys.size());
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (!values[i]) missing.push_back(i);
    if (missing.empty()) return texts();
    // Reading a key creates it, so the unit's tools list every key the panel uses.
    const bool ok = attempt(messages, orm::Access::write, [&](orm::Transaction& t) {
        for (std::size_t i : missing) {
            find(t, i);  // another program, or an earlier copy of the key, may have added it
            if (values[i]) continue;
            orvdevice_config created;
            created.key = keys[i];
            orm::insert(t, created);
            values[i] = "";
        }
    });
    // What the rolled-back transaction read does not count as read.
    if (!ok)
        for (std::size_t i : missing) values[i].reset();
    return texts();
}

bool Sqlite_db::ConfigSetKey(std::string key, std::string value)
{
    const Messages messages{"SetConfigKey: odb::exception", "SetConfigKey: std::exception", std::cout};
    return run(messages, orm::Access::write, [&](orm::Transaction& t) {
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

void Sqlite_db::DeviceAddEvent(orvdevice_device& e)
{
    const Messages messages{"ProtocolAddEvent odb::exception:", "ProtocolAddEvent std::exception:", std::cout};
    // The insert sets the id before the commit; a commit that then fails
    // must not leave the caller an id that no row has.
    orvdevice_device row = e;
    if (retried(messages, [&](orm::Transaction& t) { orm::insert(t, row); })) e.id = row.id;
}

void Sqlite_db::DeviceUpdateEvent(orvdevice_device& e)
{
    const Messages messages{"ProtocolUpdateEvent odb::exception:", "ProtocolUpdateEvent std::exception:",
                                   std::cout};
    retried(messages, [&](orm::Transaction& t) { orm::update(t, e); });
}

std::string Sqlite_db::DeviceGetName(std::uint32_t id) { return DeviceGetNames({id}).front(); }

std::vector<std::string> Sqlite_db::DeviceGetNames(const std::vector<std::uint32_t>& ids)
{
    const Messages messages{"DeviceGetName: odb::exception ", "DeviceGetName: std::exception ", std::cout};
    if (ids.empty()) return {};
    std::vector<std::string> names(ids.size());
    const bool ok = run(messages, orm::Access::read, [&](orm::Transaction& t) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            try {
                names[i] = orm::load<orvdevice_device>(t, ids[i])->device_name;
            } catch (const orm::Error& e) {
                // Alarms outlive the devices they came from: a missing row is normal.
                if (!e.not_persistent()) throw;
            }
        }
    });
    return ok ? names : std::vector<std::string>(ids.size());
}

std::vector<boost::shared_ptr<orvdevice_device>> Sqlite_db::DeviceGetList(int offset, int len)
{
    const Messages messages{"ProtocolGetList: odb::exception", "ProtocolGetList: std::exception", std::cout};
    Devices rows;
    const bool ok = run(messages, orm::Access::read, [&](orm::Transaction& t) {
        rows = orm::query<orvdevice_device>(t, page("order by id", offset, len));
    });
    return ok ? rows : Devices{};
}

bool Sqlite_db::DeviceRemoveEvent(std::uint32_t id)
{
    const Messages messages{"ProtocolRemoveEvent: std::exception", "ProtocolRemoveEvent: std::exception",
                                   std::cout};
    return run(messages, orm::Access::write, [&](orm::Transaction& t) {
        orm::erase_query<orvdevice_device>(t, device_id_is(id));
    });
}

std::uint32_t Sqlite_db::DeviceGetAllNum()
{
    const Messages messages{"ProtocolGetAllNum: std::exception", "ProtocolGetAllNum: std::exception", std::cout};
    std::uint32_t count = 0;
    const bool ok = run(messages, orm::Access::read, [&](orm::Transaction& t) {
        count = orm::query_value<protocol_count>(t, orm::Query()).count;
    });
    return ok ? count : 0;
}

std::uint32_t Sqlite_db::DeviceGetProtoNum(std::string name)
{
    const Messages messages{"ProtocolGetAllNum: std::exception", "ProtocolGetAllNum: std::exception", std::cout};
    std::uint32_t count = 0;
    const bool ok = run(messages, orm::Access::read, [&](orm::Transaction& t) {
        count = orm::query_value<protocol_count>(t, model_is(name)).count;
    });
    return ok ? count : 0;
}

std::vector<boost::shared_ptr<orvdevice_device>> Sqlite_db::DeviceGetProtoData(std::string name)
{
    const Messages messages{"ProtocolGetProtoData ", "ProtocolGetProtoData ", std::cerr};
    Devices rows;
    const bool ok = run(messages, orm::Access::read, [&](orm::Transaction& t) {
        rows = orm::query<orvdevice_device>(t, model_is(name));
    });
    return ok ? rows : Devices{};
}

std::uint32_t Sqlite_db::DeviceGetLineId(std::uint32_t index)
{
    const Messages messages{"DeviceGetLineId: odb::exception - ", "DeviceGetLineId: std::exception - ",
                                   std::cout};
    std::uint32_t id = 0;
    const bool ok = run(messages, orm::Access::read, [&](orm::Transaction& t) {
        id = id_at<orvdevice_device>(t, position("ORDER BY id", index));
    });
    return ok ? id : 0;
}

std::vector<boost::shared_ptr<orvdevice_alert>> Sqlite_db::AlertGetList(int offset, int len)
{
    const Messages messages{"AlertGetList: odb::exception", "AlertGetList: std::exception", std::cout};
    Alerts rows;
    const bool ok = run(messages, orm::Access::read, [&](orm::Transaction& t) {
        rows = orm::query<orvdevice_alert>(t, page("order by id desc", offset, len));
    });
    return ok ? rows : Alerts{};
}

std::uint32_t Sqlite_db::AlertGetAllNum()
{
    const Messages messages{"AlertGetAllNum: std::exception", "AlertGetAllNum: std::exception", std::cout};
    std::uint32_t count = 0;
    const bool ok = run(messages, orm::Access::read, [&](orm::Transaction& t) {
        count = orm::query_value<alert_counts>(t, orm::Query()).count;
    });
    return ok ? count : 0;
}

std::uint32_t Sqlite_db::AlertGetLineId(std::uint32_t index)
{
    const Messages messages{"AlertGetLineId: odb::exception - ", "AlertGetLineId: std::exception - ",
                                   std::cout};
    std::uint32_t id = 0;
    const bool ok = run(messages, orm::Access::read, [&](orm::Transaction& t) {
        id = id_at<orvdevice_alert>(t, position("ORDER BY id", index));
    });
    return ok ? id : 0;
}

std::vector<boost::shared_ptr<orvdevice_alert>> Sqlite_db::AlertGetLineData(std::uint32_t index)
{
    const Messages messages{"AlertGetLineData: odb::exception - ", "AlertGetLineData: std::exception - ",
                                   std::cout};
    // Rows read before a failure (at the commit) are still handed back.
    Alerts rows;
    run(messages, orm::Access::read, [&](orm::Transaction& t) {
        rows = orm::query<orvdevice_alert>(t, position("ORDER BY id DESC", index));
    });
    return rows;
}

bool Sqlite_db::AlertRemoveEvent(std::uint32_t id)
{
    const Messages messages{"AlertRemoveEvent: std::exception", "AlertRemoveEvent: std::exception", std::cout};
    return run(messages, orm::Access::write, [&](orm::Transaction& t) {
        orm::erase_query<orvdevice_alert>(t, alert_id_is(id));
    });
}
