#include "kestrim7/host_settings.h"

#include "kestrim7/log/cc_log.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Longest value asked for: a path.
constexpr int kValueBytesMax = 4096;

std::optional<std::string> host_value(ORVDeviceIoControl& host, const char* name)
{
    std::string value(kValueBytesMax, '\0');
    int returned = 0;
    const int result = host.IoControl(0, ORV_IOCTL_PLUGIN_SETTING, const_cast<char*>(name),
                                      static_cast<int>(std::strlen(name)), value.data(), kValueBytesMax, &returned);
    if (result != 0 || returned < 0 || returned > kValueBytesMax) return std::nullopt;
    value.resize(static_cast<std::size_t>(returned));
    return value;
}

// Decimal digits only, as a count of milliseconds.
std::optional<std::chrono::milliseconds> milliseconds_of(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    errno = 0;
    const unsigned long long count = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || count > static_cast<unsigned long long>(std::chrono::milliseconds::max().count()))
        return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(count));
}

void take_milliseconds(ORVDeviceIoControl& host, const char* name, std::chrono::milliseconds* setting)
{
    const std::optional<std::string> value = host_value(host, name);
    if (!value) return;
    const cc::Logger log("2025");
    const std::optional<std::chrono::milliseconds> time = milliseconds_of(*value);
    if (!time) {
        log.log(cc::WARNING, "host setting %s=%s ignored: not a count of milliseconds", name, value->c_str());
        return;
    }
    *setting = *time;
    log.log(cc::INFO, "host setting %s=%s", name, value->c_str());
}

}  // namespace

void kestrim7_settings_from_host(ORVDeviceIoControl& host, Kestrim7Settings* settings)
{
    LineRecorderSettings& recorder = settings->line_recorder;
    if (const std::optional<std::string> directory = host_value(host, kHostSettingRecorderDirectory)) {
        const cc::Logger log("2025");
        if (directory->empty() || directory->find('\0') != std::string::npos) {
            log.log(cc::WARNING, "host setting %s ignored: not a path", kHostSettingRecorderDirectory);
        } else {
            recorder.directory = *directory;
            log.log(cc::INFO, "host setting %s=%s", kHostSettingRecorderDirectory, directory->c_str());
        }
    }
    take_milliseconds(host, kHostSettingRecorderDelayMs, &recorder.delay);
    take_milliseconds(host, kHostSettingRecorderLatestMs, &recorder.latest);
    take_milliseconds(host, kHostSettingRecorderIntervalMs, &recorder.least_interval);
}
