/*
 * Frames are built as byte vectors in layers: the typed builders lay out the data part, and
 * frame() puts header, length, command and address before it. The reports a touch causes all end
 * in frame_var_report_bytes(), which alone cuts and pads its data. The builders keep no state, so
 * they can be called in any order.
 */
#include "tools/panel-emulator/dgus_frames.h"

#include <algorithm>
#include <cstdio>

namespace panelemu {

namespace {

// The length byte counts the command, two address bytes and the data, so one data byte gives 4.
// Callers must keep the data within 252 bytes: 253 would wrap the length to 0.
Bytes frame(uint8_t cmd, uint16_t addr, const Bytes& data)
{
    Bytes out{kHeadHigh, kHeadLow, static_cast<uint8_t>(3 + data.size()), cmd,
              static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr & 0xFF)};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes word_bytes(const std::vector<uint16_t>& words)
{
    Bytes out;
    out.reserve(words.size() * 2);
    for (uint16_t w : words) {
        out.push_back(static_cast<uint8_t>(w >> 8));
        out.push_back(static_cast<uint8_t>(w & 0xFF));
    }
    return out;
}

}  // namespace

Bytes frame_write_ack()
{
    return {kHeadHigh, kHeadLow, DWIN_FRAME_ACK_LENGTH, kCmdVarWrite, DWIN_FRAME_ACK_HIGH, DWIN_FRAME_ACK_LOW};
}

Bytes frame_var_report_bytes(uint16_t addr, const Bytes& data)
{
    // The count byte is in words, rounded up: 3 bytes give a count of 2 and one zero byte of
    // padding. At the cap of 250 bytes the count is 125 and the length byte 254.
    const size_t kept = std::min(data.size(), kMaxReplyWords * 2);
    Bytes body{static_cast<uint8_t>((kept + 1) / 2)};
    body.insert(body.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(kept));
    if (kept % 2 != 0) body.push_back(0);
    return frame(kCmdVarRead, addr, body);
}

Bytes frame_var_report(uint16_t addr, const std::vector<uint16_t>& words)
{
    return frame_var_report_bytes(addr, word_bytes(words));
}

// Unlike a variable report, the count byte is in bytes and the data is neither cut nor padded.
Bytes frame_reg_reply(uint16_t addr, const Bytes& data)
{
    Bytes body{static_cast<uint8_t>(data.size())};
    body.insert(body.end(), data.begin(), data.end());
    return frame(kCmdRegRead, addr, body);
}

Bytes frame_var_write(uint16_t addr, const std::vector<uint16_t>& words)
{
    return frame(kCmdVarWrite, addr, word_bytes(words));
}

Bytes frame_var_read(uint16_t addr, uint8_t words)
{
    return frame(kCmdVarRead, addr, {words});
}

Bytes frame_reg_write(uint16_t addr, const Bytes& data)
{
    return frame(kCmdRegWrite, addr, data);
}

Bytes frame_reg_read(uint16_t addr, uint8_t count)
{
    return frame(kCmdRegRead, addr, {count});
}

Bytes frame_key_report(uint16_t addr, uint16_t code)
{
    return frame_var_report(addr, {code});
}

Bytes frame_text_report(uint16_t addr, const Bytes& text)
{
    // Room for the end mark in the largest report.
    Bytes data(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), kMaxReplyWords * 2 - 2)));
    // Added after the cut to 248 bytes, so both marks fit into the 250 a report takes. Three text
    // bytes become 5 with the marks and 6 after padding, three words.
    data.push_back(0xFF);
    data.push_back(0xFF);
    return frame_var_report_bytes(addr, data);
}

Bytes frame_number_report(uint16_t addr, uint32_t value)
{
    // 0x00012345 goes out as the words 0001 and 2345.
    return frame_var_report(addr, {static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(value & 0xFFFF)});
}

std::string to_hex(const Bytes& bytes)
{
    std::string out;
    char two[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        if (i != 0) out += ' ';
        out += two;
    }
    return out;
}

}  // namespace panelemu
