// Whether a device still communicates, judged from the time stamp that the
// unit's data-collecting side refreshes in the cache while it talks to the device.
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>

#include "kestrim7/log/cc_log.h"
#include "utilities/utils_sys/utils_sys.h"

namespace {

constexpr int kFresh = 0;
constexpr int kStale = 1;
constexpr int kNoTimeStamp = 5;

// The stamp is written as unsigned decimal text without padding. Anything else
// (a failed read hands back an empty value too) cannot be aged, and a number
// read from its leading digits would make a broken entry look like a time.
bool parse_stamp(const std::string& text, int64_t& stamp)
{
    if (text.empty()) return false;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    stamp = value;
    return true;
}

}  // namespace

int util_device_comm_status_of(int data_id, uint32_t timeout, bool read_ok, const std::string& value, int64_t now)
{
    const cc::Logger log("DBG");
    int64_t stamp = 0;
    if (!read_ok || !parse_stamp(value, stamp)) {
        log.log(cc::ERROR, "------ getDeviceCommState data_id:%d fail ----", data_id);
        return kNoTimeStamp;
    }
    const int64_t age = now - stamp;
    if (age > static_cast<int64_t>(timeout)) {
        log.log(cc::WARNING, "DeviceID:%d command is lost time:%ld S....", data_id, static_cast<long>(age));
        return kStale;
    }
    return kFresh;
}
