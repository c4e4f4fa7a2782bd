/*
 * Sorts the raw bytes of one panel frame into a kind, an address and data words, and phrases what
 * system addresses mean in writes, reads and returned data. read_frame_words does the sorting,
 * using the direction where requests and replies share a command; the address and words it yields
 * are the input the meaning functions work on. Those return an empty string when they have no
 * phrase. No state is kept between calls.
 */
#include "tools/screen-map/frame_words.h"

#include "tools/panel-emulator/dgus_frames.h"

#include <cstdio>

namespace screenmap {

namespace {

// An odd last byte becomes the high byte of a word with a zero low byte: AB CD EF gives 0xABCD,
// 0xEF00. That zero is padding, not a byte from the frame.
std::vector<uint16_t> words_of(const uint8_t* data, size_t size)
{
    std::vector<uint16_t> words;
    for (size_t i = 0; i < size; i += 2) {
        const unsigned high = data[i];
        const unsigned low = i + 1 < size ? data[i + 1] : 0;
        words.push_back(static_cast<uint16_t>(high << 8 | low));
    }
    return words;
}

// A write that ends before the words its address needs: said so, never
// filled in with zeros.
std::string cut_short(const std::string& what, size_t have, size_t need)
{
    // Both numbers count words and the plural follows need, as in "switch to page, short: 1 of 2
    // words".
    return what + ", short: " + std::to_string(have) + " of " + std::to_string(need) + (need == 1 ? " word" : " words");
}

}  // namespace

const char* frame_kind_name(FrameKind kind)
{
    switch (kind) {
    case FrameKind::Write: return "write";
    case FrameKind::Read: return "read";
    case FrameKind::Data: return "data";
    case FrameKind::Ack: return "ack";
    case FrameKind::RegWrite: return "reg-write";
    case FrameKind::RegRead: return "reg-read";
    case FrameKind::RegData: return "reg-data";
    case FrameKind::Other: break;
    }
    return "other";
}

// The caller passes exactly one frame: data size comes from n, and the length byte is looked at
// only to recognise an acknowledgement. Bytes without the frame head return the default result.
FrameWords read_frame_words(const uint8_t* b, size_t n, Direction dir)
{
    FrameWords f;
    if (n < 4 || b[0] != panelemu::kHeadHigh || b[1] != panelemu::kHeadLow) return f;
    f.cmd = b[3];
    // The panel acknowledges a register write as it does a variable write,
    // with its command; the controller never writes no bytes to a register.
    const bool acked = b[3] == panelemu::kCmdVarWrite || (b[3] == panelemu::kCmdRegWrite && dir != Direction::ToPanel);
    // Has to precede the address parsing, or the 4F 4B of an acknowledgement would be taken for
    // address 0x4F4B with no data.
    if (n == 6 && acked && b[2] == 3 && b[4] == 0x4F && b[5] == 0x4B) {
        f.kind = FrameKind::Ack;
        return f;
    }
    // A frame too short for an address keeps its command but has_addr stays unset.
    if (n < panelemu::kFrameOverhead) return f;
    f.has_addr = true;
    f.addr = static_cast<uint16_t>(b[4] << 8 | b[5]);
    const uint8_t* data = b + panelemu::kFrameOverhead;
    f.data_bytes = n - panelemu::kFrameOverhead;
    // With the direction unknown, a single data byte is taken as a request's count, since a reply
    // that carries data has its count byte and more.
    const bool request = dir == Direction::ToPanel || (dir == Direction::Unknown && f.data_bytes == 1);
    switch (f.cmd) {
    case panelemu::kCmdVarWrite:
        f.kind = FrameKind::Write;
        f.words = words_of(data, f.data_bytes);
        break;
    case panelemu::kCmdVarRead:
        if (request && f.data_bytes == 1) {
            f.kind = FrameKind::Read;
            f.count = data[0];
        } else if (f.data_bytes >= 1) {
            // A read reply and a touch report look alike on the wire: count, then words.
            f.kind = FrameKind::Data;
            // The words come from the bytes present, skipping the count byte without comparing it
            // with them.
            f.words = words_of(data + 1, f.data_bytes - 1);
        }
        break;
    case panelemu::kCmdRegWrite: f.kind = FrameKind::RegWrite; break;
    case panelemu::kCmdRegRead:
        f.kind = request ? FrameKind::RegRead : FrameKind::RegData;
        // Only the first data byte is kept, as the count; register contents are not copied out.
        if (f.data_bytes >= 1) f.count = data[0];
        break;
    default: break;
    }
    return f;
}

std::string system_write_meaning(uint16_t addr, const std::vector<uint16_t>& words)
{
    const auto word = [&](size_t i) { return i < words.size() ? unsigned{words[i]} : 0u; };
    const size_t n = words.size();
    // Matches the start address only, so a write that begins at 0x0081 and runs over the
    // brightness word gets no brightness phrase.
    switch (addr) {
    case panelemu::kVarPageJump:
        if (n < 2) return cut_short("switch to page", n, 2);
        // Any other first word falls through to the empty string, as the page switch depends on
        // that magic word.
        if (word(0) == panelemu::kPageJumpMagic) return "switch to page " + std::to_string(word(1));
        break;
    case panelemu::kVarPopup:
        if (n < 1) return cut_short("pop-up window", n, 1);
        if (word(0) == panelemu::kPopupOpenMagic) {
            if (n < 2) return cut_short("open the pop-up window", n, 2);
            return "open the pop-up window (page " + std::to_string(word(1)) + ")";
        }
        // One word is enough to close, and a single zero byte counts too, because words_of pads it
        // to 0x0000.
        return "close the pop-up window";
    case 0x0080: return "backlight configuration";
    case panelemu::kVarBacklightSet:
        if (n < 1) return cut_short("brightness", n, 1);
        // Words 0x320A and 0x0BB8 read "brightness 50% (dimmed 10%), dims after 30 s": the delay
        // is in 10 ms steps, 3000 / 100 = 30, and a part second is dropped.
        return "brightness " + std::to_string(word(0) >> 8) + "% (dimmed " + std::to_string(word(0) & 0xFF) + "%)" +
               (n > 1 ? ", dims after " + std::to_string(word(1) / 100) + " s" : "");
    case panelemu::kVarRtcSet:
        if (n < 4) return cut_short("set the panel clock", n, 4);
        return "set the panel clock";
    case 0x00A0: return "key tone";
    default: break;
    }
    return "";
}

std::string system_read_meaning(uint16_t addr)
{
    switch (addr) {
    case panelemu::kVarCurrentPage: return "ask the current page";
    case panelemu::kVarRtc: return "ask the panel clock";
    case 0x000F: return "ask the panel version";
    case panelemu::kVarBacklightLevel: return "ask the backlight level";
    case 0x0080: return "ask the backlight configuration";
    default: return "";
    }
}

std::string system_data_meaning(uint16_t addr, const std::vector<uint16_t>& words)
{
    // Guards the words[0] read below.
    if (words.empty()) return "";
    const unsigned first = words[0];
    char text[64];
    switch (addr) {
    case panelemu::kVarCurrentPage: return "current page " + std::to_string(first);
    // The level sits in the low byte; the high byte is masked off.
    case panelemu::kVarBacklightLevel: return "backlight level " + std::to_string(first & 0xFF);
    case 0x000F: return "DGUS version " + std::to_string(first >> 8) + ", OS version " + std::to_string(first & 0xFF);
    case panelemu::kVarRtc:
        if (words.size() < 4) break;
        // The low byte of the second word, the weekday, is left out. 0x1802, 0x1D04, 0x0E1E,
        // 0x0500 print as "panel clock 2024-02-29 14:30:05".
        std::snprintf(text, sizeof text, "panel clock 20%02u-%02u-%02u %02u:%02u:%02u", first >> 8, first & 0xFF,
                      unsigned{words[1]} >> 8, unsigned{words[2]} >> 8, words[2] & 0xFFu, unsigned{words[3]} >> 8);
        return text;
    case 0x0080:
        // A missing second word prints as 0x0000, so one word of data still gets a phrase.
        std::snprintf(text, sizeof text, "backlight configuration 0x%04X 0x%04X", first,
                      words.size() > 1 ? unsigned{words[1]} : 0u);
        return text;
    default: break;
    }
    return "";
}

}  // namespace screenmap
