#pragma once
// Page 50: date and time. The tick handling writes the unit's clock into the
// two fields; the two inputs set the system and hardware clock.
//
// Display thread only: everything here runs from the widgets' creation at
// bring-up or from the dispatcher while it parses a frame, so nothing locks.
#include "utilities/utils_dwin/dwin.h"

#include <cstdint>

// Page 50's fields and inputs.
extern dwin_gbk_t gbk_set_data;
extern dwin_gbk_t gbk_set_time;
extern dwin_gbk_input_t gbk_input_set_data;
extern dwin_gbk_input_t gbk_input_set_time;

// Creates page 50's fields, and its inputs with `input_callback` (the settings
// group's gbk_input_set_callback, which hands addresses 0x82xx back to
// set_time_input). Once, after the page objects exist.
void screen_set_time_create_widgets(dwin_gbk_input_cb_t input_callback);

// A text typed into one of page 50's inputs (`addr` 0x8220 date "YYYY.MM.DD",
// 0x8230 time "HH;MM;SS" or "HH:MM:SS"; `text` as the panel sent it, `len`
// bytes). A valid date or time is shown in its field and sets the system and
// hardware clock (the settings group's settings_sys); every outcome shows a
// pop-up. Other addresses do nothing.
void set_time_input(uint32_t addr, const uint8_t* text, uint8_t len);
