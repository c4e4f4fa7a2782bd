#include "tools/virtual-unit/frame_meaning.h"

#include "tools/screen-map/frame_words.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace vunit {

namespace {

std::string hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
    return text;
}

Json::Value json_words(const std::vector<uint16_t>& words)
{
    Json::Value out(Json::arrayValue);
    for (uint16_t w : words) out.append(w);
    return out;
}

std::string meaning_of(const screenmap::FrameWords& f)
{
    using screenmap::FrameKind;
    const std::string at = hex4(f.addr);
    switch (f.kind) {
    case FrameKind::Ack: return "write acknowledged";
    case FrameKind::Write: {
        const std::string special = screenmap::system_write_meaning(f.addr, f.words);
        return special.empty() ? "write " + std::to_string(f.words.size()) + " words at " + at : special;
    }
    case FrameKind::Read: {
        const std::string special = screenmap::system_read_meaning(f.addr);
        return special.empty() ? "read " + std::to_string(f.count) + " words at " + at : special;
    }
    case FrameKind::Data: {
        const std::string special = screenmap::system_data_meaning(f.addr, f.words);
        return special.empty() ? std::to_string(f.words.size()) + " words of " + at : special;
    }
    case FrameKind::RegWrite: return "write " + std::to_string(f.data_bytes) + " register bytes at " + at;
    case FrameKind::RegRead: return "read register bytes at " + at;
    case FrameKind::RegData: return "register bytes of " + at;
    case FrameKind::Other: break;
    }
    const bool known = f.cmd >= panelemu::kCmdRegWrite && f.cmd <= panelemu::kCmdVarRead;
    return f.has_addr && !known ? "unknown command" : "not a whole frame";
}

}  // namespace

Json::Value describe_frame(const panelemu::LoggedFrame& frame, panelemu::Clock::time_point origin)
{
    Json::Value out(Json::objectValue);
    const bool to_panel = frame.dir == panelemu::Direction::FromController;
    const screenmap::FrameWords f =
        screenmap::read_frame_words(frame.bytes.data(), frame.bytes.size(),
                                    to_panel ? screenmap::Direction::ToPanel : screenmap::Direction::FromPanel);
    out["i"] = Json::UInt64(frame.index);
    out["dir"] = to_panel ? "to-panel" : "from-panel";
    out["ms"] = Json::Int64(std::chrono::duration_cast<std::chrono::milliseconds>(frame.at - origin).count());
    out["hex"] = panelemu::to_hex(frame.bytes);
    if (frame.dir == panelemu::Direction::LineLost || frame.dir == panelemu::Direction::LineBack) {
        const bool lost = frame.dir == panelemu::Direction::LineLost;
        out["dir"] = "line";
        out["cmd"] = lost ? "line-lost" : "line-back";
        out["meaning"] = lost ? "line lost: the serial port went away" : "line back: the serial port is open again";
        return out;
    }
    out["cmd"] = screenmap::frame_kind_name(f.kind);
    out["meaning"] = meaning_of(f);
    if (f.has_addr) out["addr"] = f.addr;
    if (f.kind == screenmap::FrameKind::Write || f.kind == screenmap::FrameKind::Data) out["words"] = json_words(f.words);
    if (f.kind == screenmap::FrameKind::Read) out["count"] = f.count;
    return out;
}

}  // namespace vunit
