/*
 * Runs page 70, where a paged list of devices stands beside the paged signals of the chosen
 * device. A key press changes a page number or the chosen device, then the drawing functions read
 * the database or the device data again, so nothing shown is kept between calls except the page
 * numbers and the chosen id. Choosing a device must come before drawing its signals, because the
 * choice resets the signal paging that the drawing uses. The device page count is only read here,
 * while the signal page count is recomputed on each successful read.
 */
#include "kestrim7/screen_data.h"

#include "kestrim7/Kestrim7.h"
#include "kestrim7/dgus_page.h"
#include "kestrim7/log/cc_log.h"
#include "kestrim7/screen_common.h"
#include "kestrim7/signal_table.h"
#include "kestrim7/sqlite/orvdevice_db.h"
#include "utilities/utils_sys/utils_sys.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

uint32_t device_now_page = 1;
uint32_t device_all_page = 1;
uint32_t signal_now_page = 1;
uint32_t signal_all_page = 1;
// 0 until a row has been chosen; display_device_chose() also returns 0 for a row number outside 1
// to 9.
uint32_t device_chose_device_id = 0;

dwin_num_t num_device_page_all;
dwin_num_t num_device_page_now;
dwin_num_t num_signal_page_all;
dwin_num_t num_signal_page_now;
dwin_icon_t icon_device_state;
dwin_gbk_t gbk_update_time;
dwin_num_t num_device_id[kRowsPerPage];
dwin_icon_t icon_device_chose[kRowsPerPage];
dwin_gbk_t gbk_device_name[kRowsPerPage];
dwin_button_t key_data_show;
dwin_gbk_t gbk_device_signed_key[kRowsPerPage];
dwin_gbk_t gbk_device_signed_val[kRowsPerPage];

namespace {

// Panel variable addresses of page 70, fixed by the panel's project.
constexpr uint16_t kAddrDevicePageAll = 0x9601;
constexpr uint16_t kAddrDevicePageNow = 0x9602;
constexpr uint16_t kAddrSignalPageAll = 0x9603;
constexpr uint16_t kAddrSignalPageNow = 0x9604;
constexpr uint16_t kAddrDeviceState = 0x9605;
constexpr uint16_t kAddrUpdateTime = 0x9610;
// Nine rows fill this block exactly: row 8 lies at 0x962F, directly before the first choice icon
// at 0x9630.
constexpr uint16_t kAddrDeviceId = 0x9627;      // + row
constexpr uint16_t kAddrDeviceChose = 0x9630;   // + row
constexpr uint16_t kAddrDeviceName = 0x9640;    // + 0x20 * row
constexpr uint16_t kAddrDataKey = 0x96FF;
constexpr uint16_t kAddrSignalName = 0x9760;    // + 0x20 * row
constexpr uint16_t kAddrSignalValue = 0x9880;   // + 0x20 * row
// Signal names and values leave no gap: the ninth name starts at 0x9760 + 8 * 0x20 = 0x9860, and
// one more step is 0x9880, the first value. A tenth row would write into the next block.
constexpr uint16_t kRowStride = 0x20;

constexpr uint16_t kUpdateTimeField = 22;  // bytes
constexpr uint16_t kTextField = 32;        // bytes of every name and value field

// A device whose last-communication stamp is older than this shows offline.
constexpr uint32_t kOnlineLimitSeconds = 30;

// Only fills the buffer, which must hold kUpdateTimeSize bytes; the caller draws it. The format
// gives 17 characters, which fit the 22-byte field.
void show_now_as_update_time(char* update_time)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(update_time, kUpdateTimeSize, "%y/%m/%d %H:%M:%S", &local);
}

// One table entry into a 32-byte field. Entries are ready for the panel, but
// a cache name that is not in the dictionary is its raw text of any length,
// which must not run on into the neighbouring fields.
void show_entry(dwin_gbk_t field, const std::string& text)
{
    if (text.empty()) {
        dwin_gbk_clear(field);
        return;
    }
    // Cuts by bytes, so a 40-byte text sends its first 32.
    dwin_gbk_show_string(field, text.substr(0, kTextField).c_str());
}

void blank_signal_rows()
{
    for (uint32_t row = 0; row < kRowsPerPage; ++row) {
        dwin_gbk_show_string(gbk_device_signed_key[row], " ");
        dwin_gbk_show_string(gbk_device_signed_val[row], " ");
    }
}

// The table is flat: pair p has its name at entry 2p and its value at 2p + 1, and `kv_len` counts
// entries, not pairs. Paging therefore starts at 20 entries, ten pairs; page 2 then begins at pair
// 9, entries 18 and 19.
void show_signal_rows(const std::vector<std::string>& table, size_t kv_len)
{
    // Up to nine pairs fit one page, which then shows whatever page is asked for.
    const size_t first_pair = kv_len > 2 * kRowsPerPage + 1 ? (signal_now_page - 1) * kRowsPerPage : 0;
    for (uint32_t row = 0; row < kRowsPerPage; ++row) {
        const size_t pair = first_pair + row;
        // Requires the value's entry to exist too, so a name without a value at the end of an odd
        // count is not shown. With 21 entries, pair 10 would need entry 21 and its row stays
        // empty.
        const bool read = 2 * pair + 1 < kv_len;
        show_entry(gbk_device_signed_key[row], read ? table[2 * pair] : std::string());
        show_entry(gbk_device_signed_val[row], read ? table[2 * pair + 1] : std::string());
    }
}

// Returns 0 on success. The cache is asked only after the first source fails, and its call takes
// no `update_time`, so it cannot supply a time of its own. Without the global object the result is
// -1 and nothing is read.
int read_signals(uint32_t device_id, std::vector<std::string>& table, size_t* kv_len, char* update_time)
{
    if (gKestrim7 == nullptr) return -1;
    const int ret = gKestrim7->device_get_data_803(device_id, table.data(), kv_len, update_time);
    if (ret == 0) {
        cc::Logger("2025").log(cc::DEBUG, "device_get_data_803 success,device_id:%d", device_id);
        return 0;
    }
    cc::Logger("2025").log(cc::DEBUG, "device_get_data_803 failed,now try device_get_data_cache,device_id:%d ,ret:%d",
                           device_id, ret);
    return gKestrim7->device_get_data_cache(device_id, table.data(), kv_len);
}

// Keys 1 and 2: the device page changed (or was asked to), so its first row
// becomes the chosen device.
void show_device_page_from_first_row()
{
    // The order matters: the list is drawn for the new page, the choice then looks up its first
    // row and resets the signal paging, and the signals are drawn last with that id.
    display_device_list(static_cast<uint8_t>(device_now_page), static_cast<uint16_t>(device_all_page));
    device_chose_device_id = display_device_chose(1);
    display_signal_data(device_chose_device_id);
}

}  // namespace

void screen_data_create_keys()
{
    key_data_show = dwin_button_create(page[PAGE_70_DATA_LIST], kAddrDataKey, key_data_show_callback);
}

void screen_data_create_widgets()
{
    dwin_page_t page70 = page[PAGE_70_DATA_LIST];
    num_device_page_all = dwin_num_create(page70, kAddrDevicePageAll, DWIN_NUM_TYPE_U16);
    num_device_page_now = dwin_num_create(page70, kAddrDevicePageNow, DWIN_NUM_TYPE_U16);
    num_signal_page_all = dwin_num_create(page70, kAddrSignalPageAll, DWIN_NUM_TYPE_U16);
    num_signal_page_now = dwin_num_create(page70, kAddrSignalPageNow, DWIN_NUM_TYPE_U16);
    icon_device_state = dwin_icon_create(page70, kAddrDeviceState, 0);
    gbk_update_time = dwin_gbk_create(page70, kAddrUpdateTime, kUpdateTimeField);
    for (uint32_t row = 0; row < kRowsPerPage; ++row)
        num_device_id[row] = dwin_num_create(page70, kAddrDeviceId + row, DWIN_NUM_TYPE_U16);
    for (uint32_t row = 0; row < kRowsPerPage; ++row)
        icon_device_chose[row] = dwin_icon_create(page70, kAddrDeviceChose + row, 0);
    for (uint32_t row = 0; row < kRowsPerPage; ++row)
        gbk_device_name[row] = dwin_gbk_create(page70, kAddrDeviceName + kRowStride * row, kTextField);
    for (uint32_t row = 0; row < kRowsPerPage; ++row)
        gbk_device_signed_key[row] = dwin_gbk_create(page70, kAddrSignalName + kRowStride * row, kTextField);
    for (uint32_t row = 0; row < kRowsPerPage; ++row)
        gbk_device_signed_val[row] = dwin_gbk_create(page70, kAddrSignalValue + kRowStride * row, kTextField);
}

void display_device_list(uint8_t now_page, uint16_t all_page)
{
    Sqlite_db& db = SqliteDbHolder::Instance();
    const uint32_t count = db.DeviceGetAllNum();
    cc::Logger("2025").log(cc::DEBUG, "DATA ALL:%d NOW PAGE:%d ALL PAGE:%d", count, device_now_page, device_all_page);

    // A page past the last device (the table shrank since it was chosen) shows no rows.
    const int start = (static_cast<int>(now_page) - 1) * static_cast<int>(kRowsPerPage);
    const int end = std::min(static_cast<int>(now_page) * static_cast<int>(kRowsPerPage), static_cast<int>(count));
    std::vector<boost::shared_ptr<orvdevice_device>> devices;
    if (start >= 0 && end > start) devices = db.DeviceGetList(start, end - start);

    uint32_t row = 0;
    // Also bounded by the size of the result, since the list may hold fewer devices than were
    // counted just before.
    for (; row < kRowsPerPage && row < devices.size(); ++row) {
        const orvdevice_device& d = *devices[row];
        cc::Logger("2025").log(cc::INFO, "id:%d device_id:%s port:%d dev_name:%s model:%s extra_para:%s", d.id,
                               d.device_id.c_str(), d.port, d.device_name.c_str(), d.model.c_str(),
                               d.extra_para.c_str());
        dwin_num_set_value_u16(num_device_id[row], static_cast<uint16_t>(d.id));
        screen_show_text(gbk_device_name[row], d.device_name.c_str(), kTextField);
    }
    // Overwrites the rows left from a fuller page, which would otherwise stay on the panel.
    for (; row < kRowsPerPage; ++row) {
        dwin_num_set_value_u16(num_device_id[row], 0);
        dwin_gbk_show_string(gbk_device_name[row], " ");
    }
    // Both numbers are the caller's, not derived from the count read above.
    dwin_num_set_value_u16(num_device_page_now, now_page);
    dwin_num_set_value_u16(num_device_page_all, all_page);
}

// Marks one row of the current device page and returns the id found at its position. It relies on
// device_now_page, so the page must be set before the call.
uint32_t display_device_chose(uint8_t chose_flage)
{
    // Leaves before the icons and the signal paging are touched.
    if (chose_flage < 1 || chose_flage > kRowsPerPage) return 0;
    for (uint32_t row = 0; row < kRowsPerPage; ++row) dwin_icon_set_index(icon_device_chose[row], row + 1 == chose_flage ? 1 : 0);
    // Another device has its own number of signals, so the page reached for the previous one must
    // not carry over.
    signal_all_page = 1;
    signal_now_page = 1;
    // Turns page and row into a position counted from 0: row 3 of page 2 gives (2 - 1) * 9 + 3 - 1
    // = 11.
    return SqliteDbHolder::Instance().DeviceGetLineId((device_now_page - 1) * kRowsPerPage + chose_flage - 1);
}

void display_signal_data(uint32_t device_id)
{
    char update_time[kUpdateTimeSize] = {};
    // Filled before the read, so a time is there to show when the data come from the cache.
    show_now_as_update_time(update_time);
    cc::Logger("2025").log(cc::DEBUG, "device_id:%d", device_id);

    std::vector<std::string> table(kSignalTableEntries);
    size_t kv_len = 0;
    const int ret = read_signals(device_id, table, &kv_len, update_time);
    if (ret != 0) {
        cc::Logger("2025").log(cc::WARNING, "device_get_data_803 and device_get_data_cache failed,device_id:%d ,ret:%d",
                               device_id, ret);
        // On failure the old signals are removed, but signal_all_page keeps its last value and is
        // drawn again below.
        dwin_icon_set_index(icon_device_state, 0);
        dwin_gbk_show_string(gbk_update_time, kUpdateTimeUnknown);
        blank_signal_rows();
    } else {
        // Being offline changes only the icon; the values that were read are still shown.
        if (util_get_device_comm_status(static_cast<int>(device_id), kOnlineLimitSeconds) != 0) {
            dwin_icon_set_index(icon_device_state, 0);
            cc::Logger("2025").log(cc::WARNING, "device_id:%d comm status offline", device_id);
        } else {
            dwin_icon_set_index(icon_device_state, 1);
            cc::Logger("2025").log(cc::DEBUG, "device_id:%d comm status online", device_id);
        }
        dwin_gbk_show_string(gbk_update_time, update_time);
        // Two entries make one signal: 20 entries are 10 signals and 2 pages. No entries give 0
        // pages, and the next-page key then does not advance.
        signal_all_page = screen_page_count(static_cast<uint32_t>(kv_len / 2));
        cc::Logger("2025").log(cc::DEBUG, "signal_all_page:%d", signal_all_page);
        show_signal_rows(table, kv_len);
    }
    dwin_num_set_value_u16(num_signal_page_now, static_cast<uint16_t>(signal_now_page));
    dwin_num_set_value_u16(num_signal_page_all, static_cast<uint16_t>(signal_all_page));
    cc::Logger("2025").log(cc::DEBUG, "display_signal_data end,device_id:%d", device_id);
}

void key_data_show_callback(uint32_t code)
{
    cc::Logger("2025").log(cc::DEBUG, "key_data_show_callback,val:%d", code);
    switch (code) {
    case BUTTON_DATA_BACKUP:
        dwin_run(PAGE_20_MENU_INFO);
        return;
    case BUTTON_DATA_DEV_LAST_PAGE:
        // At the first page the number stays, but the redraw still happens, so the key also
        // refreshes the page and returns the choice to row 1.
        if (device_now_page > 1) --device_now_page;
        show_device_page_from_first_row();
        return;
    case BUTTON_DATA_DEV_NEXT_PAGE:
        if (device_now_page < device_all_page) ++device_now_page;
        show_device_page_from_first_row();
        return;
    case BUTTON_DATA_DATA_LAST_PAGE:
        // Signal paging keeps the chosen device and does not go through display_device_chose(),
        // which would set the page back to 1.
        if (signal_now_page > 1) --signal_now_page;
        display_signal_data(device_chose_device_id);
        return;
    case BUTTON_DATA_DATA_NEXT_PAGE:
        if (signal_now_page < signal_all_page) ++signal_now_page;
        display_signal_data(device_chose_device_id);
        return;
    default:
        // Needs the nine line codes to be consecutive: the code four above BUTTON_DATA_LINE_1
        // chooses row 5. Codes outside the range are only logged.
        if (code >= BUTTON_DATA_LINE_1 && code <= BUTTON_DATA_LINE_9) {
            device_chose_device_id = display_device_chose(static_cast<uint8_t>(code - BUTTON_DATA_LINE_1 + 1));
            display_signal_data(device_chose_device_id);
        }
        return;
    }
}
