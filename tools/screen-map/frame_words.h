#pragma once
// What one DGUS-II frame says, before any widget is named: its kind, its
// address and its words, and the meaning of the panel's system variables.
// The page's frame log and the line decoder read frames through this.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace screenmap {

enum class Direction { Unknown, ToPanel, FromPanel };

enum class FrameKind { Write, Read, Data, Ack, RegWrite, RegRead, RegData, Other };

// "write", "read", "data", "ack", "reg-write", "reg-read", "reg-data", "other".
const char* frame_kind_name(FrameKind kind);

struct FrameWords {
    FrameKind kind = FrameKind::Other;
    bool has_addr = false;  // header, length, command and address are there
    uint8_t cmd = 0;
    uint16_t addr = 0;
    std::vector<uint16_t> words;  // writes and data, high byte first; an odd last byte counts as a high byte
    unsigned count = 0;           // reads: words (variables) or bytes (registers) asked for
    size_t data_bytes = 0;        // bytes after the address
};

// Reads the frame `bytes` (header included). A read request and a read reply
// or touch report share command 0x83; with the direction unknown, a frame
// holding only its count byte is taken for the request, which is the one
// that never carries data.
FrameWords read_frame_words(const uint8_t* bytes, size_t size, Direction dir);

// Plain words for a write to, or a read of, one of the panel's system
// variables (page switch, pop-up, backlight, clock, key tone); "" for any
// other address. A write with fewer words than its address needs is said
// to be short ("switch to page, short: 1 of 2 words").
std::string system_write_meaning(uint16_t addr, const std::vector<uint16_t>& words);
std::string system_read_meaning(uint16_t addr);
// The same for the panel's reply to such a read: "current page 70".
std::string system_data_meaning(uint16_t addr, const std::vector<uint16_t>& words);

}  // namespace screenmap
