#include "tools/virtual-unit/frame_meaning.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace vunit {

namespace {

using panelemu::Bytes;

std::string hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
    return text;
}

// Words of a data part, high byte first; an odd last byte counts as a high byte.
Json::Value words_of(const uint8_t* data, size_t size)
{
    Json::Value words(Json::arrayValue);
    for (size_t i = 0; i < size; i += 2) {
        const unsigned high = data[i];
        const unsigned low = i + 1 < size ? data[i + 1] : 0;
        words.append(high << 8 | low);
    }
    return words;
}

std::string system_write_meaning(uint16_t addr, const Json::Value& words)
{
    const auto word = [&](Json::ArrayIndex i) { return i < words.size() ? words[i].asUInt() : 0u; };
    switch (addr) {
    case panelemu::kVarPageJump:
        if (word(0) == panelemu::kPageJumpMagic) return "switch to page " + std::to_string(word(1));
        break;
    case panelemu::kVarPopup:
        if (word(0) == panelemu::kPopupOpenMagic) return "open the pop-up window (page " + std::to_string(word(1)) + ")";
        return "close the pop-up window";
    case 0x0080: return "backlight configuration";
    case 0x0082:
        return "brightness " + std::to_string(word(0) >> 8) + "% (dimmed " + std::to_string(word(0) & 0xFF) + "%)" +
               (words.size() > 1 ? ", dims after " + std::to_string(word(1) / 100) + " s" : "");
    case 0x009C: return "set the panel clock";
    case 0x00A0: return "key tone";
    default: break;
    }
    return "";
}

std::string system_read_meaning(uint16_t addr)
{
    switch (addr) {
    case panelemu::kVarCurrentPage: return "ask the current page";
    case 0x0010: return "ask the panel clock";
    case 0x000F: return "ask the panel version";
    case 0x0031: return "ask the backlight level";
    case 0x0080: return "ask the backlight configuration";
    default: return "";
    }
}

}  // namespace

Json::Value describe_frame(const panelemu::LoggedFrame& frame, panelemu::Clock::time_point origin)
{
    Json::Value out(Json::objectValue);
    const Bytes& b = frame.bytes;
    const bool to_panel = frame.dir == panelemu::Direction::FromController;
    out["i"] = Json::UInt64(frame.index);
    out["dir"] = to_panel ? "to-panel" : "from-panel";
    out["ms"] = Json::Int64(std::chrono::duration_cast<std::chrono::milliseconds>(frame.at - origin).count());
    out["hex"] = panelemu::to_hex(b);
    if (frame.dir == panelemu::Direction::LineLost || frame.dir == panelemu::Direction::LineBack) {
        const bool lost = frame.dir == panelemu::Direction::LineLost;
        out["dir"] = "line";
        out["cmd"] = lost ? "line-lost" : "line-back";
        out["meaning"] = lost ? "line lost: the serial port went away" : "line back: the serial port is open again";
        return out;
    }
    out["cmd"] = "other";
    out["meaning"] = "not a whole frame";
    if (b.size() < 4 || b[0] != panelemu::kHeadHigh || b[1] != panelemu::kHeadLow) return out;
    if (b.size() == 6 && b[3] == panelemu::kCmdVarWrite && b[4] == 0x4F && b[5] == 0x4B) {
        out["cmd"] = "ack";
        out["meaning"] = "write acknowledged";
        return out;
    }
    if (b.size() < panelemu::kFrameOverhead) return out;
    const uint16_t addr = static_cast<uint16_t>(b[4] << 8 | b[5]);
    const uint8_t* data = b.data() + panelemu::kFrameOverhead;
    const size_t size = b.size() - panelemu::kFrameOverhead;
    out["addr"] = addr;
    switch (b[3]) {
    case panelemu::kCmdVarWrite: {
        const Json::Value words = words_of(data, size);
        out["cmd"] = "write";
        out["words"] = words;
        const std::string special = system_write_meaning(addr, words);
        out["meaning"] = special.empty() ? "write " + std::to_string(words.size()) + " words at " + hex4(addr) : special;
        break;
    }
    case panelemu::kCmdVarRead:
        if (to_panel && size == 1) {
            out["cmd"] = "read";
            out["count"] = data[0];
            const std::string special = system_read_meaning(addr);
            out["meaning"] = special.empty() ? "read " + std::to_string(data[0]) + " words at " + hex4(addr) : special;
        } else if (size >= 1) {
            // A read reply and a touch report look alike on the wire: count, then words.
            const Json::Value words = words_of(data + 1, size - 1);
            out["cmd"] = "data";
            out["words"] = words;
            out["meaning"] = std::to_string(words.size()) + " words of " + hex4(addr);
        }
        break;
    case panelemu::kCmdRegWrite:
        out["cmd"] = "reg-write";
        out["meaning"] = "write " + std::to_string(size) + " register bytes at " + hex4(addr);
        break;
    case panelemu::kCmdRegRead:
        if (to_panel) {
            out["cmd"] = "reg-read";
            out["meaning"] = "read register bytes at " + hex4(addr);
        } else {
            out["cmd"] = "reg-data";
            out["meaning"] = "register bytes of " + hex4(addr);
        }
        break;
    default: out["meaning"] = "unknown command"; break;
    }
    return out;
}

}  // namespace vunit
