#pragma once
// Page 54: the panel's own display settings (port, baud rate, screen-off time,
// brightness). Typed values stay in the working values of display_settings.h
// until one of the page's keys saves or applies them.
//
// Display thread only: everything here runs from the widgets' creation at
// bring-up or from the dispatcher while it parses a frame, so nothing locks.
#include "utilities/utils_dwin/dwin.h"

#include <cstdint>

// Page 54's fields and number inputs.
extern dwin_gbk_t gbk_set_display_port;
extern dwin_gbk_t gbk_set_display_baud;
extern dwin_gbk_t gbk_set_display_time;
extern dwin_gbk_t gbk_set_display_light;
extern dwin_num_input_t num_input_display_port;
extern dwin_num_input_t num_input_display_baud;
extern dwin_num_input_t num_input_display_time;

// Creates page 54's fields and number inputs. Once, after the page objects exist.
void screen_set_display_create_widgets();

// Page 54's own keys (the settings group's key_set_cfg_callback hands them
// on): save the port or baud rate, apply and save the screen-off time, keep
// the backlight always on, or step the brightness by 5 within 5 to 100. Each
// failure shows its own pop-up. Returns false, doing nothing, for any other code.
bool set_display_key(uint32_t code);

// A number typed on page 54 (port 0x8680, baud rate 0x8681, screen-off time
// 0x8683): a value out of range falls back to its default with a pop-up. Only
// the working value and its field change; the keys save and apply.
void num_input_set_display_callback(uint32_t addr, uint32_t value);

// Loads the panel's port, baud rate, screen-off time and brightness from the
// configuration table (an empty one takes its default and is written back)
// and draws page 54. Sets display_light_val.
void display_display_info();
