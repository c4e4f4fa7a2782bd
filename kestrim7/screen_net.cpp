#include "kestrim7/screen_net.h"

#include "kestrim7/dgus_page.h"
#include "kestrim7/driver/net_eth_manage.h"
#include "kestrim7/log/cc_log.h"
#include "kestrim7/net_pending.h"
#include "kestrim7/screen_common.h"
#include "utilities/utils_msg/utils_msg.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

dwin_button_t key_net_cfg;

dwin_icon_t icon_net_eth_state;
dwin_icon_t icon_net_eth_dhcp;
dwin_icon_t icon_net_eth_static;
dwin_gbk_t gbk_net_eth_ip;
dwin_gbk_t gbk_net_eth_ip_mask;
dwin_gbk_t gbk_net_eth_ip_gw;
dwin_gbk_t gbk_net_eth_ip_aux;
dwin_gbk_t gbk_net_eth_set_ip;
dwin_gbk_t gbk_net_eth_set_ip_mask;
dwin_gbk_t gbk_net_eth_set_ip_gw;
dwin_gbk_t gbk_net_eth_set_ip_aux;
dwin_gbk_input_t gbk_input_net_eth_ip;
dwin_gbk_input_t gbk_input_net_eth_mask;
dwin_gbk_input_t gbk_input_net_eth_gw;
dwin_gbk_input_t gbk_input_net_eth_aux;

dwin_icon_t icon_net_wifi_state;
dwin_icon_t icon_net_wifi_client;
dwin_icon_t icon_net_wifi_ap;
dwin_num_t gbk_net_wifi_signal;
dwin_gbk_t gbk_net_wifi_mac;
dwin_gbk_t num_net_wifi_ip;
dwin_gbk_t gbk_net_wifi_state;
dwin_gbk_t gbk_net_wifi_client_ssid;
dwin_gbk_t gbk_net_wifi_client_password;
dwin_gbk_t gbk_net_wifi_ap_ssid;
dwin_gbk_t gbk_net_wifi_ap_password;
dwin_gbk_input_t gbk_input_net_wifi_client_ssid;
dwin_gbk_input_t gbk_input_net_wifi_client_password;
dwin_gbk_input_t gbk_input_net_wifi_ap_ssid;
dwin_gbk_input_t gbk_input_net_wifi_ap_password;

dwin_icon_t icon_net_lte_state;
dwin_num_t num_net_lte_creg;
dwin_num_t num_net_lte_csq;
dwin_gbk_t gbk_net_lte_imei;
dwin_gbk_t gbk_net_lte_iccid;
dwin_gbk_t gbk_net_lte_state;

namespace {

// Addresses of the inputs the callback tells apart: the page's high byte,
// then the input's low byte.
constexpr uint8_t kEthInputs = 0x6E;
constexpr uint8_t kWifiInputs = 0x6F;
constexpr uint8_t kEthIp = 0x90;
constexpr uint8_t kEthMask = 0xA0;
constexpr uint8_t kEthGw = 0xB0;
constexpr uint8_t kEthAux = 0xC0;
constexpr uint8_t kWifiClientSsid = 0xA0;
constexpr uint8_t kWifiClientPassword = 0xC0;
constexpr uint8_t kWifiApSsid = 0xE0;
constexpr uint8_t kWifiApPassword = 0xF0;

// Field sizes in bytes (the registry's), the most an echo may fill.
constexpr size_t kClientField = 32;
constexpr size_t kApField = 16;

// Every key block of a page is 16 codes; its first five are back and the tabs.
constexpr uint32_t kKeyBlock = 16;
constexpr uint32_t kNetPages = 4;

// The controller's Ethernet manager, the one its process thread changes eth0
// with, and the interface whose mode the page shows; given at widget creation.
const EthManage* net_eth = &eth_client;
std::string net_eth_interface = "eth0";

bool is_wifi_password(uint32_t addr)
{
    return addr == (kWifiInputs << 8 | kWifiClientPassword) || addr == (kWifiInputs << 8 | kWifiApPassword);
}

// The pending value the input at `low` edits, and the field that echoes it;
// null for an address of page 30 that is no input.
char* pending_for(uint8_t low, dwin_gbk_t* echo)
{
    switch (low) {
    case kEthIp: *echo = gbk_net_eth_set_ip; return tmp_ip;
    case kEthMask: *echo = gbk_net_eth_set_ip_mask; return tmp_mask;
    case kEthGw: *echo = gbk_net_eth_set_ip_gw; return tmp_gw;
    case kEthAux: *echo = gbk_net_eth_set_ip_aux; return tmp_ip1;
    default: return nullptr;
    }
}

// The longest head of the GBK `text` that fits `field` bytes without
// splitting a two-byte character (lead bytes are 0x81 and above), so a long
// entry cannot spill into the next field's variables.
std::string gbk_head(const uint8_t* text, size_t len, size_t field)
{
    size_t end = 0;
    while (end < len) {
        const size_t step = text[end] >= 0x81 ? 2 : 1;
        if (end + step > field || end + step > len) break;
        end += step;
    }
    return std::string(reinterpret_cast<const char*>(text), end);
}

void echo_wifi(uint8_t low, const uint8_t* text, size_t len)
{
    switch (low) {
    case kWifiClientSsid:
        dwin_gbk_show_string(gbk_net_wifi_client_ssid, gbk_head(text, len, kClientField).c_str());
        break;
    case kWifiClientPassword:
        dwin_gbk_show_string(gbk_net_wifi_client_password, std::string(std::min(len, kClientField), '*').c_str());
        break;
    case kWifiApSsid:
        dwin_gbk_show_string(gbk_net_wifi_ap_ssid, gbk_head(text, len, kApField).c_str());
        break;
    case kWifiApPassword:
        dwin_gbk_show_string(gbk_net_wifi_ap_password, std::string(std::min(len, kApField), '*').c_str());
        break;
    default:
        break;
    }
}

// Pre-fills a text input. An empty text is written as one zero word: a
// write of no words would leave the input showing the previous address.
void prefill_input(dwin_gbk_input_t input, const char* text)
{
    static const uint8_t kBlank[] = {0};
    const size_t len = std::strlen(text);
    if (len == 0)
        dwin_gbk_input_write(input, kBlank, sizeof kBlank);
    else
        dwin_gbk_input_write(input, reinterpret_cast<const uint8_t*>(text), static_cast<uint8_t>(len));
}

void post_request(uint8_t type, const char* popup, dwin_icon_t icon, uint16_t pending_index)
{
    msg_process_data request;
    std::memset(&request, 0, sizeof request);
    request.type = type;
    if (type == kRequestEthStatic) {
        const net_pending_values pending = net_pending_read();
        std::memcpy(request.eth_ip, pending.ip, sizeof request.eth_ip);
        std::memcpy(request.eth_mask, pending.mask, sizeof request.eth_mask);
        std::memcpy(request.eth_gw, pending.gw, sizeof request.eth_gw);
        std::memcpy(request.eth_aux, pending.ip1, sizeof request.eth_aux);
    }
    windows_popup_info(popup);
    msg_queue.send_message(&request, sizeof request);
    dwin_icon_set_index(icon, pending_index);
}

}  // namespace

void screen_net_create_keys()
{
    // One button at the same address on all four pages; the handle keeps the last.
    for (uint16_t id : {PAGE_30_NET_ETH, PAGE_31_NET_WIFI, PAGE_32_NET_LTE, PAGE_33_NET_VPN})
        key_net_cfg = dwin_button_create(page[id], 0x6EFF, key_net_cfg_callback);
}

void screen_net_create_widgets(const Kestrim7Settings& settings)
{
    if (settings.eth != nullptr) net_eth = settings.eth;
    net_eth_interface = settings.eth_interface;

    dwin_page_t eth = page[PAGE_30_NET_ETH];
    icon_net_eth_state = dwin_icon_create(eth, 0x6E00, 1);
    icon_net_eth_dhcp = dwin_icon_create(eth, 0x6E01, 0);
    icon_net_eth_static = dwin_icon_create(eth, 0x6E02, 0);
    gbk_net_eth_ip = dwin_gbk_create(eth, 0x6E10, 16);
    gbk_net_eth_ip_mask = dwin_gbk_create(eth, 0x6E20, 16);
    gbk_net_eth_ip_gw = dwin_gbk_create(eth, 0x6E30, 16);
    gbk_net_eth_ip_aux = dwin_gbk_create(eth, 0x6E40, 16);
    gbk_net_eth_set_ip = dwin_gbk_create(eth, 0x6E50, 16);
    gbk_net_eth_set_ip_mask = dwin_gbk_create(eth, 0x6E60, 16);
    gbk_net_eth_set_ip_gw = dwin_gbk_create(eth, 0x6E70, 16);
    gbk_net_eth_set_ip_aux = dwin_gbk_create(eth, 0x6E80, 16);
    gbk_input_net_eth_ip = dwin_gbk_input_create(eth, 0x6E90, gbk_input_net_callback);
    gbk_input_net_eth_mask = dwin_gbk_input_create(eth, 0x6EA0, gbk_input_net_callback);
    gbk_input_net_eth_gw = dwin_gbk_input_create(eth, 0x6EB0, gbk_input_net_callback);
    gbk_input_net_eth_aux = dwin_gbk_input_create(eth, 0x6EC0, gbk_input_net_callback);

    // The mode icons start from how the unit's interfaces file sets eth0 up.
    const IpConfigType type = net_eth->check_ip_config_type(net_eth_interface, net_eth->settings().interfaces_file);
    dwin_icon_set_index(icon_net_eth_state, 1);
    cc::Logger("2025").log(cc::INFO, "ip_config_type:%d", static_cast<int>(type));
    if (type == DHCP) {
        dwin_icon_set_index(icon_net_eth_dhcp, 1);
        dwin_icon_set_index(icon_net_eth_static, 0);
    } else {
        dwin_icon_set_index(icon_net_eth_static, type == STATIC ? 1 : 0);
        dwin_icon_set_index(icon_net_eth_dhcp, 0);
    }

    dwin_page_t wifi = page[PAGE_31_NET_WIFI];
    icon_net_wifi_state = dwin_icon_create(wifi, 0x6F00, 0);
    icon_net_wifi_client = dwin_icon_create(wifi, 0x6F01, 0);
    icon_net_wifi_ap = dwin_icon_create(wifi, 0x6F02, 0);
    gbk_net_wifi_signal = dwin_num_create(wifi, 0x6F03, DWIN_NUM_TYPE_U16);
    gbk_net_wifi_mac = dwin_gbk_create(wifi, 0x6F10, 16);
    num_net_wifi_ip = dwin_gbk_create(wifi, 0x6F20, 16);
    gbk_net_wifi_state = dwin_gbk_create(wifi, 0x6F30, 16);
    gbk_net_wifi_client_ssid = dwin_gbk_create(wifi, 0x6F40, kClientField);
    gbk_net_wifi_client_password = dwin_gbk_create(wifi, 0x6F60, kClientField);
    gbk_net_wifi_ap_ssid = dwin_gbk_create(wifi, 0x6F80, kApField);
    gbk_net_wifi_ap_password = dwin_gbk_create(wifi, 0x6F90, kApField);
    gbk_input_net_wifi_client_ssid = dwin_gbk_input_create(wifi, 0x6FA0, gbk_input_net_callback);
    gbk_input_net_wifi_client_password = dwin_gbk_input_create(wifi, kAddrWifiClientPasswordInput, gbk_input_net_callback);
    gbk_input_net_wifi_ap_ssid = dwin_gbk_input_create(wifi, 0x6FE0, gbk_input_net_callback);
    gbk_input_net_wifi_ap_password = dwin_gbk_input_create(wifi, kAddrWifiApPasswordInput, gbk_input_net_callback);

    dwin_page_t lte = page[PAGE_32_NET_LTE];
    icon_net_lte_state = dwin_icon_create(lte, 0x7000, 0);
    num_net_lte_creg = dwin_num_create(lte, 0x7001, DWIN_NUM_TYPE_U16);
    num_net_lte_csq = dwin_num_create(lte, 0x7002, DWIN_NUM_TYPE_U16);
    gbk_net_lte_imei = dwin_gbk_create(lte, 0x7010, 16);
    gbk_net_lte_iccid = dwin_gbk_create(lte, 0x7020, 32);
    gbk_net_lte_state = dwin_gbk_create(lte, 0x7040, 16);
}

void display_net_info()
{
    const cc::Logger log("2025");
    char ip[kNetPendingSize] = {};
    char mask[kNetPendingSize] = {};
    char gw[kNetPendingSize] = {};
    char ip1[kNetPendingSize] = {};
    char mask1[kNetPendingSize] = {};
    // A value eth0 cannot report stays empty; the results need no other look.
    net_eth->get_eth0_info(ip, mask, gw);
    log.log(cc::INFO, "eth0 ip:%s,mask:%s,gw:%s", ip, mask, gw);
    net_eth->get_eth0_alias0_ip(ip1, mask1);
    log.log(cc::INFO, "eth0 alias0 ip:%s,mask:%s", ip1, mask1);

    dwin_gbk_show_string(gbk_net_eth_ip, ip);
    dwin_gbk_show_string(gbk_net_eth_ip_mask, mask);
    dwin_gbk_show_string(gbk_net_eth_ip_gw, gw);
    dwin_gbk_show_string(gbk_net_eth_ip_aux, ip1);
    dwin_gbk_show_string(gbk_net_eth_set_ip, ip);
    dwin_gbk_show_string(gbk_net_eth_set_ip_mask, mask);
    dwin_gbk_show_string(gbk_net_eth_set_ip_gw, gw);
    dwin_gbk_show_string(gbk_net_eth_set_ip_aux, ip1);
    prefill_input(gbk_input_net_eth_ip, ip);
    prefill_input(gbk_input_net_eth_mask, mask);
    prefill_input(gbk_input_net_eth_gw, gw);
    prefill_input(gbk_input_net_eth_aux, ip1);

    // The alias mask is not shown and is not a pending value the panel edits.
    std::lock_guard<std::mutex> hold(tmp_net_mutex);  // one consistent set for the process thread
    std::memcpy(tmp_ip, ip, sizeof ip);
    std::memcpy(tmp_mask, mask, sizeof mask);
    std::memcpy(tmp_gw, gw, sizeof gw);
    std::memcpy(tmp_ip1, ip1, sizeof ip1);
}

void display_net_eth_icons(uint16_t key_reg, bool succeeded)
{
    switch (key_reg) {
    case kResultEthClose:
        if (succeeded) {
            dwin_icon_set_index(icon_net_eth_state, 0);
            dwin_icon_set_index(icon_net_eth_dhcp, 0);
            dwin_icon_set_index(icon_net_eth_static, 0);
        } else {
            dwin_icon_set_index(icon_net_eth_state, 1);
        }
        break;
    case kResultEthDhcp:
        dwin_icon_set_index(icon_net_eth_dhcp, succeeded ? 1 : 0);
        if (succeeded) dwin_icon_set_index(icon_net_eth_static, 0);
        break;
    case kResultEthStatic:
        dwin_icon_set_index(icon_net_eth_static, succeeded ? 1 : 0);
        if (succeeded) dwin_icon_set_index(icon_net_eth_dhcp, 0);
        break;
    default:
        break;
    }
}

void key_net_cfg_callback(uint32_t code)
{
    cc::Logger("2025").log(cc::DEBUG, "key_net_cfg_callback,val:%d", static_cast<int>(code));
    // Back and the four tabs sit at the same offset of every page's block.
    if (code < kKeyBlock * kNetPages && code % kKeyBlock <= BUTTON_NET_ETH_VPN) {
        switch (code % kKeyBlock) {
        case BUTTON_NET_ETH_BACKUP:
            dwin_run(PAGE_20_MENU_INFO);
            break;
        case BUTTON_NET_ETH_ETH:
            display_net_info();
            dwin_run(PAGE_30_NET_ETH);
            break;
        case BUTTON_NET_ETH_WIFI:
            windows_popup_info("WIFI 功能暂未开放");
            break;
        case BUTTON_NET_ETH_LTE:
            windows_popup_info("LTE 功能暂未开放");
            break;
        case BUTTON_NET_ETH_VPN:
            windows_popup_info("VPN 功能暂未开放");
            break;
        }
        return;
    }
    // While a request is pending its icon shows the value given here; the
    // result handling sets the final one.
    switch (code) {
    case BUTTON_NET_ETH_CLOSE:
        post_request(kRequestEthClose, "正在关闭 ETH0 网卡...", icon_net_eth_state, 1);
        break;
    case BUTTON_NET_ETH_SET_DHCP:
        post_request(kRequestEthDhcp, "正在开启 ETH0 DHCP...", icon_net_eth_dhcp, 0);
        break;
    case BUTTON_NET_ETH_SET_STATE:
        post_request(kRequestEthStatic, "正在设置 ETH0 静态 IP...", icon_net_eth_static, 0);
        break;
    default:
        // The Wi-Fi, LTE and VPN actions are not offered yet.
        break;
    }
}

void gbk_input_net_callback(uint32_t addr, uint8_t* text, uint8_t len)
{
    const cc::Logger log("2025");
    // A Wi-Fi password never reaches the log; its length is shown on the panel anyway.
    const char* shown = is_wifi_password(addr) ? "" : reinterpret_cast<const char*>(text);
    log.log(cc::INFO, "gbk_input_net len:%d data:%s from:0x%04X\r\n", len, shown, static_cast<unsigned>(addr));

    const uint8_t high = static_cast<uint8_t>(addr >> 8);
    const uint8_t low = static_cast<uint8_t>(addr);
    // A pending value holds 15 bytes and its terminator. A 16-byte entry is
    // refused like a longer one: cutting it would leave a different address.
    if (high == kEthInputs && len < kNetPendingSize) {
        log.log(cc::INFO, "gbk_input_net_callback,tmp:%d", low);
        dwin_gbk_t echo = nullptr;
        char* pending = pending_for(low, &echo);
        if (pending == nullptr) return;
        char entered[kNetPendingSize] = {};
        std::memcpy(entered, text, len);
        net_pending_write(pending, entered);
        dwin_gbk_show_string(echo, entered);
        return;
    }
    if (high == kWifiInputs) {
        // Echoed only: nothing of the Wi-Fi page is stored or used.
        echo_wifi(low, text, len);
        return;
    }
    log.log(cc::WARNING, "input val ERROR...");
}
