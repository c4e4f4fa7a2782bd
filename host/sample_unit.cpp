#include "host/sample_unit.h"

#include "kestrim7/sqlite/orvdevice_schema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdint>
#include <exception>
#include <fstream>

namespace {

struct SampleDevice {
    const char* name;
    const char* model;
    const char* device_id;
    uint32_t port;
    uint32_t data_id;
};

// A small site: a rectifier, a battery group and a water-leak sensor.
constexpr SampleDevice kDevices[] = {
    {"Rectifier 1", "ZXD2400", "001", 1, 1001},
    {"Battery group 1", "BMS48", "002", 2, 1002},
    {"Water leak", "WL100", "003", 3, 1003},
};

constexpr const char* kDeviceData = R"({
  "1": {"output_voltage": "53.5", "output_current": "21.0", "rectifier_state": "1"},
  "2": {"group_voltage": "52.9", "remaining_capacity": "96", "temperature": "24.5"}
}
)";

void insert_devices(SQLite::Database& db)
{
    // Every column is NOT NULL; those the panel does not read stay empty.
    SQLite::Statement insert(db,
                             "INSERT INTO \"device\" (\"id\", \"dev_type\", \"port\", \"model\", \"extra_para\", "
                             "\"threshold_setting\", \"added_by\", \"device_id\", \"rid\", \"device_vendor\", "
                             "\"batch_no\", \"data_id\", \"device_name\", \"name\", \"is_uploadB\", \"auth_password\", "
                             "\"bind_door_user\", \"SO_OutputCapacity\", \"SO_OutputUnit\", \"SDoorAuthData\", "
                             "\"door_config\") VALUES (NULL, '1', ?, ?, '', '', 'sample', ?, '', '', '', ?, ?, ?, 0, "
                             "'', '', '', '', '', '')");
    for (const SampleDevice& d : kDevices) {
        insert.bind(1, static_cast<int64_t>(d.port));
        insert.bind(2, d.model);
        insert.bind(3, d.device_id);
        insert.bind(4, static_cast<int64_t>(d.data_id));
        insert.bind(5, d.name);
        insert.bind(6, d.name);
        insert.exec();
        insert.reset();
    }
}

void insert_config(SQLite::Database& db, const std::string& panel_port)
{
    SQLite::Statement insert(db, "INSERT INTO \"config\" (\"id\", \"key\", \"value\") VALUES (NULL, ?, ?)");
    const std::pair<std::string, std::string> keys[] = {{"kestrim7_port", panel_port}, {"kestrim7_baud", "115200"}};
    for (const auto& [key, value] : keys) {
        insert.bind(1, key);
        insert.bind(2, value);
        insert.exec();
        insert.reset();
    }
}

}  // namespace

bool host_make_sample_unit(const std::string& folder, const std::string& panel_port, std::string* error)
{
    try {
        if (!orm::create_unit_database_files(folder, error)) return false;
        const std::string main_db = folder + "/ORVDevice.db";
        SQLite::Database db(main_db, SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(db);
        insert_devices(db);
        insert_config(db, panel_port);
        transaction.commit();

        std::ofstream data(folder + "/" + kSampleDeviceData, std::ios::trunc);
        data << kDeviceData;
        if (!data.flush()) {
            *error = "cannot write " + folder + "/" + kSampleDeviceData;
            return false;
        }
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
    return true;
}
