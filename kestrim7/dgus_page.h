#pragma once
// The panel's vocabulary shared with the touch screen's own project: page ids,
// the key codes each page's button reports, and the two records the tick and
// process threads hand to the display thread inside internal frames.
#include "utilities/utils_dwin/basic/dwin_capture.h"

#include <cstddef>
#include <cstdint>

enum page_type {
    PAGE_00_START = 0,
    PAGE_07_INFO_PROMPT = 7,
    PAGE_20_MENU_INFO = 20,
    PAGE_30_NET_ETH = 30,
    PAGE_31_NET_WIFI = 31,
    PAGE_32_NET_LTE = 32,
    PAGE_33_NET_VPN = 33,
    PAGE_50_SET_TIME = 50,
    PAGE_51_SET_B_IFACE = 51,
    PAGE_53_SET_INFO = 53,
    PAGE_54_SET_DISPLAY = 54,
    PAGE_70_DATA_LIST = 70,
    PAGE_90_ALERT_LIST = 90,
    PAGE_95_ALERT_INFO = 95,
    PAGE_FF_MAX = 96,
};

// Keys of the menu page, reported by key_menu_info.
enum button_menu {
    BUTTON_MENU_NULL = 0,
    BUTTON_MENU_DATA = 1,
    BUTTON_MENU_ALERT = 2,
    BUTTON_MENU_NET = 3,
    BUTTON_MENU_SET = 4,
    BUTTON_MENU_SOFTWARE_REBOOT = 5,
    BUTTON_MENU_HANDWARE_REBOOT = 6,
};

// Keys of the device list page, reported by key_data_show.
enum button_data {
    BUTTON_DATA_BACKUP = 0,
    BUTTON_DATA_DEV_LAST_PAGE = 1,
    BUTTON_DATA_DEV_NEXT_PAGE = 2,
    BUTTON_DATA_DATA_LAST_PAGE = 3,
    BUTTON_DATA_DATA_NEXT_PAGE = 4,
    BUTTON_DATA_LINE_1 = 16,
    BUTTON_DATA_LINE_2,
    BUTTON_DATA_LINE_3,
    BUTTON_DATA_LINE_4,
    BUTTON_DATA_LINE_5,
    BUTTON_DATA_LINE_6,
    BUTTON_DATA_LINE_7,
    BUTTON_DATA_LINE_8,
    BUTTON_DATA_LINE_9,
    BUTTON_DATA_MAX,
};

// Keys of the settings group, reported by key_set_cfg on pages 50, 51, 53 and
// 54. Each page owns a block of 16 codes (from 0, 16, 48, 64); the tab keys
// keep their offset in every block: 0 menu, 1 date and time, 2 northbound,
// 4 system information, 5 display settings.
enum button_set {
    BUTTON_SET_TIME_BACKUP = 0,
    BUTTON_SET_TIME_TIME = 1,
    BUTTON_SET_TIME_B_IFACE = 2,
    BUTTON_SET_TIME_ABOUT_PRODUCT = 4,
    BUTTON_SET_TIME_DISPLAY = 5,
    BUTTON_SET_B_IFACE_BACKUP = 16,
    BUTTON_SET_B_IFACE_TIME = 17,
    BUTTON_SET_B_IFACE_B_IFACE = 18,
    BUTTON_SET_B_IFACE_ABOUT_PRODUCT = 20,
    BUTTON_SET_B_IFACE_DISPLAY = 21,
    BUTTON_SET_B_IFACE_SETTING = 22,
    BUTTON_SET_ABOUT_PRODUCT_BACKUP = 48,
    BUTTON_SET_ABOUT_TIME = 49,
    BUTTON_SET_ABOUT_B_IFACE = 50,
    BUTTON_SET_ABOUT_PRODUCT = 52,
    BUTTON_SET_ABOUT_DISPLAY = 53,
    BUTTON_SET_DISPLAY_BACKUP = 64,
    BUTTON_SET_DISPLAY_TIME = 65,
    BUTTON_SET_DISPLAY_B_IFACE = 66,
    BUTTON_SET_DISPLAY_PRODUCT = 68,
    BUTTON_SET_DISPLAY_DISPLAY = 69,
    BUTTON_SET_DISPLAY_SET_PORT = 70,
    BUTTON_SET_DISPLAY_SET_BAUD = 71,
    BUTTON_SET_DISPLAY_SET_LIGHT = 72,
    BUTTON_SET_DISPLAY_SET_ALL_DSP = 73,
    BUTTON_SET_DISPLAY_LIGHT_SUB = 74,
    BUTTON_SET_DISPLAY_LIGHT_ADD = 75,
    BUTTON_SET_MAX = 76,
};

// Keys of the alarm list (page 90) and alarm detail (page 95), reported by key_alert_show.
enum button_alert {
    BUTTON_ALERT_BACKUP = 0,
    BUTTON_ALERT_LAST_PAGE = 1,
    BUTTON_ALERT_NEXT_PAGE = 2,
    BUTTON_ALERT_CLEAN = 3,
    BUTTON_ALERT_LINE_1 = 16,
    BUTTON_ALERT_LINE_2,
    BUTTON_ALERT_LINE_3,
    BUTTON_ALERT_LINE_4,
    BUTTON_ALERT_LINE_5,
    BUTTON_ALERT_LINE_6,
    BUTTON_ALERT_LINE_7,
    BUTTON_ALERT_LINE_8,
    BUTTON_ALERT_LINE_9,
    BUTTON_ALERT_INFO_BACKUP = 80,
    BUTTON_ALERT_MAX = 81,
};

// Keys of the network pages 30 (Ethernet), 31 (Wi-Fi), 32 (LTE) and 33 (VPN),
// reported by key_net_cfg. Each page owns a block of 16 codes; the first five
// of every block are the same keys (back and the four tabs).
enum button_net {
    BUTTON_NET_ETH_BACKUP = 0,
    BUTTON_NET_ETH_ETH = 1,
    BUTTON_NET_ETH_WIFI = 2,
    BUTTON_NET_ETH_LTE = 3,
    BUTTON_NET_ETH_VPN = 4,
    BUTTON_NET_ETH_CLOSE = 5,
    BUTTON_NET_ETH_SET_DHCP = 6,
    BUTTON_NET_ETH_SET_STATE = 7,
    BUTTON_NET_WIFI_BACKUP = 16,
    BUTTON_NET_WIFI_ETH = 17,
    BUTTON_NET_WIFI_WIFI = 18,
    BUTTON_NET_WIFI_LTE = 19,
    BUTTON_NET_WIFI_VPN = 20,
    BUTTON_NET_WIFI_CLOSE = 21,
    BUTTON_NET_WIFI_SET_CLIENT = 22,
    BUTTON_NET_WIFI_SET_AP = 23,
    BUTTON_NET_LTE_BACKUP = 32,
    BUTTON_NET_LTE_ETH = 33,
    BUTTON_NET_LTE_WIFI = 34,
    BUTTON_NET_LTE_LTE = 35,
    BUTTON_NET_LTE_VPN = 36,
    BUTTON_NET_LTE_CONNECT = 37,
    BUTTON_NET_LTE_DISCONNECT = 38,
    BUTTON_NET_VPN_BACKUP = 48,
    BUTTON_NET_VPN_ETH = 49,
    BUTTON_NET_VPN_WIFI = 50,
    BUTTON_NET_VPN_LTE = 51,
    BUTTON_NET_VPN_VPN = 52,
    BUTTON_NET_VPN_DICCONNECT = 53,
    BUTTON_NET_VPN_CONNECT = 54,
    BUTTON_NET_MAX = 55,
};

// The password entries: the Wi-Fi client's and access point's on page 31 and
// the northbound one on page 51. The screens create them at these addresses,
// and whatever records or shows the line masks their content
// (kSecretEntries). Each entry takes 32 bytes, 16 words, in the panel's
// project: the next widget follows 16 words on (the LTE state icon at 0x7000,
// the northbound server address at 0x83E0).
constexpr uint16_t kAddrWifiClientPasswordInput = 0x6FC0;
constexpr uint16_t kAddrWifiApPasswordInput = 0x6FF0;
constexpr uint16_t kAddrBIfacePasswordInput = 0x83D0;
inline constexpr dwin_secret_t kSecretEntries[] = {
    {kAddrWifiClientPasswordInput, 16},
    {kAddrWifiApPasswordInput, 16},
    {kAddrBIfacePasswordInput, 16},
};

// Request from a screen to the process thread; posters zero it, fill it and
// always post all 65 bytes.
struct msg_process_data {
    uint8_t type;       // request code: 1 eth off, 2 DHCP, 3 static, 4 software restart, 5 reboot
    char eth_ip[16];    // code 3 only: zero-terminated texts
    char eth_mask[16];
    char eth_gw[16];
    char eth_aux[16];
};
typedef msg_process_data* msg_process_data_t;

// Request codes of msg_process_data::type.
constexpr uint8_t kRequestEthClose = 1;
constexpr uint8_t kRequestEthDhcp = 2;
constexpr uint8_t kRequestEthStatic = 3;
constexpr uint8_t kRequestSoftwareRestart = 4;
constexpr uint8_t kRequestHardwareReboot = 5;
// Result registers (interface_proc::key_reg) of the three Ethernet requests.
constexpr uint16_t kResultEthClose = 0x6E05;
constexpr uint16_t kResultEthDhcp = 0x6E06;
constexpr uint16_t kResultEthStatic = 0x6E07;

// Result of one request, injected to the interface widget at 0x2001. Copied
// byte for byte into the frame and back, so its layout is the unit's ABI.
struct interface_proc {
    uint16_t is_key;   // 1 for the Ethernet requests, else 0
    uint16_t key_reg;  // result register of the request, else 0
    uint16_t key_val;  // 1 when the action succeeded
    uint8_t wifi_state;
    uint8_t wifi_rssi;
    uint8_t cat1_state;
    uint8_t cat1_csq;
    int16_t cat1_creg;
    char eth_ip[16];
    char eth_mask[16];
    char eth_gw[16];
    char wifi_mac[16];
    char wifi_ip[16];
    char cat1_imei[16];
    char cat1_iccid[32];
};

// Status sent once a second by the tick thread to the interface widget at 0x2000.
struct interface_gdus {
    uint8_t wifi_state;
    uint8_t wifi_rssi;
    uint8_t cat1_state;
    uint8_t cat1_csq;
    int16_t cat1_creg;
    char wifi_mac[16];
    char wifi_ip[16];
    char cat1_imei[16];
    char cat1_iccid[32];
    uint16_t icon_wifi;
    uint16_t icon_lte;
    uint16_t icon_eth;
    uint16_t icon_usb;   // 1 while a USB disk is mounted
    char data_time[21];  // local time "%Y-%m-%d %H:%M:%S"
};

// The panel's project and the threads agree on these sizes on every target.
static_assert(sizeof(msg_process_data) == 65, "request record is 65 bytes");
static_assert(sizeof(interface_proc) == 140, "process result record is 140 bytes");
static_assert(sizeof(interface_gdus) == 116, "tick record is 116 bytes");
static_assert(offsetof(interface_gdus, icon_wifi) == 86 && offsetof(interface_gdus, data_time) == 94,
              "tick record layout");
static_assert(offsetof(interface_proc, cat1_creg) == 10 && offsetof(interface_proc, eth_ip) == 12,
              "process result layout");

// Internal frame addresses and registers (the frame has the shape of a panel read reply).
constexpr uint16_t kIfaceTickAddr = 0x2000;
constexpr uint16_t kIfaceTickReg = 0;
constexpr uint16_t kIfaceProcAddr = 0x2001;
constexpr uint16_t kIfaceProcReg = 1;
