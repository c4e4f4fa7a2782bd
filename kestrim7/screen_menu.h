#pragma once
// The menu page (20): its one button and what each of its keys does.
// Display thread only.
#include "utilities/utils_dwin/dwin.h"

#include <cstdint>

extern dwin_button_t key_menu_info;  // 0x64FF on page 20

// Creates key_menu_info on page 20.
void screen_menu_create_keys();

// Opens the device list, the alarm list, the Ethernet page or the settings,
// or posts a software restart (4) or hardware reboot (5) request to the
// process thread with a pop-up saying so. Codes of enumeration button_menu;
// others do nothing.
void key_menu_info_callback(uint32_t code);
