#pragma once
// Page 51: the northbound interface settings. The component that reports to
// the supervision centre reads these keys from the shared configuration table;
// this page only shows and edits the main ones: the registration address
// (host, port and path of one URL), login user and password, the unit's own
// address and its unit id.
//
// Typed values stay in the working values below until the save key of the
// settings group (screen_set) writes them all. The password never reaches the
// panel or a log line in clear: the panel shows one "*" per byte of it.
//
// Display thread only: everything here runs from the widgets' creation at
// bring-up or from the dispatcher while it parses a frame, so nothing locks.
#include "utilities/utils_dwin/dwin.h"

#include <cstdint>
#include <string>

// Working values, empty at start, kept for the process. A drawing of the page
// loads the stored values over them (keys empty in the table leave them).
extern std::string b_iface_ip;
extern std::string b_iface_port;
extern std::string b_iface_link;
extern std::string b_iface_user;
extern std::string b_iface_pwd;
extern std::string b_iface_suip;
extern std::string b_iface_su_code;

// Page 51's fields and inputs.
extern dwin_gbk_t gbk_set_b_ip;
extern dwin_gbk_t gbk_set_b_port;
extern dwin_gbk_t gbk_set_b_link;
extern dwin_gbk_t gbk_set_b_user;
extern dwin_gbk_t gbk_set_b_pwd;
extern dwin_gbk_t gbk_set_b_suip;
extern dwin_gbk_t gbk_set_b_sucode;
extern dwin_gbk_input_t gbk_input_set_b_ip;
extern dwin_gbk_input_t gbk_input_set_b_port;
extern dwin_gbk_input_t gbk_input_set_b_link;
extern dwin_gbk_input_t gbk_input_set_b_user;
extern dwin_gbk_input_t gbk_input_set_b_pwd;
extern dwin_gbk_input_t gbk_input_set_b_suip;
extern dwin_gbk_input_t gbk_input_set_b_sucode;

// Creates page 51's fields, and its inputs with `input_callback` (the settings
// group's gbk_input_set_callback, which hands addresses 0x83xx back to
// b_iface_input). Once, after the page objects exist.
void screen_b_iface_create_widgets(dwin_gbk_input_cb_t input_callback);

// Loads the northbound keys from the configuration table, logs them (the
// password only as set or empty) and draws page 51. A stored registration
// address that does not split into host, port and path shows
// "N/A STRING ERROR" in its three fields and leaves their working values.
void display_b_iface_info();

// A text typed into one of page 51's inputs (`addr` 0x8380 to 0x83F0; `text`
// as the panel sent it, `len` bytes): copied into its working value and
// echoed into its field, the password masked. Nothing is checked or saved.
// Other addresses do nothing.
void b_iface_input(uint32_t addr, const uint8_t* text, uint8_t len);

// Writes the working values to the configuration table: the registration
// address as "http://" host ":" port "/" path, then user, password, unit
// address and unit id. Each failed write shows its own pop-up, left up at
// least 500 ms before the next one replaces it (the pause blocks the display
// thread); "设置成功" only when every write succeeded, so after a failure the
// last failure pop-up stays up.
void b_iface_save();
