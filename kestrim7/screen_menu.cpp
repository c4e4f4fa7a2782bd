#include "kestrim7/screen_menu.h"

#include "kestrim7/dgus_page.h"
#include "kestrim7/log/cc_log.h"
#include "kestrim7/screen_alert.h"
#include "kestrim7/screen_common.h"
#include "kestrim7/screen_data.h"
#include "kestrim7/screen_net.h"
#include "kestrim7/sqlite/orvdevice_db.h"
#include "utilities/utils_msg/utils_msg.h"

dwin_button_t key_menu_info = nullptr;

namespace {

// Posts a restart request to the process thread behind a pop-up saying so;
// the unit goes down without showing a result.
void post_restart(uint8_t type, const char* popup, const char* logged)
{
    msg_process_data request{};
    request.type = type;
    windows_popup_info(popup);
    msg_queue.send_message(&request, sizeof request);
    cc::Logger("2025").log(cc::INFO, "%s", logged);
}

}  // namespace

void screen_menu_create_keys()
{
    key_menu_info = dwin_button_create(page[PAGE_20_MENU_INFO], 0x64FF, key_menu_info_callback);
}

void key_menu_info_callback(uint32_t code)
{
    cc::Logger("2025").log(cc::DEBUG, "key_set_system_callback,val:%d", code);
    switch (code) {
    case BUTTON_MENU_DATA:
        // The page number stays where the last visit left it.
        device_all_page = screen_page_count(SqliteDbHolder::Instance().DeviceGetAllNum());
        display_device_list(static_cast<uint8_t>(device_now_page), static_cast<uint16_t>(device_all_page));
        dwin_run(PAGE_70_DATA_LIST);
        break;
    case BUTTON_MENU_ALERT:
        // Paging and the detail keep this count until the list is entered again.
        alert_num_cnt = SqliteDbHolder::Instance().AlertGetAllNum();
        alert_all_page = screen_page_count(alert_num_cnt);
        display_alert_list(alert_now_page, alert_all_page);
        dwin_run(PAGE_90_ALERT_LIST);
        break;
    case BUTTON_MENU_NET:
        display_net_info();
        dwin_run(PAGE_30_NET_ETH);
        break;
    case BUTTON_MENU_SET:
        dwin_run(PAGE_50_SET_TIME);
        break;
    case BUTTON_MENU_SOFTWARE_REBOOT:
        post_restart(kRequestSoftwareRestart, "正在软重启系统...", "now system software is reboot");
        break;
    case BUTTON_MENU_HANDWARE_REBOOT:
        post_restart(kRequestHardwareReboot, "正在硬重启系统...", "now system hardware is reboot");
        break;
    default:
        break;
    }
}
