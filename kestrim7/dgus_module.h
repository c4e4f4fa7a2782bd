#pragma once
// The screens' common machinery: the global widgets (status strip, pop-up
// window, the two interface widgets of the internal frames), bring-up of
// every widget of the screen map, the backlight set-up on the first tick, the
// tick handling and the results of the process thread. Display thread only:
// dgus_module_init runs there before the jump to the menu page, and every
// callback runs inside the dispatcher.
#include "kestrim7/Kestrim7Settings.h"
#include "utilities/utils_dwin/dwin.h"

#include <cstdint>

// Global widgets, dispatched whatever page is shown.
extern dwin_interface_t iface_dgus;  // 0x2000: tick status
extern dwin_interface_t iface_proc;  // 0x2001: process results
extern dwin_icon_t icon_global_wifi_signal;
extern dwin_icon_t icon_global_lte_signal;
extern dwin_icon_t icon_global_eth_state;
extern dwin_icon_t icon_global_usb_state;
extern dwin_gbk_t gbk_global_datatime;
// The pop-up window's decorations, written only when created.
extern dwin_icon_t icon_info_window;
extern dwin_icon_t icon_info_ok_left;
extern dwin_icon_t icon_info_ok_midd;
extern dwin_icon_t icon_info_ret_right;
extern dwin_gbk_t gbk_info_display;
extern dwin_button_t key_info_prompt;

// True until the first tick has applied the stored backlight settings.
extern bool dgus_hardware_init_flag;
// Ticks since the last periodic redraw of the signal table (page 70) and of
// the system information (page 53).
extern uint32_t flash_time_signal_cnt;
extern uint32_t flash_time_about_info_cnt;

// Creates every widget of the screen map, in the panel's order: the global
// widgets, the closed pop-up, the page buttons, then each page's widgets.
// `settings`: the controller's fixed files and commands, for the screens
// that use them. Once, after the page objects exist.
void dgus_module_init(const Kestrim7Settings& settings);

// Writes again what dgus_module_init put on the panel, for a panel that
// restarted and lost it: every icon's current index (the global ones, the
// pop-up's decorations and the Ethernet icons included, as the screens hold
// them), then the closed pop-up. Display thread.
void dgus_module_restore();

// Applies the stored screen-off time and brightness (configuration keys
// kestrim7_time and kestrim7_light) to the panel. An empty value, or one that
// is not a decimal number, takes its default ("60" s, "100" %), which is not
// written back; 65535 s keeps the backlight on; times above 655 s are sent
// as 655 s, brightness above 100 as 100.
void dgus_hardware_init();

// Callbacks of the two interface widgets: `data` is the whole internal frame
// (payload length in words at byte 6, payload from byte 9), `len` its size.
void interface_dgus_callback(uint8_t* data, uint8_t len);
void interface_proc_callback(uint8_t* data, uint8_t len);

// The pop-up's key: code 1 closes the window; other codes do nothing.
void key_info_prompt_callback(uint32_t code);
