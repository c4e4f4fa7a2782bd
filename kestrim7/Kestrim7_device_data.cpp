// The controller's two readers of a device's current signals: the host's I/O
// control and the acquisition process's cache entry.
#include "CacheHelper.h"
#include "kestrim7/Kestrim7.h"
#include "kestrim7/log/cc_log.h"
#include "kestrim7/signal_table.h"

#include <json/value.h>

#include <cstring>

namespace {

// The host's reply is the address of its Json::Value; the buffer has room for
// the widest address the unit's targets have.
constexpr int kReplyBuffer = 8;
static_assert(sizeof(void*) <= kReplyBuffer, "the host's reply must fit the buffer");

const char* const kSignalCachePrefix = "device_signal_data_";

}  // namespace

int Kestrim7::device_get_data_803(uint32_t id, std::string* kv_buf, size_t* kv_len, char* update_time)
{
    if (kv_buf == nullptr || kv_len == nullptr || !gDriverManager) {
        cc::Logger("2025").log(cc::ERROR, "Device %d get signed list failed!", id);
        return 1;
    }
    gDriverManager->LockDeviceData(id, 1);
    uint8_t out[kReplyBuffer] = {};
    int bytes_returned = 0;
    const int ret =
        gDriverManager->IoControl(id, ORV_IOCTL_DEVICE_SIGNALS, nullptr, 0, out, sizeof out, &bytes_returned);
    int result = 0;
    const Json::Value* data = nullptr;
    if (ret == 0 && bytes_returned == static_cast<int>(sizeof data)) std::memcpy(&data, out, sizeof data);
    if (ret != 0) {
        cc::Logger("2025").log(cc::ERROR, "Device %d get signed list failed!", id);
        result = 1;
    } else if (bytes_returned != static_cast<int>(sizeof data)) {
        cc::Logger("2025").log(cc::WARNING, "Device %d get signed list failed! bytesReturned:%d", id, bytes_returned);
        result = 8;
    } else if (data == nullptr || !data->isObject()) {
        // Nothing to list: treated as a failed call, so the cache is asked instead.
        cc::Logger("2025").log(cc::ERROR, "Device %d get signed list failed! the reply is not a JSON object", id);
        result = 1;
    } else {
        *kv_len = signal_table_fill_host(*data, kv_buf, update_time);
    }
    // The host may change the value once the bracket is closed.
    gDriverManager->LockDeviceData(id, 0);
    return result;
}

int Kestrim7::device_get_data_cache(uint32_t id, std::string* kv_buf, size_t* kv_len)
{
    if (kv_buf == nullptr || kv_len == nullptr) {
        cc::Logger("2025").log(cc::ERROR, "Invalid kv_buf or kv_len");
        return -1;
    }
    *kv_len = 0;
    const std::string key = kSignalCachePrefix + std::to_string(id);
    cc::Logger("2025").log(cc::DEBUG, "get cache key:%s", key.c_str());

    std::string value;
    if (!CacheHelperHolder::Instance().GetCacheValue(key, value)) {
        cc::Logger("2025").log(cc::ERROR, "get cache key:%s failed", key.c_str());
        return -3;
    }
    if (value.empty()) {
        cc::Logger("2025").log(cc::WARNING, "cache value for key:%s is empty", key.c_str());
        return 0;
    }

    return signal_table_read_cache(value, kv_buf, kv_len);
}
