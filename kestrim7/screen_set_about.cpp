#include "kestrim7/screen_set_about.h"

#include "kestrim7/dgus_page.h"
#include "kestrim7/log/cc_log.h"
#include "kestrim7/screen_common.h"
#include "kestrim7/screen_set.h"
#include "utilities/utils_sys/utils_sys.h"

#include <cstdio>
#include <string>

dwin_gbk_t gbk_set_about_fsu_module;
dwin_gbk_t gbk_set_about_cpu;
dwin_gbk_t gbk_set_about_ram;
dwin_gbk_t gbk_set_about_rom;
dwin_gbk_t gbk_set_about_run_time;
dwin_gbk_t gbk_set_about_net_user;
dwin_gbk_t gbk_set_about_eth_mac;
dwin_gbk_t gbk_set_about_software_version;
dwin_gbk_t gbk_set_about_kernel_version;
dwin_gbk_t gbk_set_about_filesystem_version;

namespace {

// Registry sizes of the fields, in bytes.
constexpr uint16_t kField16 = 16;
constexpr uint16_t kField32 = 32;

const char* const kMacInterface = "eth0";
const char* const kNotAvailable = "N/A";
// Models with a separate /opt partition, named by their host name.
const char* const kModelsWithOpt[] = {"Q41-Fsu", "Q41pro"};
constexpr int kCpuSampleMs = 100;

// The screens' section of the console, one temporary logger per line.
cc::Logger log()
{
    return cc::Logger("2025");
}

// A fact of the system into its field, at most field - 1 bytes; "N/A" and an
// ERROR line when the source gave nothing.
void show_fact(dwin_gbk_t field, uint16_t field_bytes, const char* name, const std::string& value)
{
    if (value.empty()) {
        log().log(cc::ERROR, "%s empty", name);
        dwin_gbk_show_string(field, kNotAvailable);
        return;
    }
    log().log(cc::DEBUG, "%s:%s", name, value.c_str());
    screen_show_text(field, value.c_str(), field_bytes);
}

// Two decimals and a percent sign: 37.456 becomes "37.46%".
std::string percent_text(double value)
{
    char text[kField16] = {};
    std::snprintf(text, sizeof text, "%.2f%%", value);
    return text;
}

// Takes the number and its text separately because the storage text may carry a second figure; the
// log line then shows the number for the root partition beside the whole text.
void show_usage(dwin_gbk_t field, const char* name, double value, const std::string& text)
{
    log().log(cc::DEBUG, "VAL:%f %s:%s", value, name, text.c_str());
    screen_show_text(field, text.c_str(), kField16);
}

// Days appear only from 24 hours on: 49 hours 5 minutes gives 2 days, 1 hour and 5 minutes, while
// 23 hours stays in hours. Both counts start at 0, so a call that leaves them alone yields zero
// hours and minutes.
std::string uptime_text()
{
    int hours = 0, minutes = 0;
    util_get_system_uptime(hours, minutes, settings_sys);
    char text[kField32] = {};
    if (hours >= 24)
        std::snprintf(text, sizeof text, "%02d天%02d时%02d分", hours / 24, hours % 24, minutes);
    else
        std::snprintf(text, sizeof text, "%02d时%02d分", hours, minutes);
    return text;
}

std::string rom_text(const std::string& model, double root)
{
    for (const char* name : kModelsWithOpt) {
        if (model != name) continue;
        char text[kField16] = {};
        std::snprintf(text, sizeof text, "M:%.1f%% O:%.1f%%", root, util_get_rom_usage_shell("/opt", settings_sys));
        return text;
    }
    return percent_text(root);
}

}  // namespace

void screen_set_about_create_widgets()
{
    // Addresses and sizes of the panel's project.
    dwin_page_t page53 = page[PAGE_53_SET_INFO];
    gbk_set_about_fsu_module = dwin_gbk_create(page53, 0x8500, kField16);
    gbk_set_about_cpu = dwin_gbk_create(page53, 0x8510, kField16);
    gbk_set_about_ram = dwin_gbk_create(page53, 0x8520, kField16);
    gbk_set_about_rom = dwin_gbk_create(page53, 0x8530, kField16);
    gbk_set_about_run_time = dwin_gbk_create(page53, 0x8540, kField16);
    gbk_set_about_net_user = dwin_gbk_create(page53, 0x8550, kField16);
    // From here the addresses step by 0x20 instead of 0x10, in line with the larger fields, so
    // check the next address before changing a size.
    gbk_set_about_eth_mac = dwin_gbk_create(page53, 0x8560, kField32);
    gbk_set_about_software_version = dwin_gbk_create(page53, 0x8580, kField32);
    gbk_set_about_kernel_version = dwin_gbk_create(page53, 0x85A0, kField32);
    gbk_set_about_filesystem_version = dwin_gbk_create(page53, 0x85C0, kField32);
}

void display_about_info()
{
    const std::string model = util_get_hostname(settings_sys);
    show_fact(gbk_set_about_fsu_module, kField16, "fsu_model", model);
    show_fact(gbk_set_about_software_version, kField32, "software_version", util_get_orvdevice_version());
    const std::string kernel = util_get_kernel_version(settings_sys);
    show_fact(gbk_set_about_kernel_version, kField32, "kernel_version",
              kernel.empty() ? kernel : "Linux version " + kernel);
    show_fact(gbk_set_about_filesystem_version, kField32, "os_info", util_get_os_info(settings_sys));

    screen_show_text_limited(gbk_set_about_run_time, uptime_text().c_str(), kField32, kField16);

    char interface_name[kField16] = {};
    const bool routed = util_get_default_net_interface(interface_name, sizeof interface_name, settings_sys) == 0;
    dwin_gbk_show_string(gbk_set_about_net_user, routed ? interface_name : kNotAvailable);
    char mac[18] = {};
    const bool has_mac = util_get_mac_address(kMacInterface, mac, settings_sys) == 0;
    dwin_gbk_show_string(gbk_set_about_eth_mac, has_mac ? mac : kNotAvailable);

    const double cpu = util_get_cpu_usage(kCpuSampleMs, settings_sys);
    show_usage(gbk_set_about_cpu, "cpu_usage", cpu, percent_text(cpu));
    const double ram = util_get_ram_usage(settings_sys);
    show_usage(gbk_set_about_ram, "ram_usage", ram, percent_text(ram));
    const double rom = util_get_rom_usage_shell("/", settings_sys);
    show_usage(gbk_set_about_rom, "rom_usage", rom, rom_text(model, rom));
}
