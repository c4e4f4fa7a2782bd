#include "kestrim7/sqlite/orvdevice_db_map.h"

#include "kestrim7/sqlite/orm_time.h"

namespace orm {

namespace {

// Fills the columns in order, so each record's bind and read list its
// members exactly once, in table order.
class Binder {
public:
    Binder(SQLite::Statement& s, int first) : s_(s), index_(first) {}
    Binder& operator()(const std::string& v) { s_.bind(index_++, v); return *this; }
    Binder& operator()(std::uint32_t v) { s_.bind(index_++, v); return *this; }
    Binder& operator()(std::int32_t v) { s_.bind(index_++, v); return *this; }
    Binder& operator()(const std::optional<boost::posix_time::ptime>& v) { bind_time(s_, index_++, v); return *this; }

private:
    SQLite::Statement& s_;
    int index_;
};

class Reader {
public:
    explicit Reader(SQLite::Statement& s) : s_(s) {}
    Reader& operator()(std::string& v) { v = s_.getColumn(index_++).getString(); return *this; }
    Reader& operator()(std::uint32_t& v) { v = s_.getColumn(index_++).getUInt(); return *this; }
    Reader& operator()(std::int32_t& v) { v = s_.getColumn(index_++).getInt(); return *this; }
    Reader& operator()(std::optional<boost::posix_time::ptime>& v) { v = read_time(s_.getColumn(index_++)); return *this; }

private:
    SQLite::Statement& s_;
    int index_ = 0;
};

// Every member but the id, in column order; `f` is a Binder or a Reader.
template <class Record, class F>
void device_columns(Record& d, F&& f)
{
    f(d.dev_type)(d.port)(d.model)(d.extra_para)(d.threshold_setting)(d.added_by)(d.device_id)(d.rid)(
        d.device_vendor)(d.batch_no)(d.data_id)(d.device_name)(d.name)(d.is_uploadB)(d.auth_password)(
        d.bind_door_user)(d.SO_OutputCapacity)(d.SO_OutputUnit)(d.SDoorAuthData)(d.door_config);
}

template <class Record, class F>
void alert_columns(Record& a, F&& f)
{
    f(a.data_id)(a.level)(a.signal_name)(a.signal_id)(a.subject)(a.signal_index)(a.status)(a.end_status)(
        a.added_datetime)(a.restore_datetime)(a.upload_added_datetime)(a.upload_restore_datetime);
}

template <class Record, class F>
void config_columns(Record& c, F&& f)
{
    f(c.key)(c.value);
}

const char* const kId = "INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT";

}  // namespace

const Table& device_table()
{
    static const Table table{"device",
                             {{"id", kId},
                              {"dev_type", "TEXT NOT NULL"},
                              {"port", "INTEGER NOT NULL"},
                              {"model", "varchar(30) NOT NULL"},
                              {"extra_para", "varchar(500) NOT NULL"},
                              {"threshold_setting", "TEXT NOT NULL"},
                              {"added_by", "varchar(128) NOT NULL"},
                              {"device_id", "varchar(5) NOT NULL"},
                              {"rid", "varchar(20) NOT NULL"},
                              {"device_vendor", "varchar(128) NOT NULL"},
                              {"batch_no", "varchar(128) NOT NULL"},
                              {"data_id", "INTEGER NOT NULL"},
                              {"device_name", "varchar(128) NOT NULL"},
                              {"name", "varchar(128) NOT NULL"},
                              {"is_uploadB", "INTEGER NOT NULL"},
                              {"auth_password", "varchar(50) NOT NULL"},
                              {"bind_door_user", "TEXT NOT NULL"},
                              {"SO_OutputCapacity", "varchar(255) NOT NULL"},
                              {"SO_OutputUnit", "varchar(255) NOT NULL"},
                              {"SDoorAuthData", "TEXT NOT NULL"},
                              {"door_config", "TEXT NOT NULL"}}};
    return table;
}

const Table& alert_table()
{
    static const Table table{"alert",
                             {{"id", kId},
                              {"data_id", "INTEGER NOT NULL"},
                              {"level", "INTEGER NOT NULL"},
                              {"signal_name", "varchar(50) NOT NULL"},
                              {"signal_id", "varchar(20) NOT NULL"},
                              {"subject", "varchar(500) NOT NULL"},
                              {"signal_index", "INTEGER NOT NULL"},
                              {"status", "INTEGER NOT NULL"},
                              {"end_status", "INTEGER NOT NULL"},
                              {"added_datetime", "DATETIME NULL"},
                              {"restore_datetime", "DATETIME NULL"},
                              {"upload_added_datetime", "DATETIME NULL"},
                              {"upload_restore_datetime", "DATETIME NULL"}}};
    return table;
}

const Table& config_table()
{
    static const Table table{"config", {{"id", kId}, {"key", "varchar(30) NOT NULL"}, {"value", "varchar(500) NOT NULL"}}};
    return table;
}

void mapping<orvdevice_device>::bind(SQLite::Statement& s, const orvdevice_device& d, int first)
{
    device_columns(d, Binder(s, first));
}

void mapping<orvdevice_device>::read(SQLite::Statement& s, orvdevice_device& d)
{
    Reader r(s);
    r(d.id);
    device_columns(d, r);
}

void mapping<orvdevice_alert>::bind(SQLite::Statement& s, const orvdevice_alert& a, int first)
{
    alert_columns(a, Binder(s, first));
}

void mapping<orvdevice_alert>::read(SQLite::Statement& s, orvdevice_alert& a)
{
    Reader r(s);
    r(a.id);
    alert_columns(a, r);
}

void mapping<orvdevice_config>::bind(SQLite::Statement& s, const orvdevice_config& c, int first)
{
    config_columns(c, Binder(s, first));
}

void mapping<orvdevice_config>::read(SQLite::Statement& s, orvdevice_config& c)
{
    Reader r(s);
    r(c.id);
    config_columns(c, r);
}

void mapping<protocol_count>::read(SQLite::Statement& s, protocol_count& v)
{
    // Truncation to 16 bits is the view's documented width.
    v.count = static_cast<std::uint16_t>(s.getColumn(0).getInt64());
}

void mapping<alert_counts>::read(SQLite::Statement& s, alert_counts& v)
{
    v.count = static_cast<std::uint32_t>(s.getColumn(0).getInt64());
}

}  // namespace orm
