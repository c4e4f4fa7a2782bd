#pragma once
// Alarm screens: the alarm list on page 90, nine rows per page, newest first,
// and the detail of one alarm on page 95 with its reporting states towards
// the supervision centre. Both only read the alarm table. Display thread
// only: everything here runs from the screens' creation at bring-up or from the
// dispatcher while it parses a frame, so nothing locks.
#include "kestrim7/sqlite/orvdevice_db.h"
#include "kestrim7/screen_common.h"
#include "utilities/utils_dwin/dwin.h"

#include <cstddef>
#include <cstdint>

// List page shown; starts at 1 and persists between visits.
extern uint32_t alert_now_page;
// List page count, taken by the menu key when the list is entered (or
// with alert_num_cnt when the list adopts its own count).
extern uint32_t alert_all_page;
// Alarm count taken by the menu key; rows at or beyond it cannot be opened,
// even if alarms were added or removed since. Only while it is 0 (an empty
// table, or a count that failed) does the list adopt the count it reads.
extern uint32_t alert_num_cnt;

// The button of pages 90 and 95 at 0xAA00 (the handle keeps page 95's).
extern dwin_button_t key_alert_show;
// Page 90: page numbers and the nine rows, top to bottom.
extern dwin_num_t num_alert_page_all;
extern dwin_num_t num_alert_page_now;
extern dwin_gbk_t gbk_alert_level[kRowsPerPage];
extern dwin_gbk_t gbk_alert_device[kRowsPerPage];
extern dwin_gbk_t gbk_alert_info[kRowsPerPage];
extern dwin_gbk_t gbk_alert_time[kRowsPerPage];
// Page 95: the fields of one alarm.
extern dwin_gbk_t gbk_alert_info_id;
extern dwin_gbk_t gbk_alert_info_dev_name;
extern dwin_gbk_t gbk_alert_info_level;
extern dwin_gbk_t gbk_alert_info_alarm_name;
extern dwin_gbk_t gbk_alert_info_txt;
extern dwin_gbk_t gbk_alert_info_data_id;
extern dwin_gbk_t gbk_alert_info_alarm_push_status;
extern dwin_gbk_t gbk_alert_info_restore_push_status;
extern dwin_gbk_t gbk_alert_info_alarm_time;
extern dwin_gbk_t gbk_alert_info_alarm_push_time;
extern dwin_gbk_t gbk_alert_info_alarm_recovery_time;
extern dwin_gbk_t gbk_alert_info_restore_push_time;

// Creates key_alert_show on page 90, then on page 95. After the page objects exist.
void screen_alert_create_keys();
// Creates the other widgets of pages 90 and 95.
void screen_alert_create_widgets();

// Draws list page `now_page` (1-based) of the alarms as they are now, and the
// page numbers now_page of all_page. Rows without an alarm show " ". When
// alert_num_cnt is 0 and the alarms counted now are not, it takes that count
// into alert_num_cnt, recomputes alert_all_page and shows it as the page count.
void display_alert_list(uint32_t now_page, uint32_t all_page);

// Draws on page 95 the alarm of row `line` (1 to 9) of list page `now_page`.
// False, with nothing drawn, when that position is not below alert_num_cnt
// (WARNING line) or no alarm is there any more.
bool display_alert_info(uint32_t line, uint32_t now_page);

// Keys of pages 90 and 95 (button_alert in dgus_page.h).
void key_alert_show_callback(uint32_t code);

// "NULL" for a missing (or special) time; else "YY.MM.DD-hh:mm:ss" with the
// year taken modulo 2000, cut to fit `size` bytes with its terminator.
void ptime_to_string(const nullable_ptime& time, char* buffer, size_t size);
