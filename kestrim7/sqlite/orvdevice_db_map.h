#pragma once
// How the records and views of orvdevice_db.h map to their tables: the
// table descriptions (column names and types in member order) and one
// mapping<T> per record and view for the statements of orm_mapper.h. Each
// record's columns() lists its members but the id once, in column order;
// the mapper walks that list both to bind and to read.
#include "kestrim7/sqlite/orm_mapper.h"
#include "kestrim7/sqlite/orvdevice_db.h"

namespace orm {

const Table& device_table();
const Table& alert_table();
const Table& config_table();

template <>
struct mapping<orvdevice_device> {
    static const Table& table() { return device_table(); }
    static std::uint32_t& id(orvdevice_device& d) { return d.id; }
    template <class Record, class F>
    static void columns(Record& d, F&& f)
    {
        f(d.dev_type)(d.port)(d.model)(d.extra_para)(d.threshold_setting)(d.added_by)(d.device_id)(d.rid)(
            d.device_vendor)(d.batch_no)(d.data_id)(d.device_name)(d.name)(d.is_uploadB)(d.auth_password)(
            d.bind_door_user)(d.SO_OutputCapacity)(d.SO_OutputUnit)(d.SDoorAuthData)(d.door_config);
    }
};

template <>
struct mapping<orvdevice_alert> {
    static const Table& table() { return alert_table(); }
    static std::uint32_t& id(orvdevice_alert& a) { return a.id; }
    template <class Record, class F>
    static void columns(Record& a, F&& f)
    {
        f(a.data_id)(a.level)(a.signal_name)(a.signal_id)(a.subject)(a.signal_index)(a.status)(a.end_status)(
            a.added_datetime)(a.restore_datetime)(a.upload_added_datetime)(a.upload_restore_datetime);
    }
};

template <>
struct mapping<orvdevice_config> {
    static const Table& table() { return config_table(); }
    static std::uint32_t& id(orvdevice_config& c) { return c.id; }
    template <class Record, class F>
    static void columns(Record& c, F&& f)
    {
        f(c.key)(c.value);
    }
};

template <>
struct mapping<protocol_count> {
    static const Table& table() { return device_table(); }
    static void read(SQLite::Statement& s, protocol_count& v);
};

template <>
struct mapping<alert_counts> {
    static const Table& table() { return alert_table(); }
    static void read(SQLite::Statement& s, alert_counts& v);
};

}  // namespace orm
