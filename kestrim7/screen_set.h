#pragma once
// The settings group: date and time (page 50, screen_set_time), northbound
// interface (page 51, screen_b_iface), system information (page 53,
// screen_set_about) and the panel's own display settings (page 54,
// screen_set_display). The four pages share one button address, so one
// callback here serves all their keys, and their text inputs report to one
// callback that hands each page its own; each page owns a block of 16 key
// codes (button_set in dgus_page.h) and the tab keys keep their offset in
// every block.
//
// Display thread only: everything here runs from the widgets' creation at
// bring-up or from the dispatcher while it parses a frame, so nothing locks.
#include "kestrim7/screen_set_about.h"
#include "kestrim7/screen_set_display.h"
#include "kestrim7/screen_set_time.h"
#include "utilities/utils_dwin/dwin.h"
#include "utilities/utils_sys/utils_sys.h"

#include <cstdint>

// Files, commands and clock seams of the utilities this group calls: the
// system and hardware clock of the date and time page and the system files of
// the information page. dgus_module_init copies the controller's settings
// (Kestrim7Settings::sys) here before the widgets are created; only the
// display thread reads them afterwards.
extern UtilSysSettings settings_sys;

// The button at 0x82FF of pages 50, 51, 53 and 54 (the handle keeps page 54's).
extern dwin_button_t key_set_cfg;

// Creates key_set_cfg on pages 50, 51, 53 and 54, in that order. Once, after
// the page objects exist.
void screen_settings_create_keys();
// Creates the other widgets of pages 50, 51, 53 and 54, in that order. Once.
void screen_settings_create_widgets();

// Every key of the group: the tab keys jump between the group's pages (the
// page drawn first) and back to the menu; page 51's key saves the northbound
// settings; page 54's keys go to set_display_key.
void key_set_cfg_callback(uint32_t code);

// Text typed on page 50 (0x82xx, handed to set_time_input) or page 51
// (0x83xx, handed to b_iface_input). Other addresses log a WARNING. `text` is
// zero-terminated, `len` bytes long.
void gbk_input_set_callback(uint32_t addr, uint8_t* text, uint8_t len);
