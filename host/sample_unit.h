#pragma once
// Unit folders for trying the plugin on a development machine: the two
// database files with the unit's schema, the sample's rows, and a
// device-data file for kestrim7-host's 803 answers. host_make_site is the one
// maker; host_make_sample_unit is the small site the host's tests and
// kestrim7-sample-unit use, and the virtual unit builds its larger site on
// host_make_site too.
#include "kestrim7/sqlite/orvdevice_db_map.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Name of the device-data file inside the folder.
inline constexpr const char* kSampleDeviceData = "device-data.json";

// What a site folder holds besides the schema.
struct SampleSite {
    // Inserted in order into fresh tables, so the row ids count from 1.
    std::vector<orvdevice_device> devices;
    std::vector<std::pair<std::string, std::string>> config;  // key, value
    // Further rows, written in the same transaction after the configuration.
    std::function<void(orm::Transaction&)> more_rows;
    std::string device_data;  // text of the device-data file
};

// Makes `folder` (and its parents) with ORVDevice.db and ORVDevice_history.db,
// writes the devices, the configuration and the further rows of `site` into
// ORVDevice.db in one transaction, then its device-data file. Existing files
// are replaced. Returns false with the reason in *error.
bool host_make_site(const std::string& folder, const SampleSite& site, std::string* error);

// Makes `folder` as above with the small site: ORVDevice.db gets three
// devices (ids 1 to 3) and the keys kestrim7_port = `panel_port` and
// kestrim7_baud = "115200"; the device-data file has signals for devices 1
// and 2 only, so device 3 takes the controller's cache path. Returns false
// with the reason in *error.
bool host_make_sample_unit(const std::string& folder, const std::string& panel_port, std::string* error);
