// The cache read behind util_get_device_comm_status(); the judgement itself
// lives apart so that it needs no cache.
#include <ctime>
#include <string>

#include "CacheHelper.h"
#include "utilities/utils_sys/utils_sys.h"

int util_get_device_comm_status(int data_id, uint32_t timeout)
{
    std::string value;
    const bool read_ok = CacheHelperHolder::Instance().GetCacheValue(std::to_string(data_id) + ":time", value);
    return util_device_comm_status_of(data_id, timeout, read_ok, value, static_cast<int64_t>(std::time(nullptr)));
}
