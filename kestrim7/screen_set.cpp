#include "kestrim7/screen_set.h"

#include "kestrim7/Kestrim7.h"
#include "kestrim7/dgus_page.h"
#include "kestrim7/display_settings.h"
#include "kestrim7/log/cc_log.h"
#include "kestrim7/screen_b_iface.h"
#include "kestrim7/screen_common.h"
#include "kestrim7/sqlite/orvdevice_db.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

UtilSysSettings settings_sys;

dwin_button_t key_set_cfg;
dwin_gbk_t gbk_set_data;
dwin_gbk_t gbk_set_time;
dwin_gbk_input_t gbk_input_set_data;
dwin_gbk_input_t gbk_input_set_time;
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
dwin_gbk_t gbk_set_display_port;
dwin_gbk_t gbk_set_display_baud;
dwin_gbk_t gbk_set_display_time;
dwin_gbk_t gbk_set_display_light;
dwin_num_input_t num_input_display_port;
dwin_num_input_t num_input_display_baud;
dwin_num_input_t num_input_display_time;

namespace {

constexpr uint16_t kAddrSetKey = 0x82FF;
constexpr uint16_t kAddrDateInput = 0x8220;
constexpr uint16_t kAddrTimeInput = 0x8230;
constexpr uint16_t kAddrPasswordInput = 0x83D0;
constexpr uint8_t kTimePageInputs = 0x82;  // high byte of page 50's input addresses
constexpr uint8_t kBIfaceInputs = 0x83;    // high byte of page 51's input addresses
constexpr uint8_t kPortInput = 0x80;       // low bytes of page 54's number inputs
constexpr uint8_t kBaudInput = 0x81;
constexpr uint8_t kTimeInput = 0x83;

// Registry sizes of the fields, in bytes.
constexpr uint16_t kField16 = 16;
constexpr uint16_t kField32 = 32;

const char* const kDefaultPort = "/dev/quorixSP001";
const char* const kPortPrefix = "/dev/quorixSP";
constexpr uint32_t kMaxPortNumber = 200;
const char* const kDefaultBaud = "115200";
const uint32_t kBauds[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
// The input admits more than the panel's 655 s (see display_screen_off_for_panel).
constexpr uint32_t kMaxScreenOffSeconds = 7200;
const char* const kAlwaysOnText = "常亮模式";

constexpr int kLightStep = 5;
constexpr int kLightMin = 5;
constexpr int kLightMax = 100;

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

Sqlite_db& store()
{
    return SqliteDbHolder::Instance();
}

// ---- Page 50 ----------------------------------------------------------------

// The keypad's own separator is not fixed by the panel's project and the
// error pop-up asks for colons, while the time parser takes semicolons: take both.
std::string time_with_semicolons(std::string text)
{
    std::replace(text.begin(), text.end(), ':', ';');
    return text;
}

struct ClockInput {
    bool (*parse)(const char*, tm*);
    dwin_gbk_t* field;
    const char* done;
    const char* failed;
    const char* malformed;
};

void set_clock_from(const ClockInput& input, const std::string& text, const std::string& shown)
{
    tm parsed{};
    if (!input.parse(text.c_str(), &parsed)) {
        windows_popup_info(input.malformed);
        return;
    }
    dwin_gbk_show_string(*input.field, shown.c_str());
    windows_popup_info(util_set_system_time(&parsed, settings_sys) ? input.done : input.failed);
}

void time_page_input(uint32_t addr, const std::string& typed)
{
    if (addr == kAddrDateInput)
        set_clock_from({util_date_parse, &gbk_set_data, "日期设置成功!", "日期设置失败!", "日期格式错误! YYYY.MM.DD"},
                       typed, typed);
    else if (addr == kAddrTimeInput)
        set_clock_from({util_time_parse, &gbk_set_time, "时间设置成功!", "时间设置失败!", "时间格式错误! HH:MM:SS"},
                       time_with_semicolons(typed), typed);
}

// ---- Page 53 ----------------------------------------------------------------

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

std::string percent_text(double value)
{
    char text[kField16] = {};
    std::snprintf(text, sizeof text, "%.2f%%", value);
    return text;
}

void show_usage(dwin_gbk_t field, const char* name, double value, const std::string& text)
{
    log().log(cc::DEBUG, "VAL:%f %s:%s", value, name, text.c_str());
    screen_show_text(field, text.c_str(), kField16);
}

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
        std::snprintf(text, sizeof text, "M:%.1f%% O:%.1f%%", root, util_get_rom_usage_shell("/opt"));
        return text;
    }
    return percent_text(root);
}

// ---- Page 54 ----------------------------------------------------------------

// The configuration value of `key`, or `fallback` written back when it is empty.
std::string load_or_default(const std::string& key, const char* fallback)
{
    std::string value = store().ConfigGetKey(key);
    if (!value.empty()) return value;
    store().ConfigSetKey(key, fallback);
    return fallback;
}

void show_limited(dwin_gbk_t field, const std::string& text)
{
    screen_show_text_limited(field, text.c_str(), kField32, kField16);
}

void show_screen_off_seconds()
{
    show_limited(gbk_set_display_time, display_time + " 秒");
}

// A stored or typed value that is not a decimal number counts as the default,
// as at bring-up.
uint32_t decimal_or(const std::string& text, const char* fallback)
{
    uint32_t value = 0;
    if (display_parse_decimal(text, &value)) return value;
    display_parse_decimal(fallback, &value);
    return value;
}

void port_input(uint32_t value)
{
    const uint32_t number = value & 0xFF;
    if (number <= kMaxPortNumber) {
        char path[kField32] = {};
        std::snprintf(path, sizeof path, "%s%03u", kPortPrefix, static_cast<unsigned>(number));
        display_port = path;
    } else {
        display_port = kDefaultPort;
        windows_popup_info("输入端口错误,改为默认1");
    }
    log().log(cc::INFO, "display_port:%s", display_port.c_str());
    screen_show_text(gbk_set_display_port, display_port.c_str(), kField32);
}

void baud_input(uint32_t value)
{
    if (std::find(std::begin(kBauds), std::end(kBauds), value) != std::end(kBauds)) {
        display_baud = std::to_string(value);
    } else {
        display_baud = kDefaultBaud;
        windows_popup_info("输入波特率错误,改为默认：115200");
    }
    screen_show_text(gbk_set_display_baud, display_baud.c_str(), kField16);
}

void screen_off_input(uint32_t value)
{
    const uint32_t seconds = value & 0xFFFF;
    if (seconds <= kMaxScreenOffSeconds || seconds == kDisplayTimeAlwaysOn) {
        display_time = std::to_string(seconds);
    } else {
        display_time = kDefaultDisplayTime;
        windows_popup_info("输入息屏时间错误,改为默认：60");
    }
    show_screen_off_seconds();
}

void save_setting(const std::string& key, const std::string& value, const char* done, const char* failed)
{
    windows_popup_info(store().ConfigSetKey(key, value) ? done : failed);
}

void apply_screen_off_time()
{
    const uint32_t seconds = display_screen_off_for_panel(decimal_or(display_time, kDefaultDisplayTime));
    if (dwin_system_backlight_ctrl_set_switch(1) != RET_EOK ||
        dwin_system_backlight_ctrl_set_param(static_cast<int>(seconds), display_light_val) != RET_EOK) {
        windows_popup_info("调整息屏参数失败");
        return;
    }
    const std::string done = "设置息屏时间" + display_time + "秒 成功";
    const std::string failed = "设置息屏时间" + display_time + "秒 失败";
    save_setting(kestrim7_time, display_time, done.c_str(), failed.c_str());
}

void keep_backlight_on()
{
    if (dwin_system_backlight_ctrl_set_switch(0) != RET_EOK) {
        windows_popup_info("调整为常亮失败");
        return;
    }
    display_time = std::to_string(kDisplayTimeAlwaysOn);
    save_setting(kestrim7_time, display_time, "设置常亮成功", "设置常亮失败");
    show_limited(gbk_set_display_time, kAlwaysOnText);
}

// The working value moves only once the panel took the new level, so the
// field, the panel and the next step agree.
void step_brightness(int step)
{
    const int level = std::clamp(static_cast<int>(display_light_val) + step, kLightMin, kLightMax);
    if (dwin_system_set_backlight(static_cast<uint8_t>(level)) != RET_EOK) {
        windows_popup_info("调整亮度失败");
        return;
    }
    display_light_val = static_cast<uint8_t>(level);
    const std::string text = std::to_string(level);
    show_limited(gbk_set_display_light, text + " %");
    if (!store().ConfigSetKey(kestrim7_light, text)) windows_popup_info("设置亮度失败");
}

}  // namespace

void screen_settings_create_keys()
{
    for (page_type id : {PAGE_50_SET_TIME, PAGE_51_SET_B_IFACE, PAGE_53_SET_INFO, PAGE_54_SET_DISPLAY})
        key_set_cfg = dwin_button_create(page[id], kAddrSetKey, key_set_cfg_callback);
}

void screen_settings_create_widgets()
{
    // Addresses and sizes of the panel's project.
    dwin_page_t page50 = page[PAGE_50_SET_TIME];
    gbk_set_data = dwin_gbk_create(page50, 0x8200, kField16);
    gbk_set_time = dwin_gbk_create(page50, 0x8210, kField16);
    gbk_input_set_data = dwin_gbk_input_create(page50, kAddrDateInput, gbk_input_set_callback);
    gbk_input_set_time = dwin_gbk_input_create(page50, kAddrTimeInput, gbk_input_set_callback);

    screen_b_iface_create_widgets(gbk_input_set_callback);

    dwin_page_t page53 = page[PAGE_53_SET_INFO];
    gbk_set_about_fsu_module = dwin_gbk_create(page53, 0x8500, kField16);
    gbk_set_about_cpu = dwin_gbk_create(page53, 0x8510, kField16);
    gbk_set_about_ram = dwin_gbk_create(page53, 0x8520, kField16);
    gbk_set_about_rom = dwin_gbk_create(page53, 0x8530, kField16);
    gbk_set_about_run_time = dwin_gbk_create(page53, 0x8540, kField16);
    gbk_set_about_net_user = dwin_gbk_create(page53, 0x8550, kField16);
    gbk_set_about_eth_mac = dwin_gbk_create(page53, 0x8560, kField32);
    gbk_set_about_software_version = dwin_gbk_create(page53, 0x8580, kField32);
    gbk_set_about_kernel_version = dwin_gbk_create(page53, 0x85A0, kField32);
    gbk_set_about_filesystem_version = dwin_gbk_create(page53, 0x85C0, kField32);

    dwin_page_t page54 = page[PAGE_54_SET_DISPLAY];
    gbk_set_display_port = dwin_gbk_create(page54, 0x8600, kField32);
    gbk_set_display_baud = dwin_gbk_create(page54, 0x8620, kField16);
    gbk_set_display_time = dwin_gbk_create(page54, 0x8630, kField16);
    gbk_set_display_light = dwin_gbk_create(page54, 0x8640, kField16);
    num_input_display_port = dwin_num_input_create(page54, 0x8680, num_input_set_display_callback);
    num_input_display_baud = dwin_num_input_create(page54, 0x8681, num_input_set_display_callback);
    num_input_display_time = dwin_num_input_create(page54, 0x8683, num_input_set_display_callback);
}

void key_set_cfg_callback(uint32_t code)
{
    log().log(cc::DEBUG, "key_set_cfg_callback,val:%d", static_cast<int>(code));
    switch (code) {
    case BUTTON_SET_TIME_BACKUP:
    case BUTTON_SET_B_IFACE_BACKUP:
    case BUTTON_SET_ABOUT_PRODUCT_BACKUP:
    case BUTTON_SET_DISPLAY_BACKUP:
        dwin_run(PAGE_20_MENU_INFO);
        break;
    case BUTTON_SET_TIME_TIME:
    case BUTTON_SET_B_IFACE_TIME:
    case BUTTON_SET_ABOUT_TIME:
    case BUTTON_SET_DISPLAY_TIME:
        dwin_run(PAGE_50_SET_TIME);
        break;
    case BUTTON_SET_TIME_B_IFACE:
    case BUTTON_SET_B_IFACE_B_IFACE:
    case BUTTON_SET_ABOUT_B_IFACE:
    case BUTTON_SET_DISPLAY_B_IFACE:
        display_b_iface_info();
        dwin_run(PAGE_51_SET_B_IFACE);
        break;
    case BUTTON_SET_TIME_ABOUT_PRODUCT:
    case BUTTON_SET_B_IFACE_ABOUT_PRODUCT:
    case BUTTON_SET_ABOUT_PRODUCT:
    case BUTTON_SET_DISPLAY_PRODUCT:
        display_about_info();
        dwin_run(PAGE_53_SET_INFO);
        break;
    case BUTTON_SET_TIME_DISPLAY:
    case BUTTON_SET_B_IFACE_DISPLAY:
    case BUTTON_SET_ABOUT_DISPLAY:
    case BUTTON_SET_DISPLAY_DISPLAY:
        display_display_info();
        dwin_run(PAGE_54_SET_DISPLAY);
        break;
    case BUTTON_SET_B_IFACE_SETTING:
        b_iface_save();
        break;
    case BUTTON_SET_DISPLAY_SET_PORT:
        save_setting(kestrim7_port, display_port, "设置端口成功", "设置端口失败");
        break;
    case BUTTON_SET_DISPLAY_SET_BAUD:
        save_setting(kestrim7_baud, display_baud, "设置波特率成功", "设置波特率失败");
        break;
    case BUTTON_SET_DISPLAY_SET_LIGHT:
        apply_screen_off_time();
        break;
    case BUTTON_SET_DISPLAY_SET_ALL_DSP:
        keep_backlight_on();
        break;
    case BUTTON_SET_DISPLAY_LIGHT_SUB:
        step_brightness(-kLightStep);
        break;
    case BUTTON_SET_DISPLAY_LIGHT_ADD:
        step_brightness(kLightStep);
        break;
    default:
        break;
    }
}

void gbk_input_set_callback(uint32_t addr, uint8_t* text, uint8_t len)
{
    // The password typed on page 51 stays out of the console.
    if (addr == kAddrPasswordInput)
        log().log(cc::INFO, "gbk_input_set_callback len:%d from:0x%04X\r\n", len, static_cast<unsigned>(addr));
    else
        log().log(cc::INFO, "gbk_input_set_callback len:%d data:%s from:0x%04X\r\n", len,
                  reinterpret_cast<const char*>(text), static_cast<unsigned>(addr));
    switch ((addr >> 8) & 0xFF) {
    case kTimePageInputs:
        time_page_input(addr, std::string(reinterpret_cast<const char*>(text), len));
        break;
    case kBIfaceInputs:
        b_iface_input(addr, text, len);
        break;
    default:
        log().log(cc::WARNING, "input val ERROR...");
        break;
    }
}

void num_input_set_display_callback(uint32_t addr, uint32_t value)
{
    // The address goes out in decimal behind "0x", as the unit's log readers know it.
    log().log(cc::INFO, "num_input_set_display_callback tmp_reg:0x%04d val:%d", static_cast<int>(addr),
              static_cast<int>(value));
    switch (addr & 0xFF) {
    case kPortInput:
        port_input(value);
        break;
    case kBaudInput:
        baud_input(value);
        break;
    case kTimeInput:
        screen_off_input(value);
        break;
    default:
        log().log(cc::WARNING, "num_input_set_display_callback unknown tmp_reg:0x%04d val:%d", static_cast<int>(addr),
                  static_cast<int>(value));
        break;
    }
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
    const bool has_mac = util_get_mac_address(kMacInterface, mac) == 0;
    dwin_gbk_show_string(gbk_set_about_eth_mac, has_mac ? mac : kNotAvailable);

    const double cpu = util_get_cpu_usage(kCpuSampleMs, settings_sys);
    show_usage(gbk_set_about_cpu, "cpu_usage", cpu, percent_text(cpu));
    const double ram = util_get_ram_usage(settings_sys);
    show_usage(gbk_set_about_ram, "ram_usage", ram, percent_text(ram));
    const double rom = util_get_rom_usage_shell("/");
    show_usage(gbk_set_about_rom, "rom_usage", rom, rom_text(model, rom));
}

void display_display_info()
{
    display_port = load_or_default(kestrim7_port, kDefaultPort);
    display_baud = load_or_default(kestrim7_baud, kDefaultBaud);
    display_time = load_or_default(kestrim7_time, kDefaultDisplayTime);
    display_light = load_or_default(kestrim7_light, kDefaultDisplayLight);

    screen_show_text(gbk_set_display_port, display_port.c_str(), kField32);
    screen_show_text(gbk_set_display_baud, display_baud.c_str(), kField16);
    if (display_time == std::to_string(kDisplayTimeAlwaysOn))
        show_limited(gbk_set_display_time, kAlwaysOnText);
    else
        show_screen_off_seconds();
    show_limited(gbk_set_display_light, display_light + " %");
    // A stored level above what the panel takes counts as full brightness.
    display_light_val = static_cast<uint8_t>(
        std::min<uint32_t>(decimal_or(display_light, kDefaultDisplayLight), static_cast<uint32_t>(kLightMax)));
}
