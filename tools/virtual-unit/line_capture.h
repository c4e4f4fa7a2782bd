#pragma once
// What of the panel's line leaves the page's program: the log's entries with
// the secret entries masked, a secret entry's panel memory as a password
// field shows it, and the log as a capture in the line decoder's input format
// (utilities/utils_dwin/basic/dwin_capture.h). Nothing here keeps state.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/panel-emulator/panel_emulator.h"
#include "utilities/utils_dwin/basic/dwin_capture.h"

namespace vunit {

// Does: a copy of `entry` whose bytes may be shown: a whole frame with the
// data of every secret entry masked; anything else (garbage, a frame cut
// short) masked as a piece of its side, since it may have lost the address
// that shows it secret. Marks carry no bytes and come back as they are.
panelemu::LoggedFrame masked_entry(const panelemu::LoggedFrame& entry, const std::vector<dwin_secret_t>& secrets);

// Does: what a panel's password field shows of one secret entry's words:
// one '*' per character of its text (GBK: a byte under 0x80 is one character,
// a lead byte 0x81..0xFE with its trail byte is one), then the text's end
// mark (FF FF or a zero) as the memory holds it, zeros after it. The text
// ends at the first 0x00 or 0xFF byte, or with the entry.
// Returns as many words as `entry` has.
std::vector<uint16_t> password_field_words(const std::vector<uint16_t>& entry);

// Does: replaces the words of `words` (read from address `first` on) that
// lie in a secret entry by that entry's password field. `entry_words(s)` must
// give the whole entry's words, as the panel holds them.
void show_secrets_as_fields(uint32_t first, std::vector<uint16_t>& words, const std::vector<dwin_secret_t>& secrets,
                            const std::function<std::vector<uint16_t>(const dwin_secret_t&)>& entry_words);

// Returns `when` as a capture's time: local time with milliseconds.
std::string capture_time(std::chrono::system_clock::time_point when);

// Returns the capture line of one entry, masked before: its wall-clock time,
// its direction and its bytes (several lines of at most a longest frame's
// bytes each, without the last newline, for a piece longer than that); a line-lost mark names `line` before its
// reason.
std::string capture_line(const panelemu::LoggedFrame& masked, const std::string& line);

}  // namespace vunit
