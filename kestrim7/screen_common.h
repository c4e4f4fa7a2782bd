#pragma once
// What every screen shares: the page objects, the pop-up window, and the
// text and paging helpers. Display thread only, like all screen code: the
// dispatcher calls the screens' callbacks while it parses a frame.
#include "utilities/utils_dwin/dwin.h"

#include <cstddef>
#include <cstdint>

// Page objects 0 to 254, index = page id; filled by the display thread
// before any widget is created.
constexpr int kPageObjects = 255;
extern dwin_page_t page[kPageObjects];

// Rows of every paged list on the panel (devices, signals, alarms).
constexpr uint32_t kRowsPerPage = 9;

// Pages needed for `items` rows: items / 9, plus one for a remainder.
uint32_t screen_page_count(uint32_t items);

// Shows UTF-8 `text` in `field` as GBK, converted into a zeroed buffer of
// `buffer_size` bytes (so at most buffer_size - 1 bytes reach the panel; a
// longer text is cut before the character that does not fit). buffer_size <= 256.
void screen_show_text(dwin_gbk_t field, const char* text, size_t buffer_size);

// Like screen_show_text(), with the conversion limited to `out_limit` bytes
// of GBK (out_limit < buffer_size): the form used where a field must also
// leave room in a larger work buffer.
void screen_show_text_limited(dwin_gbk_t field, const char* text, size_t buffer_size, uint16_t out_limit);

// Opens the prompt window over the current page with `text` (UTF-8; at most
// 31 bytes of GBK are shown). A second call while it is open replaces the text.
void windows_popup_info(const char* text);
// Hides the prompt window.
void windows_popup_info_close();
