#include "host/sample_unit.h"

#include "kestrim7/sqlite/orvdevice_db_map.h"
#include "kestrim7/sqlite/orvdevice_schema.h"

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

void insert_devices(orm::Transaction& t)
{
    for (const SampleDevice& d : kDevices) {
        orvdevice_device device;
        device.dev_type = "1";
        device.port = d.port;
        device.model = d.model;
        device.added_by = "sample";
        device.device_id = d.device_id;
        device.data_id = d.data_id;
        device.device_name = d.name;
        device.name = d.name;
        orm::insert(t, device);
    }
}

void insert_config(orm::Transaction& t, const std::string& panel_port)
{
    const std::pair<std::string, std::string> keys[] = {{"kestrim7_port", panel_port}, {"kestrim7_baud", "115200"}};
    for (const auto& [key, value] : keys) {
        orvdevice_config config;
        config.key = key;
        config.value = value;
        orm::insert(t, config);
    }
}

}  // namespace

bool host_make_sample_unit(const std::string& folder, const std::string& panel_port, std::string* error)
{
    try {
        if (!orm::create_unit_database_files(folder, error)) return false;
        orm::Database db(folder + "/ORVDevice.db");
        orm::Transaction transaction(db, orm::Access::write);
        insert_devices(transaction);
        insert_config(transaction, panel_port);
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
