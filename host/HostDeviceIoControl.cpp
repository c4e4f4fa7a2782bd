/*
 * Answers a controller's I/O control requests on a development host: signals come from a JSON
 * file, settings from a map fixed at construction. IoControl chooses by code. A signal request
 * parses the file anew, keeps the resulting tree under the device id and hands out its address,
 * while a setting is copied into the caller's buffer. One mutex guards the kept trees and the
 * locked ids; IoControl does not consult the locks.
 */
#include "host/HostDeviceIoControl.h"

#include "kestrim7/log/cc_log.h"

#include <json/reader.h>

#include <cstring>
#include <fstream>
#include <sstream>

HostDeviceIoControl::HostDeviceIoControl(int device_count, std::string device_data_path,
                                         std::map<std::string, std::string> settings)
    : device_count_(device_count), device_data_path_(std::move(device_data_path)), settings_(std::move(settings))
{
}

int HostDeviceIoControl::GetDeviceCount()
{
    return device_count_;
}

int HostDeviceIoControl::IoControl(uint32_t id, int code, void* in, int in_len, void* out, int out_len,
                                   int* bytes_returned)
{
    if (code == ORV_IOCTL_PLUGIN_SETTING) return answer_setting(in, in_len, out, out_len, bytes_returned);
    if (code != ORV_IOCTL_DEVICE_SIGNALS) return HOST_IO_UNSUPPORTED;
    // The cast keeps the comparison signed, so a negative out_len is refused instead of turning
    // into a huge unsigned size.
    if (out == nullptr || bytes_returned == nullptr || out_len < static_cast<int>(sizeof(void*))) {
        return HOST_IO_BAD_ARGUMENT;
    }
    // Built outside the mutex, so file reading holds up no other caller, and a failed request
    // leaves the id's previous answer in place.
    auto signals = std::make_unique<Json::Value>();
    const HostIoResult result = read_device_signals(id, signals.get());
    if (result != HOST_IO_OK) return result;

    std::lock_guard<std::mutex> hold(mutex_);
    // Replacing the previous answer frees it: the caller was told it stays
    // valid only until its next request for this device.
    std::unique_ptr<Json::Value>& answer = answers_[id];
    answer = std::move(signals);
    const Json::Value* address = answer.get();
    // Copies the pointer itself, not the tree; memcpy needs no pointer alignment of `out`.
    std::memcpy(out, &address, sizeof address);
    *bytes_returned = static_cast<int>(sizeof address);
    return HOST_IO_OK;
}

HostIoResult HostDeviceIoControl::answer_setting(const void* in, int in_len, void* out, int out_len,
                                                 int* bytes_returned) const
{
    if (in == nullptr || in_len < 0 || out == nullptr || out_len < 0 || bytes_returned == nullptr) {
        return HOST_IO_BAD_ARGUMENT;
    }
    const auto found = settings_.find(std::string(static_cast<const char*>(in), static_cast<std::size_t>(in_len)));
    if (found == settings_.end()) return HOST_IO_NO_SUCH_SETTING;
    const std::string& value = found->second;
    // An exact fit is accepted because no terminator is added: "115200" needs an out_len of 6.
    if (value.size() > static_cast<std::size_t>(out_len)) return HOST_IO_BAD_ARGUMENT;
    std::memcpy(out, value.data(), value.size());
    *bytes_returned = static_cast<int>(value.size());
    return HOST_IO_OK;
}

int HostDeviceIoControl::IsDeviceLocked(uint32_t id)
{
    std::lock_guard<std::mutex> hold(mutex_);
    return locked_.count(id) != 0 ? 1 : 0;
}

int HostDeviceIoControl::LockDeviceData(uint32_t id, int on)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (on != 0) {
        // A set does not count: after two locks of one id, a single unlock releases it.
        locked_.insert(id);
    } else {
        locked_.erase(id);
    }
    return 0;
}

HostIoResult HostDeviceIoControl::read_device_signals(uint32_t id, Json::Value* signals) const
{
    if (device_data_path_.empty()) return HOST_IO_NO_DATA_FILE;
    std::ifstream file(device_data_path_, std::ios::binary);
    std::ostringstream text;
    if (file.is_open()) text << file.rdbuf();
    // An empty file passes this check and ends as HOST_IO_MALFORMED below, since it yields no
    // object.
    if (!file.is_open() || file.bad()) {
        cc::Logger("host").log(cc::WARNING, "device data %s cannot be read", device_data_path_.c_str());
        return HOST_IO_UNREADABLE;
    }

    Json::CharReaderBuilder builder;
    Json::Value all;
    std::string errors;
    std::istringstream source(text.str());
    if (!Json::parseFromStream(builder, source, &all, &errors) || !all.isObject()) {
        cc::Logger("host").log(cc::WARNING, "device data %s is not a JSON object: %s", device_data_path_.c_str(),
                               errors.c_str());
        return HOST_IO_MALFORMED;
    }
    const std::string member = std::to_string(id);
    // Tested before indexing, because operator[] on a non-const Json::Value would insert a null
    // member, and an absent device would then be reported as malformed.
    if (!all.isMember(member)) return HOST_IO_NO_SUCH_DEVICE;
    const Json::Value& entry = all[member];
    if (!entry.isObject()) {
        cc::Logger("host").log(cc::WARNING, "device data %s: entry \"%s\" is not an object",
                               device_data_path_.c_str(), member.c_str());
        return HOST_IO_MALFORMED;
    }
    *signals = entry;
    return HOST_IO_OK;
}
