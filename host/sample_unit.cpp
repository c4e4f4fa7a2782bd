/*
 * Turns a site description held in memory into a unit folder on disk: the database files first,
 * then the rows in one transaction, then the device-data text. The small site is only such a
 * description, filled from constants and passed to the general maker, so both entry points share
 * one write path. Failures come back as false with a reason, and files already made are not
 * removed here.
 */
#include "host/sample_unit.h"

#include "kestrim7/sqlite/orvdevice_schema.h"

#include <cstdint>
#include <exception>
#include <fstream>

namespace {

struct SmallDevice {
    const char* name;
    const char* model;
    const char* device_id;
    uint32_t port;
    uint32_t data_id;
};

// A small site: a rectifier, a battery group and a water-leak sensor.
constexpr SmallDevice kDevices[] = {
    {"Rectifier 1", "ZXD2400", "001", 1, 1001},
    {"Battery group 1", "BMS48", "002", 2, 1002},
    {"Water leak", "WL100", "003", 3, 1003},
};

// The outer keys are row ids, not data ids: "1" is the first entry of kDevices, so reordering that
// table means renumbering these keys.
constexpr const char* kDeviceData = R"({
  "1": {"output_voltage": "53.5", "output_current": "21.0", "rectifier_state": "1"},
  "2": {"group_voltage": "52.9", "remaining_capacity": "96", "temperature": "24.5"}
}
)";

std::vector<orvdevice_device> small_devices()
{
    std::vector<orvdevice_device> rows;
    for (const SmallDevice& d : kDevices) {
        orvdevice_device device;
        device.dev_type = "1";
        device.port = d.port;
        device.model = d.model;
        device.added_by = "sample";
        device.device_id = d.device_id;
        device.data_id = d.data_id;
        device.device_name = d.name;
        device.name = d.name;
        rows.push_back(device);
    }
    return rows;
}

}  // namespace

bool host_make_site(const std::string& folder, const SampleSite& site, std::string* error)
{
    try {
        if (!orm::create_unit_database_files(folder, error)) return false;
        orm::Database db(folder + "/ORVDevice.db");
        orm::Transaction transaction(db, orm::Access::write);
        // A copy each: the insert sets the row id in what it is given.
        for (orvdevice_device device : site.devices) orm::insert(transaction, device);
        for (const auto& [key, value] : site.config) {
            orvdevice_config config;
            config.key = key;
            config.value = value;
            orm::insert(transaction, config);
        }
        // Calling an empty std::function would throw std::bad_function_call, so a site without
        // further rows skips this step.
        if (site.more_rows) site.more_rows(transaction);
        transaction.commit();

        std::ofstream data(folder + "/" + kSampleDeviceData, std::ios::trunc);
        data << site.device_data;
        // A failed open or write leaves the stream in a failed state, so this one check covers
        // both. The rows are already committed by then.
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

bool host_make_sample_unit(const std::string& folder, const std::string& panel_port, std::string* error)
{
    SampleSite site;
    site.devices = small_devices();
    site.config = {{"kestrim7_port", panel_port}, {"kestrim7_baud", "115200"}};
    site.device_data = kDeviceData;
    return host_make_site(folder, site, error);
}
