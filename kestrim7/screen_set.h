#pragma once
// The settings group: date and time (page 50), northbound interface (page 51,
// screen_b_iface), system information (page 53) and the panel's own display
// settings (page 54). The four pages share one button address, so one
// callback serves all their keys; each page owns a block of 16 key codes
// (button_set in dgus_page.h) and the tab keys keep their offset in every block.
//
// Display thread only: everything here runs from the widgets' creation at
// bring-up or from the dispatcher while it parses a frame, so nothing locks.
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
// Page 50. The tick handling writes the clock into the two fields.
extern dwin_gbk_t gbk_set_data;
extern dwin_gbk_t gbk_set_time;
extern dwin_gbk_input_t gbk_input_set_data;
extern dwin_gbk_input_t gbk_input_set_time;
// Page 53.
extern dwin_gbk_t gbk_set_about_fsu_module;
extern dwin_gbk_t gbk_set_about_cpu;
extern dwin_gbk_t gbk_set_about_ram;
extern dwin_gbk_t gbk_set_about_rom;
extern dwin_gbk_t gbk_set_about_run_time;
extern dwin_gbk_t gbk_set_about_net_user;
extern dwin_gbk_t gbk_set_about_eth_mac;
extern dwin_gbk_t gbk_set_about_software_version;
extern dwin_gbk_t gbk_set_about_kernel_version;
extern dwin_gbk_t gbk_set_about_filesystem_version;
// Page 54.
extern dwin_gbk_t gbk_set_display_port;
extern dwin_gbk_t gbk_set_display_baud;
extern dwin_gbk_t gbk_set_display_time;
extern dwin_gbk_t gbk_set_display_light;
extern dwin_num_input_t num_input_display_port;
extern dwin_num_input_t num_input_display_baud;
extern dwin_num_input_t num_input_display_time;

// Creates key_set_cfg on pages 50, 51, 53 and 54, in that order. Once, after
// the page objects exist.
void screen_settings_create_keys();
// Creates the other widgets of pages 50, 51, 53 and 54, in that order. Once.
void screen_settings_create_widgets();

// Every key of the group: the tab keys jump between the group's pages (the
// page drawn first) and back to the menu; page 51's key saves the northbound
// settings; page 54's keys save the port or baud rate, apply and save the
// screen-off time, keep the backlight always on, or step the brightness by 5
// within 5 to 100. Each failure shows its own pop-up.
void key_set_cfg_callback(uint32_t code);

// Text typed on page 50 (0x8220 date "YYYY.MM.DD", 0x8230 time "HH;MM;SS" or
// "HH:MM:SS") or page 51 (0x83xx, handed to b_iface_input). A valid date or
// time sets the system and hardware clock; every outcome shows a pop-up.
// Other addresses log a WARNING. `text` is zero-terminated, `len` bytes long.
void gbk_input_set_callback(uint32_t addr, uint8_t* text, uint8_t len);

// A number typed on page 54 (port 0x8680, baud rate 0x8681, screen-off time
// 0x8683): a value out of range falls back to its default with a pop-up. Only
// the working value and its field change; the keys save and apply.
void num_input_set_display_callback(uint32_t addr, uint32_t value);

// Draws page 53: model (host name), versions, uptime, default-route interface,
// eth0's MAC, processor, memory and storage use. Blocks about 100 ms for the
// processor sample.
void display_about_info();

// Loads the panel's port, baud rate, screen-off time and brightness from the
// configuration table (an empty one takes its default and is written back)
// and draws page 54. Sets display_light_val.
void display_display_info();
