#pragma once
// Frames of a DGUS-II panel without checksum, as the panel puts them on the
// wire: 5A A5, a length byte counting what follows it, the command, a
// big-endian address, then the data. Builders return whole frames; nothing
// here does I/O, so the formats are tested as byte arrays. The frame
// constants are the display library's (dwin_frame.h): the panel and the
// controller speak one grammar.
#include "utilities/utils_dwin/basic/dwin_frame.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace panelemu {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kHeadHigh = DWIN_FRAME_HEAD_HIGH;
constexpr uint8_t kHeadLow = DWIN_FRAME_HEAD_LOW;
constexpr uint8_t kCmdRegWrite = DWIN_CMD_REG_WRITE;
constexpr uint8_t kCmdRegRead = DWIN_CMD_REG_READ;
constexpr uint8_t kCmdVarWrite = DWIN_CMD_VAR_WRITE;
constexpr uint8_t kCmdVarRead = DWIN_CMD_VAR_READ;

// Header, length byte, command and two address bytes.
constexpr size_t kFrameOverhead = DWIN_FRAME_HEADER_SIZE;
// The length byte counts command, address and data, so data never exceeds 252 bytes.
constexpr size_t kMaxData = DWIN_FRAME_DATA_MAX;
// A read reply also carries its count byte: 251 data bytes, 125 whole words.
constexpr size_t kMaxReplyWords = (kMaxData - 1) / 2;
constexpr size_t kMaxReplyBytes = kMaxData - 1;

// System variables the emulator gives a meaning to.
constexpr uint16_t kVarCurrentPage = 0x0014;  // current page id, kept by the panel
constexpr uint16_t kVarPageJump = 0x0084;     // 5A01, page id: switch pages
constexpr uint16_t kPageJumpMagic = 0x5A01;
constexpr uint16_t kVarPopup = 0x00E8;        // 5A01, page id: open the pop-up window
constexpr uint16_t kPopupOpenMagic = 0x5A01;
constexpr uint16_t kVarRtc = 0x0010;          // 4 words: yy, month, day, weekday, hour, minute, second, 0
constexpr uint16_t kVarBacklightLevel = 0x0031;  // low byte: the backlight level in use
constexpr uint16_t kVarBacklightCtrl = 0x0080;   // 5Axx write key, then bit 2 of the next word: dimming on
constexpr uint16_t kVarBacklightSet = 0x0082;    // high byte: brightness when active
constexpr uint16_t kVarRtcSet = 0x009C;       // 5AA5, yy month, day hour, minute second
constexpr uint16_t kRtcSetMagic = 0x5AA5;

// One frame as it stood on the wire, header included.
struct Frame {
    Bytes bytes;

    uint8_t length() const { return bytes[2]; }
    uint8_t cmd() const { return bytes[3]; }
    uint16_t addr() const { return static_cast<uint16_t>(bytes[4] << 8 | bytes[5]); }
    // Everything after the address: data of a write, count byte and data of a reply.
    const uint8_t* data() const { return bytes.data() + kFrameOverhead; }
    size_t data_size() const { return bytes.size() - kFrameOverhead; }
    bool operator==(const Frame& other) const { return bytes == other.bytes; }
};

// 5A A5 03 82 4F 4B: the panel's answer to every variable write.
Bytes frame_write_ack();
// Variable read reply or touch report: 5A A5, 2N + 4, 83, address, N, then the words high byte first.
Bytes frame_var_report(uint16_t addr, const std::vector<uint16_t>& words);
// Same shape with the data given as bytes (an odd count is padded with one
// zero byte). Reports are cut to the 125 words a frame can carry, so input
// from a front end can never build a broken frame.
Bytes frame_var_report_bytes(uint16_t addr, const Bytes& data);
// Register read reply: 5A A5, N + 4, 81, address, N, then the N bytes.
Bytes frame_reg_reply(uint16_t addr, const Bytes& data);
// What a controller sends; the emulator's own tests speak with these and
// keep within the 252 data bytes a frame holds.
Bytes frame_var_write(uint16_t addr, const std::vector<uint16_t>& words);
Bytes frame_var_read(uint16_t addr, uint8_t words);
Bytes frame_reg_write(uint16_t addr, const Bytes& data);
Bytes frame_reg_read(uint16_t addr, uint8_t count);

// Touch reports a technician causes (variable auto-upload):
// a key: one word, the key code.
Bytes frame_key_report(uint16_t addr, uint16_t code);
// typed text: the text bytes as the panel holds them (GBK), then FF FF; an odd
// total is padded with one zero byte so the report is whole words. Text
// beyond 248 bytes is cut, keeping the end mark.
Bytes frame_text_report(uint16_t addr, const Bytes& text);
// a number from the keypad: the 11-byte form, two words, value high word first.
Bytes frame_number_report(uint16_t addr, uint32_t value);

// Hex dump "5A A5 03 ..." for failure messages and the frame log.
std::string to_hex(const Bytes& bytes);

}  // namespace panelemu
