#pragma once
// A unit folder for trying the plugin on a development machine: the two
// database files with the unit's schema, a few devices, the panel's port in
// the configuration, and a device-data file for kestrim7-host's 803 answers.
#include <string>

// Name of the device-data file inside the folder.
inline constexpr const char* kSampleDeviceData = "device-data.json";

// Makes `folder` (and its parents) and fills it as above. ORVDevice.db gets
// three devices (ids 1 to 3) and the keys kestrim7_port = `panel_port` and
// kestrim7_baud = "115200"; the device-data file has signals for devices 1
// and 2 only, so device 3 takes the controller's cache path. Existing files
// are replaced. Returns false with the reason in *error.
bool host_make_sample_unit(const std::string& folder, const std::string& panel_port, std::string* error);
