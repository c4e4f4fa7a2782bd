/*
 * Routes key codes and typed text of the settings pages to the functions that draw, save or apply
 * them. Each page gets its own button at one shared address with one callback, so the code alone
 * tells which page and key was pressed. Typed text arrives at a second callback, which picks the
 * page from the high byte of the input's address.
 */
#include "kestrim7/screen_set.h"

#include "kestrim7/dgus_page.h"
#include "kestrim7/log/cc_log.h"
#include "kestrim7/screen_b_iface.h"
#include "kestrim7/screen_common.h"

UtilSysSettings settings_sys;

dwin_button_t key_set_cfg;

namespace {

constexpr uint16_t kAddrSetKey = 0x82FF;
constexpr uint8_t kTimePageInputs = 0x82;  // high byte of page 50's input addresses
constexpr uint8_t kBIfaceInputs = 0x83;    // high byte of page 51's input addresses

// The screens' section of the console, one temporary logger per line.
cc::Logger log()
{
    return cc::Logger("2025");
}

}  // namespace

void screen_settings_create_keys()
{
    for (page_type id : {PAGE_50_SET_TIME, PAGE_51_SET_B_IFACE, PAGE_53_SET_INFO, PAGE_54_SET_DISPLAY})
        key_set_cfg = dwin_button_create(page[id], kAddrSetKey, key_set_cfg_callback);
}

// gbk_input_set_callback is handed down to the two pages with text inputs; the other two only
// create their widgets.
void screen_settings_create_widgets()
{
    screen_set_time_create_widgets(gbk_input_set_callback);
    screen_b_iface_create_widgets(gbk_input_set_callback);
    screen_set_about_create_widgets();
    screen_set_display_create_widgets();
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
        // The one tab that switches without a draw call; the three below fill their page first, so
        // it opens with fresh values.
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
    default:
        // Receives each code without a case above, so a new key on another page needs its own case
        // or it ends up here.
        set_display_key(code);
        break;
    }
}

// The else branch prints the typed text, so another input that takes a secret must be added to the
// address test.
void gbk_input_set_callback(uint32_t addr, uint8_t* text, uint8_t len)
{
    // The password typed on page 51 stays out of the console.
    if (addr == kAddrBIfacePasswordInput)
        log().log(cc::INFO, "gbk_input_set_callback len:%d from:0x%04X\r\n", len, static_cast<unsigned>(addr));
    else
        log().log(cc::INFO, "gbk_input_set_callback len:%d data:%s from:0x%04X\r\n", len,
                  reinterpret_cast<const char*>(text), static_cast<unsigned>(addr));
    // An address such as 0x8310 gives 0x83 and goes to b_iface_input, which gets the full address
    // to tell its inputs apart.
    switch ((addr >> 8) & 0xFF) {
    case kTimePageInputs:
        set_time_input(addr, text, len);
        break;
    case kBIfaceInputs:
        b_iface_input(addr, text, len);
        break;
    default:
        log().log(cc::WARNING, "input val ERROR...");
        break;
    }
}
