#pragma once
// Network settings pages: Ethernet (30), Wi-Fi (31), LTE (32) and VPN (33),
// one button address for all four. Only the Ethernet page acts: it shows
// eth0's live address, mask, gateway and alias, lets the technician edit the
// pending static settings (net_pending.h), and posts the slow requests (eth0
// off, DHCP, static) to the process thread; their results come back through
// the result handling of the screen core, which redraws page 30. Display
// thread only, except for the pending settings, which are written here under
// their lock.
#include "kestrim7/Kestrim7Settings.h"
#include "utilities/utils_dwin/dwin.h"

#include <cstdint>

// The button of pages 30 to 33 at 0x6EFF (the handle keeps page 33's).
extern dwin_button_t key_net_cfg;

// Page 30: eth0 on, DHCP and static mode icons (1 = set).
extern dwin_icon_t icon_net_eth_state;
extern dwin_icon_t icon_net_eth_dhcp;
extern dwin_icon_t icon_net_eth_static;
// Page 30: the live values, the pending values and their inputs.
extern dwin_gbk_t gbk_net_eth_ip;
extern dwin_gbk_t gbk_net_eth_ip_mask;
extern dwin_gbk_t gbk_net_eth_ip_gw;
extern dwin_gbk_t gbk_net_eth_ip_aux;
extern dwin_gbk_t gbk_net_eth_set_ip;
extern dwin_gbk_t gbk_net_eth_set_ip_mask;
extern dwin_gbk_t gbk_net_eth_set_ip_gw;
extern dwin_gbk_t gbk_net_eth_set_ip_aux;
extern dwin_gbk_input_t gbk_input_net_eth_ip;
extern dwin_gbk_input_t gbk_input_net_eth_mask;
extern dwin_gbk_input_t gbk_input_net_eth_gw;
extern dwin_gbk_input_t gbk_input_net_eth_aux;

// Page 31. Registered for the panel's project; only the four echo fields of
// the inputs are ever written.
extern dwin_icon_t icon_net_wifi_state;
extern dwin_icon_t icon_net_wifi_client;
extern dwin_icon_t icon_net_wifi_ap;
extern dwin_num_t gbk_net_wifi_signal;  // a number field, whatever the prefix says
extern dwin_gbk_t gbk_net_wifi_mac;
extern dwin_gbk_t num_net_wifi_ip;  // a text field, whatever the prefix says
extern dwin_gbk_t gbk_net_wifi_state;
extern dwin_gbk_t gbk_net_wifi_client_ssid;
extern dwin_gbk_t gbk_net_wifi_client_password;  // one "*" per typed byte, never the text
extern dwin_gbk_t gbk_net_wifi_ap_ssid;
extern dwin_gbk_t gbk_net_wifi_ap_password;  // one "*" per typed byte, never the text
extern dwin_gbk_input_t gbk_input_net_wifi_client_ssid;
extern dwin_gbk_input_t gbk_input_net_wifi_client_password;
extern dwin_gbk_input_t gbk_input_net_wifi_ap_ssid;
extern dwin_gbk_input_t gbk_input_net_wifi_ap_password;

// Page 32, registered and never written.
extern dwin_icon_t icon_net_lte_state;
extern dwin_num_t num_net_lte_creg;
extern dwin_num_t num_net_lte_csq;
extern dwin_gbk_t gbk_net_lte_imei;
extern dwin_gbk_t gbk_net_lte_iccid;
extern dwin_gbk_t gbk_net_lte_state;

// Creates key_net_cfg on pages 30, 31, 32 and 33, in that order.
void screen_net_create_keys();
// Creates page 30's widgets, sets the Ethernet mode icons from the
// interfaces file of settings.eth (the unit's
// "/etc/network/interfaces.d/eth0"), then creates the widgets of pages 31
// and 32. The page reads eth0 through settings.eth from then on.
void screen_net_create_widgets(const Kestrim7Settings& settings);

// Reads eth0's live settings and draws page 30: the live fields, the pending
// fields and the inputs; the pending static settings become the live values
// (an unreadable value shows and becomes empty). Called by the menu, by the
// Ethernet tab keys and after every Ethernet result.
void display_net_info();

// Sets the Ethernet mode icons for the result of a request: `key_reg` is
// its result register (0x6E05 off, 0x6E06 DHCP, 0x6E07 static; others
// change nothing), `succeeded` its outcome.
void display_net_eth_icons(uint16_t key_reg, bool succeeded);

// Keys of pages 30 to 33 (button_net in dgus_page.h).
void key_net_cfg_callback(uint32_t code);

// Text inputs of pages 30 and 31: `text` is the typed GBK text, `len` bytes.
void gbk_input_net_callback(uint32_t addr, uint8_t* text, uint8_t len);
