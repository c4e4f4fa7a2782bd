/*
 * Creates the widgets that belong to no single page and turns the two internal frames into what
 * the panel shows. Bring-up creates the shared widgets first, then each screen's own. From then on
 * the dispatcher calls the interface callbacks on the display thread, which is also the thread
 * that touches the flag and the counters. A tick refreshes the status strip and, at slower
 * rhythms, the page being shown, while a process result ends in the pop-up. Both callbacks copy
 * their frame into a zeroed record first, so a short frame reads as zeros.
 */
#include "kestrim7/dgus_module.h"

#include "kestrim7/dgus_page.h"
#include "kestrim7/display_settings.h"
#include "kestrim7/log/cc_log.h"
#include "kestrim7/screen_alert.h"
#include "kestrim7/screen_common.h"
#include "kestrim7/screen_data.h"
#include "kestrim7/screen_menu.h"
#include "kestrim7/screen_net.h"
#include "kestrim7/screen_set.h"
#include "kestrim7/sqlite/orvdevice_db.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>

// Null until create_global_widgets fills them, so dgus_module_init has to run before the first
// frame is dispatched.
dwin_interface_t iface_dgus = nullptr;
dwin_interface_t iface_proc = nullptr;
dwin_icon_t icon_global_wifi_signal = nullptr;
dwin_icon_t icon_global_lte_signal = nullptr;
dwin_icon_t icon_global_eth_state = nullptr;
dwin_icon_t icon_global_usb_state = nullptr;
dwin_gbk_t gbk_global_datatime = nullptr;
dwin_icon_t icon_info_window = nullptr;
dwin_icon_t icon_info_ok_left = nullptr;
dwin_icon_t icon_info_ok_midd = nullptr;
dwin_icon_t icon_info_ret_right = nullptr;
dwin_gbk_t gbk_info_display = nullptr;
dwin_button_t key_info_prompt = nullptr;

// Cleared by the first tick and not set again here: after a panel restart the bring-up calls
// dgus_hardware_init directly.
bool dgus_hardware_init_flag = true;
// Both counters advance on every tick, whatever page is shown, so a page just opened may get its
// first periodic redraw sooner than a full period.
uint32_t flash_time_signal_cnt = 0;
uint32_t flash_time_about_info_cnt = 0;

namespace {

// Where an internal frame keeps its payload length (in words) and its payload.
constexpr uint8_t kFrameWordsAt = 6;
constexpr uint8_t kFramePayloadAt = 9;

// What the pop-up says about each Ethernet result register.
struct EthResultText {
    uint16_t reg;
    const char* success;
    const char* failure;
};
// Searched by register in interface_proc_callback; a result whose register has no row here shows
// nothing.
constexpr EthResultText kEthResults[] = {
    {kResultEthClose, "关闭 ETH0 网卡成功!", "关闭 ETH0 网卡失败!"},
    {kResultEthDhcp, "开启 ETH0 DHCP 成功!", "开启 ETH0 DHCP 失败!"},
    {kResultEthStatic, "设置 ETH0 静态 IP 成功!", "设置 ETH0 静态 IP 失败!"},
};

// The panel's brightness is a percentage.
constexpr uint32_t kMaxBrightness = 100;

// Copies the payload of the internal frame `data` (`len` bytes) into
// `record`, at most `size` bytes and never past the frame's end; the rest of
// the record stays zero.
void frame_payload(const uint8_t* data, uint8_t len, void* record, size_t size)
{
    // Zeroed before the length check, so a frame without payload gives an empty record, not stack
    // contents.
    std::memset(record, 0, size);
    if (data == nullptr || len <= kFramePayloadAt) return;
    size_t bytes = static_cast<size_t>(data[kFrameWordsAt]) * 2;
    // The smallest of three limits wins: a frame of 29 bytes that announces 20 words claims 40
    // bytes but holds only 29 - 9 = 20, so at most 20 are copied.
    bytes = std::min({bytes, size, static_cast<size_t>(len - kFramePayloadAt)});
    std::memcpy(record, data + kFramePayloadAt, bytes);
}

// Reads a display setting: the stored text, or `fallback` when it is empty
// (with the error line the unit has always printed) or not a decimal number.
uint32_t stored_display_value(const std::string& key, const char* name, const char* fallback, std::string* text)
{
    const cc::Logger log("2025");
    *text = SqliteDbHolder::Instance().ConfigGetKey(key);
    if (text->empty()) {
        log.log(cc::ERROR, "%s is empty", name);
        *text = fallback;
    }
    // Logged before parsing, so a stored text that is not a number appears in the log as it was
    // stored.
    log.log(cc::INFO, "Start --- >%s:%s", name, text->c_str());
    uint32_t value = 0;
    if (!display_parse_decimal(*text, &value)) {
        log.log(cc::ERROR, "%s is not a decimal number, using %s", name, fallback);
        *text = fallback;
        // This result is not checked, so the fallback itself must be a decimal number.
        display_parse_decimal(*text, &value);
    }
    return value;
}

void create_global_widgets()
{
    // The tick and process threads send to these same two addresses; the match is what brings
    // their frames to these callbacks.
    iface_dgus = dwin_interface_create(DWIN_ALL_PAGE, kIfaceTickAddr, interface_dgus_callback);
    iface_proc = dwin_interface_create(DWIN_ALL_PAGE, kIfaceProcAddr, interface_proc_callback);
    icon_global_wifi_signal = dwin_icon_create(DWIN_ALL_PAGE, 0x5000, 0);
    icon_global_lte_signal = dwin_icon_create(DWIN_ALL_PAGE, 0x5001, 0);
    icon_global_eth_state = dwin_icon_create(DWIN_ALL_PAGE, 0x5002, 0);
    icon_global_usb_state = dwin_icon_create(DWIN_ALL_PAGE, 0x5003, 0);
    gbk_global_datatime = dwin_gbk_create(DWIN_ALL_PAGE, 0x5010, 20);
    gbk_info_display = dwin_gbk_create(DWIN_ALL_PAGE, 0x57A0, 32);
    icon_info_window = dwin_icon_create(DWIN_ALL_PAGE, 0x5700, 1);
    icon_info_ok_left = dwin_icon_create(DWIN_ALL_PAGE, 0x5701, 0);
    icon_info_ok_midd = dwin_icon_create(DWIN_ALL_PAGE, 0x5702, 1);
    icon_info_ret_right = dwin_icon_create(DWIN_ALL_PAGE, 0x5703, 0);
    key_info_prompt = dwin_button_create(DWIN_ALL_PAGE, 0x57FF, key_info_prompt_callback);
}

}  // namespace

void dgus_module_init(const Kestrim7Settings& settings)
{
    create_global_widgets();
    // A window left open before a restart would otherwise cover the menu.
    windows_popup_info_close();

    screen_menu_create_keys();
    screen_net_create_keys();
    screen_settings_create_keys();
    screen_data_create_keys();
    screen_alert_create_keys();

    // The settings pages read the clock, files and commands the controller was given.
    settings_sys = settings.sys;
    screen_net_create_widgets(settings);
    screen_settings_create_widgets();
    screen_data_create_widgets();
    screen_alert_create_widgets();
}

void dgus_module_restore()
{
    // Nothing is created again: the widgets still exist on this side. Closing comes last, so a
    // pop-up that was open when the panel restarted does not come back.
    dwin_icon_rewrite_all();
    windows_popup_info_close();
}

void dgus_hardware_init()
{
    // Both values are read before the branch, so display_time and display_light hold their texts
    // even when the backlight stays on.
    const uint32_t seconds = stored_display_value(kestrim7_time, "display_time", kDefaultDisplayTime, &display_time);
    const uint32_t light = stored_display_value(kestrim7_light, "display_light", kDefaultDisplayLight, &display_light);
    // Must be tested before the conversion below, which would cut 65535 down to 655 s like any
    // other long time.
    if (seconds == kDisplayTimeAlwaysOn) {
        dwin_system_backlight_ctrl_set_switch(0);
        return;
    }
    dwin_system_backlight_ctrl_set_switch(1);
    // A stored time of 700 and brightness of 150 go out as 655 s and 100.
    dwin_system_backlight_ctrl_set_param(static_cast<int>(display_screen_off_for_panel(seconds)),
                                         static_cast<int>(std::min(light, kMaxBrightness)));
}

void interface_dgus_callback(uint8_t* data, uint8_t len)
{
    if (dgus_hardware_init_flag) {
        dgus_hardware_init();
        dgus_hardware_init_flag = false;
        cc::Logger("2025").log(cc::INFO, "Into interface_dgus_callback . dgus_hardware_init_flag:%d",
                               dgus_hardware_init_flag);
    }
    interface_gdus status;
    frame_payload(data, len, &status, sizeof status);
    // A record cut short by its frame still shows a terminated clock text.
    status.data_time[sizeof status.data_time - 1] = '\0';

    // tick_status fills in only the USB flag and the clock text, so the other three indexes arrive
    // as 0.
    dwin_icon_set_index(icon_global_eth_state, status.icon_eth);
    dwin_icon_set_index(icon_global_wifi_signal, status.icon_wifi);
    dwin_icon_set_index(icon_global_lte_signal, status.icon_lte);
    dwin_icon_set_index(icon_global_usb_state, status.icon_usb);
    dwin_gbk_show_string(gbk_global_datatime, status.data_time);

    // Counts 1 to 4 pass and the fifth tick redraws and starts over, which is about every five
    // seconds at one tick a second.
    if (++flash_time_signal_cnt > 4) {
        flash_time_signal_cnt = 0;
        cc::Logger("2025").log(cc::DEBUG, "Into interface_dgus_callback . flash_time_signal_cnt:%d,dwin_page_id:%d",
                               flash_time_signal_cnt, dwin_page_id);
        if (dwin_page_id == PAGE_70_DATA_LIST) {
            // An id of 0 stands for no choice yet; if the lookup gives 0 again, it is repeated at
            // the next redraw.
            if (device_chose_device_id == 0) device_chose_device_id = display_device_chose(1);
            display_signal_data(device_chose_device_id);
        }
    }
    // Same scheme with a limit of 9: every tenth tick.
    if (++flash_time_about_info_cnt > 9) {
        flash_time_about_info_cnt = 0;
        if (dwin_page_id == PAGE_53_SET_INFO) display_about_info();
    }

    if (dwin_page_id == PAGE_50_SET_TIME) {
        char date[11] = {};
        char time[9] = {};
        // The widths leave room for the terminators: 10 + 1 and 8 + 1 bytes. "2025-01-02 03:04:05"
        // splits into its date and time; a text with only one field gives 1 and leaves the page as
        // it was.
        if (std::sscanf(status.data_time, "%10s %8s", date, time) == 2) {
            dwin_gbk_show_string(gbk_set_time, time);
            dwin_gbk_show_string(gbk_set_data, date);
        }
    }
}

void interface_proc_callback(uint8_t* data, uint8_t len)
{
    interface_proc result;
    frame_payload(data, len, &result, sizeof result);
    // The process thread answers every request, restarts and unknown types included; those leave
    // is_key at 0 and show nothing.
    if (result.is_key == 0) return;
    const EthResultText* text = std::find_if(std::begin(kEthResults), std::end(kEthResults),
                                             [&](const EthResultText& r) { return r.reg == result.key_reg; });
    if (text == std::end(kEthResults)) return;
    // When process_eth_close returns true, key_val is 1 under kResultEthClose and the first row's
    // success text is shown; a value other than 1 counts as failure.
    const bool succeeded = result.key_val == 1;
    display_net_eth_icons(result.key_reg, succeeded);
    windows_popup_info(succeeded ? text->success : text->failure);
    display_net_info();
}

void key_info_prompt_callback(uint32_t code)
{
    if (code != 1) return;
    cc::Logger("2025").log(cc::DEBUG, "....... CLOSE prompt info ......:%d", code);
    windows_popup_info_close();
}
