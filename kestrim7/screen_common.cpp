#include "kestrim7/screen_common.h"

#include "utilities/utils_sys/utils_sys.h"

#include <cstring>

dwin_page_t page[kPageObjects];

// Prompt window text field and the panel variable that lays page 7 over the
// current one; the field itself belongs to the global widgets.
extern dwin_gbk_t gbk_info_display;

namespace {

constexpr size_t kMaxTextBuffer = 256;
constexpr size_t kPopupBuffer = 32;

}  // namespace

uint32_t screen_page_count(uint32_t items)
{
    return items / kRowsPerPage + (items % kRowsPerPage != 0 ? 1 : 0);
}

void screen_show_text(dwin_gbk_t field, const char* text, size_t buffer_size)
{
    char gbk[kMaxTextBuffer] = {};
    if (buffer_size > sizeof gbk) buffer_size = sizeof gbk;
    util_utf8_to_gbk(text, gbk, buffer_size);
    gbk[buffer_size - 1] = '\0';  // a text cut by the conversion carries no terminator
    dwin_gbk_show_string(field, gbk);
}

void screen_show_text_limited(dwin_gbk_t field, const char* text, size_t buffer_size, uint16_t out_limit)
{
    char gbk[kMaxTextBuffer] = {};
    if (buffer_size > sizeof gbk) buffer_size = sizeof gbk;
    util_utf8_to_gbk_size(text, gbk, buffer_size, out_limit);
    gbk[buffer_size - 1] = '\0';
    dwin_gbk_show_string(field, gbk);
}

void windows_popup_info(const char* text)
{
    // A variable write of 5A01, 0007 to 0x00E8: show prompt page 7 over the current page.
    uint8_t open_prompt[] = {0x5A, 0xA5, 0x07, 0x82, 0x00, 0xE8, 0x5A, 0x01, 0x00, 0x07};
    char gbk[kPopupBuffer] = {};
    util_utf8_to_gbk(text, gbk, sizeof gbk);
    gbk[sizeof gbk - 1] = '\0';
    dwin_uart_send(open_prompt, sizeof open_prompt);
    dwin_gbk_show_string(gbk_info_display, gbk);
}

void windows_popup_info_close()
{
    // The panel takes a single zero byte at 0x00E8 as "close the prompt".
    uint8_t close_prompt[] = {0x5A, 0xA5, 0x04, 0x82, 0x00, 0xE8, 0x00};
    dwin_uart_send(close_prompt, sizeof close_prompt);
}
