#pragma once
// Page 53: system information. Drawn afresh each time its tab key opens it.
//
// Display thread only: everything here runs from the widgets' creation at
// bring-up or from the dispatcher while it parses a frame, so nothing locks.
#include "utilities/utils_dwin/dwin.h"

// Page 53's fields.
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

// Creates page 53's fields. Once, after the page objects exist.
void screen_set_about_create_widgets();

// Draws page 53: model (host name), versions, uptime, default-route interface,
// eth0's MAC, processor, memory and storage use, read through the settings
// group's settings_sys. Blocks about 100 ms for the processor sample.
void display_about_info();
