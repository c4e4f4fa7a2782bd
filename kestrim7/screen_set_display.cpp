/*
 * Keeps page 54 and the panel's display settings in step. display_display_info fills the working
 * values from the configuration table and draws them. A typed number then changes only its working
 * value and field, until a page key stores the port or baud rate, or sends the screen-off time or
 * brightness to the panel and stores it once the panel has accepted. The working values are
 * shared, so a key acts on whatever was loaded or typed last; loading has to come first, or the
 * brightness steps and the screen-off command start from a level that was never read.
 */
#include "kestrim7/screen_set_display.h"

#include "kestrim7/Kestrim7.h"
#include "kestrim7/dgus_page.h"
#include "kestrim7/display_settings.h"
#include "kestrim7/log/cc_log.h"
#include "kestrim7/screen_common.h"
#include "kestrim7/sqlite/orvdevice_db.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

dwin_gbk_t gbk_set_display_port;
dwin_gbk_t gbk_set_display_baud;
dwin_gbk_t gbk_set_display_time;
dwin_gbk_t gbk_set_display_light;
dwin_num_input_t num_input_display_port;
dwin_num_input_t num_input_display_baud;
dwin_num_input_t num_input_display_time;

namespace {

// Matched against addr & 0xFF, so 0x8681 gives 0x81; they have to follow the addresses passed to
// dwin_num_input_create.
constexpr uint8_t kPortInput = 0x80;  // low bytes of the number inputs' addresses
constexpr uint8_t kBaudInput = 0x81;
constexpr uint8_t kTimeInput = 0x83;

// Registry sizes of the fields, in bytes.
constexpr uint16_t kField16 = 16;
constexpr uint16_t kField32 = 32;

// The same path port_input builds for number 1, which is the default its pop-up announces.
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

// The screens' section of the console, one temporary logger per line.
cc::Logger log()
{
    return cc::Logger("2025");
}

Sqlite_db& store()
{
    return SqliteDbHolder::Instance();
}

// The configuration value of `key`, or `fallback` written back when it is empty.
std::string load_or_default(const std::string& key, const char* fallback)
{
    // The write-back's result is ignored: the fallback is used even when it can't be stored, and a
    // value that is still empty is written again at the next load.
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
    // This second result is not checked, so `fallback` itself has to be a decimal number.
    display_parse_decimal(fallback, &value);
    return value;
}

// Only the low byte of `value` counts. Number 7 gives "/dev/quorixSP007", 200 is the highest
// accepted, and 201 selects the default path. The longest path needs 17 bytes with its terminator,
// which fits the buffer.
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

// Accepts exact entries of kBauds only: 9600 is kept, while 9601 becomes 115200 with a pop-up.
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

// Works on the low 16 bits. 7200 is kept; a larger number falls back to the default unless it
// equals the always-on marker, which passes whatever the limit.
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

// Turns the panel's backlight control on first, then sends the time together with the current
// brightness, since one command carries both. The || stops at the first refusal, and the return
// then leaves the table untouched.
void apply_screen_off_time()
{
    const uint32_t seconds = display_screen_off_for_panel(decimal_or(display_time, kDefaultDisplayTime));
    if (dwin_system_backlight_ctrl_set_switch(1) != RET_EOK ||
        dwin_system_backlight_ctrl_set_param(static_cast<int>(seconds), display_light_val) != RET_EOK) {
        windows_popup_info("调整息屏参数失败");
        return;
    }
    // Reports and stores the time as typed, not the value converted for the panel: 7200 stays
    // "7200" in the table, so a later load shows the user's own number.
    const std::string done = "设置息屏时间" + display_time + "秒 成功";
    const std::string failed = "设置息屏时间" + display_time + "秒 失败";
    save_setting(kestrim7_time, display_time, done.c_str(), failed.c_str());
}

// display_time takes the marker only after the panel has switched its control off, so a refusal
// leaves the earlier time in place for the other key. The field changes to the always-on text even
// if the save fails, because the panel is already in that mode.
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
    // The sum is formed as int so that it can pass either end before clamping: 98 + 5 stops at
    // 100, and a loaded level of 3 stepped down gives -2 and becomes 5.
    const int level = std::clamp(static_cast<int>(display_light_val) + step, kLightMin, kLightMax);
    if (dwin_system_set_backlight(static_cast<uint8_t>(level)) != RET_EOK) {
        windows_popup_info("调整亮度失败");
        return;
    }
    display_light_val = static_cast<uint8_t>(level);
    const std::string text = std::to_string(level);
    show_limited(gbk_set_display_light, text + " %");
    // A failed save undoes nothing: the panel and field keep the new level, but the next load goes
    // by what the table holds.
    if (!store().ConfigSetKey(kestrim7_light, text)) windows_popup_info("设置亮度失败");
}

}  // namespace

void screen_set_display_create_widgets()
{
    // Addresses and sizes of the panel's project.
    dwin_page_t page54 = page[PAGE_54_SET_DISPLAY];
    gbk_set_display_port = dwin_gbk_create(page54, 0x8600, kField32);
    gbk_set_display_baud = dwin_gbk_create(page54, 0x8620, kField16);
    gbk_set_display_time = dwin_gbk_create(page54, 0x8630, kField16);
    gbk_set_display_light = dwin_gbk_create(page54, 0x8640, kField16);
    num_input_display_port = dwin_num_input_create(page54, 0x8680, num_input_set_display_callback);
    num_input_display_baud = dwin_num_input_create(page54, 0x8681, num_input_set_display_callback);
    num_input_display_time = dwin_num_input_create(page54, 0x8683, num_input_set_display_callback);
}

// True means the code belongs to this page, not that the action succeeded; the helpers report
// failures themselves through pop-ups.
bool set_display_key(uint32_t code)
{
    switch (code) {
    case BUTTON_SET_DISPLAY_SET_PORT:
        save_setting(kestrim7_port, display_port, "设置端口成功", "设置端口失败");
        return true;
    case BUTTON_SET_DISPLAY_SET_BAUD:
        save_setting(kestrim7_baud, display_baud, "设置波特率成功", "设置波特率失败");
        return true;
    case BUTTON_SET_DISPLAY_SET_LIGHT:
        apply_screen_off_time();
        return true;
    case BUTTON_SET_DISPLAY_SET_ALL_DSP:
        keep_backlight_on();
        return true;
    case BUTTON_SET_DISPLAY_LIGHT_SUB:
        step_brightness(-kLightStep);
        return true;
    case BUTTON_SET_DISPLAY_LIGHT_ADD:
        step_brightness(kLightStep);
        return true;
    default:
        return false;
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

void display_display_info()
{
    display_port = load_or_default(kestrim7_port, kDefaultPort);
    display_baud = load_or_default(kestrim7_baud, kDefaultBaud);
    display_time = load_or_default(kestrim7_time, kDefaultDisplayTime);
    display_light = load_or_default(kestrim7_light, kDefaultDisplayLight);

    screen_show_text(gbk_set_display_port, display_port.c_str(), kField32);
    screen_show_text(gbk_set_display_baud, display_baud.c_str(), kField16);
    // Compared as text, so the marker is recognised only in the std::to_string form that
    // keep_backlight_on stores; a leading zero would make it show as seconds.
    if (display_time == std::to_string(kDisplayTimeAlwaysOn))
        show_limited(gbk_set_display_time, kAlwaysOnText);
    else
        show_screen_off_seconds();
    // The field shows the stored text unchanged, while the number below is capped before it is
    // narrowed: a stored 300 counts as 100, where casting first would wrap it to 44.
    show_limited(gbk_set_display_light, display_light + " %");
    // A stored level above what the panel takes counts as full brightness.
    display_light_val = static_cast<uint8_t>(
        std::min<uint32_t>(decimal_or(display_light, kDefaultDisplayLight), static_cast<uint32_t>(kLightMax)));
}
