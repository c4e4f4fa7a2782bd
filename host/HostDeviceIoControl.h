#pragma once
// The device I/O object of kestrim7-host, a small stand-in for the unit's host
// framework. It answers I/O control code 803 from a JSON file of device data
// that a developer (or a test) edits while the unit runs, and the plugin's
// setting requests from the settings it was given.
#include "include/ORV3rdController.h"

#include <json/value.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// Results of HostDeviceIoControl::IoControl. Every failure is non-zero, so the
// controller falls back to its cache for that device.
enum HostIoResult : int {
    HOST_IO_OK = 0,
    HOST_IO_NO_DATA_FILE = 1,    // the host was started without --device-data
    HOST_IO_UNREADABLE = 2,      // the file cannot be opened or read
    HOST_IO_MALFORMED = 3,       // not a JSON object, or the device's entry is not an object
    HOST_IO_NO_SUCH_DEVICE = 4,  // the file has no entry for the id
    HOST_IO_BAD_ARGUMENT = 5,    // an argument missing, or `out` too small for the answer
    HOST_IO_UNSUPPORTED = 6,     // a code other than 803 and 900
    HOST_IO_NO_SUCH_SETTING = 7, // no setting of that name
};

class HostDeviceIoControl : public ORVDeviceIoControl {
public:
    // device_count: size of the host's device list.
    // device_data_path: JSON object whose member names are device ids in
    // decimal and whose values are that device's object of signals; "" when
    // the host has no device data (every 803 request then fails).
    // settings: what setting requests (900) answer, by name.
    HostDeviceIoControl(int device_count, std::string device_data_path,
                        std::map<std::string, std::string> settings = {});

    int GetDeviceCount() override;
    // Code 803 re-reads the file on every request, so edits show at once. On
    // success `out` receives the address of a Json::Value owned here, valid
    // until the next 803 request for the same id, and *bytes_returned is
    // sizeof(void*). Code 900 copies the named setting's value into `out`.
    // Results: HostIoResult.
    int IoControl(uint32_t id, int code, void* in, int in_len, void* out, int out_len,
                  int* bytes_returned) override;
    int IsDeviceLocked(uint32_t id) override;
    // Records the bracket only: nothing in this host rewrites a value behind
    // the reader's back, so there is nothing to hold off. Always 0.
    int LockDeviceData(uint32_t id, int on) override;

private:
    // Parses the file and copies the entry for `id` into *signals.
    HostIoResult read_device_signals(uint32_t id, Json::Value* signals) const;
    HostIoResult answer_setting(const void* in, int in_len, void* out, int out_len, int* bytes_returned) const;

    const int device_count_;
    const std::string device_data_path_;
    const std::map<std::string, std::string> settings_;
    // Controller threads may call in concurrently; guards the two members below.
    std::mutex mutex_;
    std::map<uint32_t, std::unique_ptr<Json::Value>> answers_;
    std::set<uint32_t> locked_;
};
