/*
 * Draws the alarm list and the alarm detail on the panel from the SQLite database and handles the
 * keys of both pages. The keys and widgets are created first, since the drawing functions write
 * through those handles. A key press then arrives in key_alert_show_callback, which moves
 * alert_now_page and redraws the list, or fills the detail and switches to it. The current page,
 * the page total and the alarm count are shared globals: the list is paged by the first two, and a
 * detail row is checked against the count.
 */
#include "kestrim7/screen_alert.h"

#include "kestrim7/dgus_page.h"
#include "kestrim7/log/cc_log.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Pages count from 1. The keys step down only while this is above 1 and up only while it is below
// alert_all_page.
uint32_t alert_now_page = 1;
uint32_t alert_all_page = 1;
// Bounds the rows display_alert_info will open. display_alert_list replaces it only when it is 0,
// so a count already set stays as it is while paging.
uint32_t alert_num_cnt = 0;

dwin_button_t key_alert_show;
dwin_num_t num_alert_page_all;
dwin_num_t num_alert_page_now;
// The same index in these four arrays is one line of the list, counted from 0, whereas the key
// codes count lines from 1.
dwin_gbk_t gbk_alert_level[kRowsPerPage];
dwin_gbk_t gbk_alert_device[kRowsPerPage];
dwin_gbk_t gbk_alert_info[kRowsPerPage];
dwin_gbk_t gbk_alert_time[kRowsPerPage];
dwin_gbk_t gbk_alert_info_id;
dwin_gbk_t gbk_alert_info_dev_name;
dwin_gbk_t gbk_alert_info_level;
dwin_gbk_t gbk_alert_info_alarm_name;
dwin_gbk_t gbk_alert_info_txt;
dwin_gbk_t gbk_alert_info_data_id;
dwin_gbk_t gbk_alert_info_alarm_push_status;
dwin_gbk_t gbk_alert_info_restore_push_status;
dwin_gbk_t gbk_alert_info_alarm_time;
dwin_gbk_t gbk_alert_info_alarm_push_time;
dwin_gbk_t gbk_alert_info_alarm_recovery_time;
dwin_gbk_t gbk_alert_info_restore_push_time;

namespace {

// Work buffers of the GBK conversions: the list converts into 64 bytes, the
// detail into 128, each field limited to the bytes its panel area holds.
constexpr size_t kListBuffer = 64;
constexpr size_t kInfoBuffer = 128;
// These limits repeat the lengths given to dwin_gbk_create below (16, 32, 48, 64); change both
// together.
constexpr uint16_t kLevelLimit = 16;
constexpr uint16_t kDeviceLimit = 32;
constexpr uint16_t kNameLimit = 48;
constexpr uint16_t kSubjectLimit = 64;
constexpr uint16_t kStateLimit = 16;
// The longest time text is 19 characters, as 1999 % 2000 keeps four digits, so it fits here and in
// the 24 of the detail's time areas.
constexpr size_t kTimeText = 32;

// Used by the detail only. The list prints the number itself, so level 5 reads "5 级告警" there and
// "未知级别" here.
const char* level_name(int32_t level)
{
    switch (level) {
    case 1: return "一级告警";
    case 2: return "二级告警";
    case 3: return "三级告警";
    case 4: return "四级告警";
    default: return "未知级别";
    }
}

const char* alarm_report_state(int32_t status)
{
    switch (status) {
    case 0: return "待上报";
    case 1: return "已上报";
    case 2: return "上报失败";
    default: return "未知状态";
    }
}

// Takes end_status, a different field from the status used above, with codes 3 to 5. Any other
// value, 0 included, gives the unknown text.
const char* recovery_report_state(int32_t end_status)
{
    switch (end_status) {
    case 3: return "恢复待上报";
    case 4: return "恢复推送成功";
    case 5: return "恢复推送失败";
    default: return "恢复状态未知";
    }
}

// Overwrites a row with spaces, because a row not written keeps the text of the page drawn before.
void show_blank_row(uint32_t row)
{
    dwin_gbk_show_string(gbk_alert_level[row], " ");
    dwin_gbk_show_string(gbk_alert_device[row], " ");
    dwin_gbk_show_string(gbk_alert_info[row], " ");
    dwin_gbk_show_string(gbk_alert_time[row], " ");
}

}  // namespace

void screen_alert_create_keys()
{
    // One button at the same address on both pages; the handle keeps the last.
    key_alert_show = dwin_button_create(page[PAGE_90_ALERT_LIST], 0xAA00, key_alert_show_callback);
    key_alert_show = dwin_button_create(page[PAGE_95_ALERT_INFO], 0xAA00, key_alert_show_callback);
}

void screen_alert_create_widgets()
{
    dwin_page_t list = page[PAGE_90_ALERT_LIST];
    num_alert_page_all = dwin_num_create(list, 0xAA01, DWIN_NUM_TYPE_U16);
    num_alert_page_now = dwin_num_create(list, 0xAA02, DWIN_NUM_TYPE_U16);
    for (uint16_t i = 0; i < kRowsPerPage; i++) {
        // The four blocks of addresses adjoin and have room for exactly nine rows: levels run from
        // 0xAA10 to 0xAA10 + 9 * 0x10 = 0xAAA0, where the devices begin, and likewise devices end
        // at 0xABC0 and names at 0xAD70. A tenth row would write into the next block.
        gbk_alert_level[i] = dwin_gbk_create(list, static_cast<uint16_t>(0xAA10 + 0x10 * i), 16);
        gbk_alert_device[i] = dwin_gbk_create(list, static_cast<uint16_t>(0xAAA0 + 0x20 * i), 32);
        gbk_alert_info[i] = dwin_gbk_create(list, static_cast<uint16_t>(0xABC0 + 0x30 * i), 48);
        gbk_alert_time[i] = dwin_gbk_create(list, static_cast<uint16_t>(0xAD70 + 0x20 * i), 32);
    }

    dwin_page_t info = page[PAGE_95_ALERT_INFO];
    // Each address is the previous one plus its length, for example 0xAF10 + 32 = 0xAF30 and
    // 0xAFE0 + 24 = 0xAFF8, so lengthening one field means moving all that follow.
    gbk_alert_info_id = dwin_gbk_create(info, 0xAF00, 16);
    gbk_alert_info_dev_name = dwin_gbk_create(info, 0xAF10, 32);
    gbk_alert_info_level = dwin_gbk_create(info, 0xAF30, 16);
    gbk_alert_info_alarm_name = dwin_gbk_create(info, 0xAF40, 48);
    gbk_alert_info_txt = dwin_gbk_create(info, 0xAF70, 64);
    gbk_alert_info_data_id = dwin_gbk_create(info, 0xAFB0, 16);
    gbk_alert_info_alarm_push_status = dwin_gbk_create(info, 0xAFC0, 16);
    gbk_alert_info_restore_push_status = dwin_gbk_create(info, 0xAFD0, 16);
    gbk_alert_info_alarm_time = dwin_gbk_create(info, 0xAFE0, 24);
    gbk_alert_info_alarm_push_time = dwin_gbk_create(info, 0xAFF8, 24);
    gbk_alert_info_alarm_recovery_time = dwin_gbk_create(info, 0xB010, 24);
    gbk_alert_info_restore_push_time = dwin_gbk_create(info, 0xB028, 24);
}

// Writes 2025-03-07 09:05:02 as "25.03.07-09:05:02", and "NULL" for a time that is unset, such as
// the recovery of an alarm still active. The text is cut to `size` and always terminated.
void ptime_to_string(const nullable_ptime& time, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0) return;
    // A special value (not-a-date-time, infinity) has no calendar fields to show.
    if (!time || time->is_special()) {
        std::snprintf(buffer, size, "NULL");
        return;
    }
    const boost::gregorian::date day = time->date();
    const boost::posix_time::time_duration clock = time->time_of_day();
    // The unit's format counts years from 2000, so 2125 shows as 125.
    std::snprintf(buffer, size, "%02d.%02d.%02d-%02d:%02d:%02d", static_cast<int>(day.year()) % 2000,
                  static_cast<int>(day.month()), static_cast<int>(day.day()), static_cast<int>(clock.hours()),
                  static_cast<int>(clock.minutes()), static_cast<int>(clock.seconds()));
}

// Reads one page of alarms and redraws every row, then the two page numbers. The database is read
// again on each call, so a redraw of the same page also picks up changes.
void display_alert_list(uint32_t now_page, uint32_t all_page)
{
    const cc::Logger log("2025");
    Sqlite_db& db = SqliteDbHolder::Instance();
    const uint32_t count = db.AlertGetAllNum();
    log.log(cc::DEBUG, "DATA ALL:%d NOW PAGE:%d ALL PAGE:%d", static_cast<int>(count), static_cast<int>(now_page),
            static_cast<int>(all_page));
    // A count of 0 from the menu is also what a locked database gives; when
    // this read finds alarms, the rows drawn must be openable and pageable.
    if (alert_num_cnt == 0 && count != 0) {
        alert_num_cnt = count;
        alert_all_page = screen_page_count(count);
        // The parameter is a copy of the old total, so it is renewed too; the page number drawn at
        // the end comes from it.
        all_page = alert_all_page;
    }

    // Page 0 never comes from the keys; taken as page 1 so the offset cannot wrap.
    const uint64_t first = now_page > 0 ? (uint64_t{now_page} - 1) * kRowsPerPage : 0;
    // Only the log uses this. The rows drawn depend on what the read returns.
    const uint64_t last = std::min<uint64_t>(first + kRowsPerPage, count);
    // AlertGetList is given an int offset, so a page starting beyond INT32_MAX is treated as empty
    // and drawn blank.
    const auto alarms = first <= INT32_MAX ? db.AlertGetList(static_cast<int>(first), kRowsPerPage)
                                           : std::vector<boost::shared_ptr<orvdevice_alert>>();
    log.log(cc::DEBUG, "TEST now_page:%d all_page:%d data_len:%d start_index:%d end_index:%d",
            static_cast<int>(now_page), static_cast<int>(all_page), static_cast<int>(alarms.size()),
            static_cast<int>(first), static_cast<int>(last));

    // Keeps the row index inside the widget arrays whatever number of alarms comes back.
    const size_t shown = std::min<size_t>(alarms.size(), kRowsPerPage);
    std::vector<std::uint32_t> devices;
    // Ids go in row order, repeats included, because the names are picked by row index below: one
    // name per id, in the same order, is relied on.
    for (size_t i = 0; i < shown; i++) devices.push_back(alarms[i]->data_id);
    // One read of the file for the whole page's device names.
    const std::vector<std::string> device_names = db.DeviceGetNames(devices);

    uint32_t row = 0;
    for (; row < shown; row++) {
        const orvdevice_alert& alarm = *alarms[row];
        char added[kTimeText] = {};
        char restored[kTimeText] = {};
        ptime_to_string(alarm.added_datetime, added, sizeof added);
        ptime_to_string(alarm.restore_datetime, restored, sizeof restored);
        log.log(cc::INFO, "id:%d data_id:%d level:%d signal_name:%s added_datetime:%s restore_datetime:%s",
                static_cast<int>(alarm.id), static_cast<int>(alarm.data_id), static_cast<int>(alarm.level),
                alarm.signal_name.c_str(), added, restored);

        char level[16] = {};
        // In UTF-8 the text after the number takes 10 bytes, which leaves room for five digits and
        // the terminating zero.
        std::snprintf(level, sizeof level, "%d 级告警", static_cast<int>(alarm.level));
        screen_show_text_limited(gbk_alert_level[row], level, kListBuffer, kLevelLimit);
        screen_show_text_limited(gbk_alert_device[row], device_names[row].c_str(), kListBuffer,
                                 kDeviceLimit);
        screen_show_text_limited(gbk_alert_info[row], alarm.signal_name.c_str(), kListBuffer, kNameLimit);
        dwin_gbk_show_string(gbk_alert_time[row], added);
    }
    // `row` carries on from the loop above, so a short last page clears the remaining lines.
    for (; row < kRowsPerPage; row++) show_blank_row(row);

    dwin_num_set_value_u16(num_alert_page_now, static_cast<uint16_t>(now_page));
    dwin_num_set_value_u16(num_alert_page_all, static_cast<uint16_t>(all_page));
}

// Fills the detail's widgets without switching pages. False means nothing was drawn, and the
// caller then stays on the list.
bool display_alert_info(uint32_t line, uint32_t now_page)
{
    const cc::Logger log("2025");
    // Positions count from the newest alarm; row `line` of page `now_page`.
    const int64_t position = (int64_t{now_page} - 1) * kRowsPerPage + int64_t{line} - 1;
    if (position < 0 || position >= int64_t{alert_num_cnt}) {
        log.log(cc::WARNING, "line:%d now_page:%d show_line:%d alert_num_cnt:%d", static_cast<int>(line),
                static_cast<int>(now_page), static_cast<int>(position), static_cast<int>(alert_num_cnt));
        return false;
    }
    log.log(cc::DEBUG, "line:%d now_page:%d show_line:%d", static_cast<int>(line), static_cast<int>(now_page),
            static_cast<int>(position));

    Sqlite_db& db = SqliteDbHolder::Instance();
    const auto found = db.AlertGetLineData(static_cast<uint32_t>(position));
    // The count was taken earlier than this read, so a position within it may still have no alarm.
    if (found.empty() || !found.front()) return false;
    const orvdevice_alert& alarm = *found.front();

    char added[kTimeText] = {};
    char restored[kTimeText] = {};
    char reported[kTimeText] = {};
    char restore_reported[kTimeText] = {};
    ptime_to_string(alarm.added_datetime, added, sizeof added);
    ptime_to_string(alarm.restore_datetime, restored, sizeof restored);
    ptime_to_string(alarm.upload_added_datetime, reported, sizeof reported);
    ptime_to_string(alarm.upload_restore_datetime, restore_reported, sizeof restore_reported);
    log.log(cc::DEBUG,
            "id:%d data_id:%d level:%d signal_name:%s signal_id:%s subject:%s added_datetime:%s "
            "restore_datetime:%s upload_added_datetime:%s upload_restore_datetime:%s",
            static_cast<int>(alarm.id), static_cast<int>(alarm.data_id), static_cast<int>(alarm.level),
            alarm.signal_name.c_str(), alarm.signal_id.c_str(), alarm.subject.c_str(), added, restored, reported,
            restore_reported);

    char id[16] = {};
    std::snprintf(id, sizeof id, "%d", static_cast<int>(alarm.id));
    dwin_gbk_show_string(gbk_alert_info_id, id);
    screen_show_text_limited(gbk_alert_info_dev_name, db.DeviceGetName(alarm.data_id).c_str(), kInfoBuffer,
                             kDeviceLimit);
    screen_show_text_limited(gbk_alert_info_level, level_name(alarm.level), kInfoBuffer, kLevelLimit);
    screen_show_text_limited(gbk_alert_info_alarm_name, alarm.signal_name.c_str(), kInfoBuffer, kNameLimit);
    screen_show_text_limited(gbk_alert_info_txt, alarm.subject.c_str(), kInfoBuffer, kSubjectLimit);
    // This area shows signal_id despite the handle's name; data_id serves to look up the device
    // name above.
    dwin_gbk_show_string(gbk_alert_info_data_id, alarm.signal_id.c_str());
    screen_show_text_limited(gbk_alert_info_alarm_push_status, alarm_report_state(alarm.status), kInfoBuffer,
                             kStateLimit);
    screen_show_text_limited(gbk_alert_info_restore_push_status, recovery_report_state(alarm.end_status),
                             kInfoBuffer, kStateLimit);
    // The handles' names do not say what the panel's project shows in these
    // areas: the second holds the recovery time, the third the time the
    // alarm was reported.
    dwin_gbk_show_string(gbk_alert_info_alarm_time, added);
    dwin_gbk_show_string(gbk_alert_info_alarm_push_time, restored);
    dwin_gbk_show_string(gbk_alert_info_alarm_recovery_time, reported);
    dwin_gbk_show_string(gbk_alert_info_restore_push_time, restore_reported);
    return true;
}

// Serves the buttons of both pages, so the code alone decides what happens.
void key_alert_show_callback(uint32_t code)
{
    cc::Logger("2025").log(cc::DEBUG, "key_alert_show_callback,val:%d", static_cast<int>(code));
    switch (code) {
    case BUTTON_ALERT_BACKUP:
        dwin_run(PAGE_20_MENU_INFO);
        break;
    case BUTTON_ALERT_LAST_PAGE:
        // On page 1 the number stays and the list is simply redrawn.
        if (alert_now_page > 1) alert_now_page--;
        display_alert_list(alert_now_page, alert_all_page);
        break;
    case BUTTON_ALERT_NEXT_PAGE:
        if (alert_now_page < alert_all_page) alert_now_page++;
        // If the total was still 1 because the count was 0, this call redraws page 1 and may raise
        // the total; the next press can then move on.
        display_alert_list(alert_now_page, alert_all_page);
        break;
    case BUTTON_ALERT_INFO_BACKUP:
        // Back to the list as it was drawn before the detail was opened.
        dwin_run(PAGE_90_ALERT_LIST);
        break;
    default:
        if (code >= BUTTON_ALERT_LINE_1 && code <= BUTTON_ALERT_LINE_9 &&
            display_alert_info(code - BUTTON_ALERT_LINE_1 + 1, alert_now_page))
            dwin_run(PAGE_95_ALERT_INFO);
        break;
    }
}
