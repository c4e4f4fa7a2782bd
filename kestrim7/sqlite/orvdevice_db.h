#pragma once
// The unit's local database: the persistent records of the "device", "alert"
// and "config" tables, the two counting views, and Sqlite_db, the one object
// through which the controller and the screens read and write them.
//
// Files: "ORVDevice.db" (tables "device", "alert", "config") and
// "ORVDevice_history.db" (opened, never used), in the folder given to the
// constructor (default: the process's working directory). Both are opened
// read-write, never created, foreign keys on, at the first operation that
// needs them, so a missing file is reported by that operation (its
// "odb::exception" message and neutral result) and a file that appears
// later is used by the next one. This system never creates tables; tests and
// the host's sample unit make files with orvdevice_schema.h.
//
// Every operation but Init takes dbMutex_, runs in a transaction of its own,
// catches everything itself, prints its fixed message followed by the error's
// text on standard output (DeviceGetProtoData: standard error) and returns
// the neutral result named below. No rows are cached between calls (only
// prepared statements, which read the file afresh): rows written by the
// unit's other components show at the next call.
//
// Those components hold locks on the file while they write. An operation
// that meets one waits up to StorageSettings::busy_timeout (1 s) and then
// fails as above with SQLite's "database is locked"; after such a give-up
// the operations of the next StorageSettings::give_up_window (1 s) do not
// wait (each still succeeds when the lock has gone meanwhile), so a screen
// action of a dozen operations is held about one bound, not a dozen. The
// operations that write begin their transaction IMMEDIATE, so they wait for
// another writer instead of failing at once halfway through.
// Thread: any, once Init has run (operations are serialised by dbMutex_).
#include "kestrim7/sqlite/storage_settings.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/shared_ptr.hpp>
#include <loki/Singleton.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orm {
class Database;
enum class Access;
}

// One configured device, table "device". Members in column order; `id` is
// assigned by SQLite on insert. The panel reads id, device_id, port, model,
// extra_para and device_name; the other columns belong to the unit's other
// components and pass through unchanged.
struct orvdevice_device {
    std::uint32_t id = 0;
    std::string dev_type;
    std::uint32_t port = 0;  // set by whoever fills the record
    std::string model;       // the protocol: DeviceGetProtoNum/Data select by it
    std::string extra_para;
    std::string threshold_setting;
    std::string added_by;
    std::string device_id;
    std::string rid;
    std::string device_vendor;
    std::string batch_no;
    std::uint32_t data_id = 0;
    std::string device_name;
    std::string name;
    std::uint32_t is_uploadB = 0;  // set by whoever fills the record
    std::string auth_password;
    std::string bind_door_user;
    std::string SO_OutputCapacity;
    std::string SO_OutputUnit;
    std::string SDoorAuthData;
    std::string door_config;
};

// A time column: present or null. Stored as "YYYY-MM-DD HH:MM:SS[.ffffff]";
// not-a-date-time is stored as NULL, +/-infinity is refused.
using nullable_ptime = std::optional<boost::posix_time::ptime>;

// One alarm, table "alert". Members in column order; `id` assigned by SQLite.
struct orvdevice_alert {
    std::uint32_t id = 0;
    std::uint32_t data_id = 0;
    std::int32_t level = 0;  // set by whoever fills the record
    std::string signal_name;
    std::string signal_id;
    std::string subject;
    std::int32_t signal_index = 1;
    std::int32_t status = 0;      // set by whoever fills the record
    std::int32_t end_status = 0;  // set by whoever fills the record
    nullable_ptime added_datetime;
    nullable_ptime restore_datetime;
    nullable_ptime upload_added_datetime;
    nullable_ptime upload_restore_datetime;
};

// One configuration key, table "config". `key` is not unique in the table;
// ConfigSetKey keeps one row per key by looking it up first.
struct orvdevice_config {
    std::uint32_t id = 0;
    std::string key;
    std::string value;
};

// count(*) over "device". Held in 16 bits as the unit's screens expect:
// more than 65 535 rows read as the count modulo 65 536.
struct protocol_count {
    std::uint16_t count;
};

// count(*) over "alert", 32 bits on every target.
struct alert_counts {
    std::uint32_t count;
};

class Sqlite_db {
public:
    // `folder`: where the two files are; "" is the working directory.
    // Touches no file.
    explicit Sqlite_db(std::string folder = "", StorageSettings settings = {});
    // Releases the main handle, then the history handle.
    ~Sqlite_db();
    Sqlite_db(const Sqlite_db&) = delete;
    Sqlite_db& operator=(const Sqlite_db&) = delete;

    // Makes the handles on "ORVDevice_history.db" and "ORVDevice.db" without
    // opening either file. Run once, before any other operation and before
    // other threads use the object (it takes no lock). Raises nothing.
    // An operation called before Init prints its "std::exception" message
    // with "Sqlite_db used before Init" and returns its neutral result.
    void Init();

    // ---- configuration keys -------------------------------------------
    // The value of the first row with `key`. A missing key is created with
    // an empty value (in a write transaction after the read) and "" is
    // returned. On failure: "GetConfigKey: odb::exception" + error text, "".
    std::string ConfigGetKey(std::string key);
    // The values of `keys`, in their order, with ConfigGetKey's rules for
    // each, in one read transaction and (when keys are missing) one write
    // transaction after it; a key given twice is created once. A failure
    // prints the message once and gives "" for every key not read by then.
    std::vector<std::string> ConfigGetKeys(const std::vector<std::string>& keys);
    // Sets the value of the first row with `key` (other rows with the same
    // key stay), or inserts the key. true on success; on failure
    // "SetConfigKey: odb::exception" + error text, false.
    bool ConfigSetKey(std::string key, std::string value);

    // ---- devices ------------------------------------------------------
    // Inserts `e` (its id is ignored) and sets e.id to the new row id once
    // the row is committed; e.id is left as it was when every attempt
    // failed. Up to four attempts; each failure prints "ProtocolAddEvent
    // odb::exception:" (or "... std::exception:") + error text, and after
    // the fourth the call returns without further report. Against a lock
    // held past the busy time-out only the first attempt waits.
    void DeviceAddEvent(orvdevice_device& e);
    // Writes all of `e` to the row with e.id, with the retry rule of
    // DeviceAddEvent ("ProtocolUpdateEvent ..."); an id that no row has is a
    // failed attempt ("object not persistent").
    void DeviceUpdateEvent(orvdevice_device& e);
    // device_name of the device `id`; "" without a message when no row has
    // that id. On failure "DeviceGetName: odb::exception " + text, "".
    std::string DeviceGetName(std::uint32_t id);
    // DeviceGetName of each of `ids`, in their order, in one transaction; on
    // failure its message once and "" for every id.
    std::vector<std::string> DeviceGetNames(const std::vector<std::uint32_t>& ids);
    // The devices in ascending id, skipping `offset` rows and taking at most
    // `len` (SQLite's rules: a negative offset is 0, a negative len no
    // limit). Screens page nine rows: offset (p - 1) * 9, len 9.
    // On failure "ProtocolGetList: odb::exception" + text, empty.
    std::vector<boost::shared_ptr<orvdevice_device>> DeviceGetList(int offset, int len);
    // Deletes the device `id`; true also when no row had it.
    // On failure "ProtocolRemoveEvent: std::exception" + text, false.
    bool DeviceRemoveEvent(std::uint32_t id);
    // Number of devices, modulo 65 536 (protocol_count).
    // On failure "ProtocolGetAllNum: std::exception" + text, 0.
    std::uint32_t DeviceGetAllNum();
    // Number of devices whose model is `name`, modulo 65 536.
    // On failure "ProtocolGetAllNum: std::exception" + text, 0.
    std::uint32_t DeviceGetProtoNum(std::string name);
    // The devices whose model is `name`, in the order SQLite returns them.
    // On failure "ProtocolGetProtoData " + text on standard error, empty.
    std::vector<boost::shared_ptr<orvdevice_device>> DeviceGetProtoData(std::string name);
    // id of the device at zero-based position `index` in ascending id; 0
    // when there is none. On failure "DeviceGetLineId: odb::exception - "
    // + text, 0.
    std::uint32_t DeviceGetLineId(std::uint32_t index);

    // ---- alarms -------------------------------------------------------
    // The alarms newest first (descending id), skipping `offset`, at most
    // `len`, with DeviceGetList's rules. On failure "AlertGetList:
    // odb::exception" + text, empty.
    std::vector<boost::shared_ptr<orvdevice_alert>> AlertGetList(int offset, int len);
    // Number of alarms. On failure "AlertGetAllNum: std::exception" + text, 0.
    std::uint32_t AlertGetAllNum();
    // id of the alarm at zero-based position `index` in ascending id (oldest
    // first, unlike AlertGetList); 0 when there is none. On failure
    // "AlertGetLineId: odb::exception - " + text, 0.
    std::uint32_t AlertGetLineId(std::uint32_t index);
    // The alarm at zero-based position `index` newest first (0 is the
    // newest), as a vector of at most one; empty when there is none. On
    // failure "AlertGetLineData: odb::exception - " + text and the rows read
    // before the failure.
    std::vector<boost::shared_ptr<orvdevice_alert>> AlertGetLineData(std::uint32_t index);
    // Deletes the alarm `id`; true also when no row had it.
    // On failure "AlertRemoveEvent: std::exception" + text, false.
    bool AlertRemoveEvent(std::uint32_t id);

private:
    struct Messages;
    template <class Body>
    bool retried(const Messages& messages, Body body);
    template <class Body>
    bool attempt(const Messages& messages, orm::Access access, Body body);
    template <class Body>
    bool run(const Messages& messages, orm::Access access, Body body);

    std::shared_ptr<orm::Database> history_db_;
    std::shared_ptr<orm::Database> main_db_;
    std::mutex dbMutex_;  // serialises every operation but Init
    std::string folder_;
    StorageSettings settings_;
};

// The process's one Sqlite_db. The first Instance() is not locked: the
// controller's start makes it, and runs Init, before starting its threads.
using SqliteDbHolder = Loki::SingletonHolder<Sqlite_db, Loki::CreateUsingNew, Loki::PhoenixSingleton,
                                             Loki::SingleThreaded>;
