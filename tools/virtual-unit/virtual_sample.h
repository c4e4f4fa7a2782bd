#pragma once
// The virtual unit's sample site: twenty devices of the kinds the unit
// watches, with Chinese names; thirty alarms of every level and reporting
// state; the configuration keys the panel reads; device data for the host's
// 803 answers; and live cache entries keyed by the dictionary's signal ids.
//
// Where a device's values come from:
//   host  the host's device-data file (names are the host's own);
//   cache "device_signal_data_<id>" in Redis, keyed by signal ids;
//   none  nowhere (the screen's cache read fails).
// Each device's "<id>:time" stamp is kept fresh, left stale (an hour old) or
// never written, so the online icon shows both states.
#include <cstdint>
#include <string>
#include <vector>

namespace vunit {

enum class Source { Host, Cache, None };
enum class Stamp { Fresh, Stale, Missing };

struct SampleSignal {
    std::string key;   // host: the signal's name; cache: its signal id
    double base;       // value at tick 0
    double swing;      // the value moves within base +/- swing over the ticks
    int decimals;      // digits after the point; -1 writes JSON null
    bool as_string;    // cache: a JSON string even for a whole number (decimals always are)
};

struct SampleDevice {
    uint32_t id;
    const char* name;
    const char* model;
    uint32_t dev_type;
    Source source;
    Stamp stamp;
    std::vector<SampleSignal> signals;
};

const std::vector<SampleDevice>& sample_devices();

// Makes `folder` with ORVDevice.db and ORVDevice_history.db (the schema
// catalogue, then the rows), the configuration keys with `panel_line` as the
// panel's port, and the device-data file for tick 0. False with *error.
// `alarms`: the thirty sample alarms, or a long history that repeats them.
constexpr uint32_t kSampleAlarms = 30;
bool make_sample_site(const std::string& folder, const std::string& panel_line, std::string* error,
                      uint32_t alarms = kSampleAlarms);

// The value text of `signal` at `tick` ("null" for a null signal).
std::string sample_value(const SampleSignal& signal, uint64_t tick);

// JSON of the host's device-data file at `tick`: {"<id>": {name: value}}.
std::string host_device_data(uint64_t tick);
// The cache value of a cache-fed device at `tick`: {"<signal id>": value}.
std::string cache_device_data(const SampleDevice& device, uint64_t tick);

}  // namespace vunit
