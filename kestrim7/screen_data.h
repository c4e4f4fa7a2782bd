#pragma once
// Page 70: the device list (nine devices a page, from the local device
// table in id order) and the chosen device's signals (nine name/value rows a
// page, read from the host and, when that fails, from the cache), with the
// online icon and the time of the data.
//
// Display thread only, like all screen code. The host and cache reads block
// it while they run.
#include "kestrim7/screen_common.h"
#include "utilities/utils_dwin/dwin.h"

#include <cstdint>

// Screen state; lives for the process. The menu recomputes device_all_page
// when it opens the page, the tick handling reads device_chose_device_id.
extern uint32_t device_now_page;         // device page shown, from 1
extern uint32_t device_all_page;         // device page count
extern uint32_t signal_now_page;         // signal page shown, from 1
extern uint32_t signal_all_page;         // signal page count of the last successful read
extern uint32_t device_chose_device_id;  // id of the chosen device; 0 = none chosen yet

// Page 70's widgets; the arrays hold the rows top to bottom.
extern dwin_num_t num_device_page_all;
extern dwin_num_t num_device_page_now;
extern dwin_num_t num_signal_page_all;
extern dwin_num_t num_signal_page_now;
extern dwin_icon_t icon_device_state;  // 1 online, 0 offline or no data
extern dwin_gbk_t gbk_update_time;
extern dwin_num_t num_device_id[kRowsPerPage];
extern dwin_icon_t icon_device_chose[kRowsPerPage];
extern dwin_gbk_t gbk_device_name[kRowsPerPage];
extern dwin_button_t key_data_show;
extern dwin_gbk_t gbk_device_signed_key[kRowsPerPage];
extern dwin_gbk_t gbk_device_signed_val[kRowsPerPage];

// Creates key_data_show on page 70. Once, after the page objects exist.
void screen_data_create_keys();
// Creates the page's other widgets (writing the icons' start pictures). Once.
void screen_data_create_widgets();

// Draws device page `now_page` (from 1) of the device table: each row's id
// and name (GBK, at most 31 bytes), rows past the last device as 0 and " ",
// then the page numbers now_page and `all_page`.
void display_device_list(uint8_t now_page, uint16_t all_page);

// Marks row `chose_flage` (1 to 9) of the current device page, resets the
// signal paging to 1 of 1 and returns the id of the device on that row, 0
// when the row is empty. Another row number marks nothing and returns 0.
// The caller stores the id in device_chose_device_id.
uint32_t display_device_chose(uint8_t chose_flage);

// Reads and draws the signals of device `device_id` (see Kestrim7's
// device_get_data_803 and device_get_data_cache): the rows of
// signal_now_page, the online icon, the update time and the page numbers.
// When neither source can be read, the rows are blanked, the icon shows
// offline and the time "--/--/-- --:--:--".
void display_signal_data(uint32_t device_id);

// The page's keys (codes of button_data in dgus_page.h).
void key_data_show_callback(uint32_t code);
