#pragma once
// How the records and views of orvdevice_db.h map to their tables: the
// table descriptions (column names and types in member order) and one
// mapping<T> per record and view for the statements of orm_mapper.h.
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
    static void bind(SQLite::Statement& s, const orvdevice_device& d, int first);
    static void read(SQLite::Statement& s, orvdevice_device& d);
};

template <>
struct mapping<orvdevice_alert> {
    static const Table& table() { return alert_table(); }
    static std::uint32_t& id(orvdevice_alert& a) { return a.id; }
    static void bind(SQLite::Statement& s, const orvdevice_alert& a, int first);
    static void read(SQLite::Statement& s, orvdevice_alert& a);
};

template <>
struct mapping<orvdevice_config> {
    static const Table& table() { return config_table(); }
    static std::uint32_t& id(orvdevice_config& c) { return c.id; }
    static void bind(SQLite::Statement& s, const orvdevice_config& c, int first);
    static void read(SQLite::Statement& s, orvdevice_config& c);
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
