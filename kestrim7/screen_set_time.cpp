/*
 * Turns text typed on page 50 into a new system time. set_time_input picks the date or time set of
 * parser, field and messages by address, and set_clock_from runs it: parse, show, set the clock,
 * report. Malformed text stops after its pop-up, leaving field and clock alone.
 */
#include "kestrim7/screen_set_time.h"

#include "kestrim7/dgus_page.h"
#include "kestrim7/screen_common.h"
#include "kestrim7/screen_set.h"
#include "utilities/utils_sys/utils_sys.h"

#include <algorithm>
#include <ctime>
#include <string>

dwin_gbk_t gbk_set_data;
dwin_gbk_t gbk_set_time;
dwin_gbk_input_t gbk_input_set_data;
dwin_gbk_input_t gbk_input_set_time;

namespace {

constexpr uint16_t kAddrDateInput = 0x8220;
constexpr uint16_t kAddrTimeInput = 0x8230;
// Registry size of the two fields, in bytes.
constexpr uint16_t kClockFieldBytes = 16;

// The keypad's own separator is not fixed by the panel's project and the
// error pop-up asks for colons, while the time parser takes semicolons: take both.
std::string time_with_semicolons(std::string text)
{
    std::replace(text.begin(), text.end(), ':', ';');
    return text;
}

// What differs between the two inputs, so that set_clock_from needs no branch of its own.
struct ClockInput {
    bool (*parse)(const char*, tm*);
    dwin_gbk_t* field;
    const char* done;
    const char* failed;
    const char* malformed;
};

void set_clock_from(const ClockInput& input, const std::string& text, const std::string& shown)
{
    // Zeroed so that members the parser doesn't fill hold 0 rather than indeterminate values.
    tm parsed{};
    if (!input.parse(text.c_str(), &parsed)) {
        windows_popup_info(input.malformed);
        return;
    }
    // Draws the text as typed: 12:30:00 keeps its colons although the parser was given 12;30;00.
    dwin_gbk_show_string(*input.field, shown.c_str());
    windows_popup_info(util_set_system_time(&parsed, settings_sys) ? input.done : input.failed);
}

}  // namespace

void screen_set_time_create_widgets(dwin_gbk_input_cb_t input_callback)
{
    // Addresses and sizes of the panel's project.
    dwin_page_t page50 = page[PAGE_50_SET_TIME];
    gbk_set_data = dwin_gbk_create(page50, 0x8200, kClockFieldBytes);
    gbk_set_time = dwin_gbk_create(page50, 0x8210, kClockFieldBytes);
    gbk_input_set_data = dwin_gbk_input_create(page50, kAddrDateInput, input_callback);
    gbk_input_set_time = dwin_gbk_input_create(page50, kAddrTimeInput, input_callback);
}

void set_time_input(uint32_t addr, const uint8_t* text, uint8_t len)
{
    // `len` bounds the copy, so the panel's text needs no terminator; the string supplies the one
    // the parsers rely on.
    const std::string typed(reinterpret_cast<const char*>(text), len);
    if (addr == kAddrDateInput)
        set_clock_from({util_date_parse, &gbk_set_data, "日期设置成功!", "日期设置失败!", "日期格式错误! YYYY.MM.DD"},
                       typed, typed);
    else if (addr == kAddrTimeInput)
        set_clock_from({util_time_parse, &gbk_set_time, "时间设置成功!", "时间设置失败!", "时间格式错误! HH:MM:SS"},
                       time_with_semicolons(typed), typed);
}
