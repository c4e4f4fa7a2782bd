/*
 * Turns one logged frame into the JSON object for the frame log, and decides which of these
 * objects pass a filter. describe_frame() has the bytes split into command, address and data by
 * the screen map's reader; meaning_of() then words the text and widgets_json() looks up the
 * widgets on the same address range. LogFilter::matches() works on the finished JSON and not on
 * the frame, so the key names written by the one are read by the other and must change together.
 * No state is kept between calls.
 */
#include "tools/virtual-unit/frame_meaning.h"

#include "tools/screen-map/frame_words.h"
#include "tools/screen-map/screen_map.h"
#include "tools/virtual-unit/line_capture.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace vunit {

namespace {

// The mask keeps the number to four digits, so with "0x" and the terminating zero the text takes 7
// of the 8 bytes: 0x1F becomes "0x001F".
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

// For writes, reads and data the screen map is asked first for a special reading of the address.
// An empty answer means there is none and the plain wording is used, so a read of 2 words at
// 0x1000 gives "read 2 words at 0x1000".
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
    // Reached for frames of kind Other. The range test relies on the command codes from
    // kCmdRegWrite to kCmdVarRead standing next to each other; a known command that still ended up
    // here is reported as incomplete, not as unknown.
    const bool known = f.cmd >= panelemu::kCmdRegWrite && f.cmd <= panelemu::kCmdVarRead;
    return f.has_addr && !known ? "unknown command" : "not a whole frame";
}

// Variable frames only: a register frame's address is no variable's.
Json::Value widgets_json(const screenmap::FrameWords& f)
{
    using screenmap::FrameKind;
    Json::Value out(Json::arrayValue);
    if (!f.has_addr || (f.kind != FrameKind::Write && f.kind != FrameKind::Read && f.kind != FrameKind::Data))
        return out;
    // A read request names a count but carries no data, so its extent comes from the count; writes
    // and data extend as far as the words they carry.
    const size_t words = f.kind == FrameKind::Read ? f.count : f.words.size();
    for (const screenmap::Widget* w : screenmap::ScreenMap::builtin().widgets_at(f.addr, words)) {
        Json::Value entry(Json::objectValue);
        entry["name"] = w->name;
        entry["kind"] = screenmap::kind_name(w->kind);
        Json::Value pages(Json::arrayValue);
        for (int p : w->pages) pages.append(p);
        entry["pages"] = pages;
        entry["secret"] = w->secret;
        out.append(entry);
    }
    return out;
}

}  // namespace

Json::Value describe_frame(const panelemu::LoggedFrame& frame)
{
    Json::Value out(Json::objectValue);
    // The log names the direction by its sender and the page by its receiver, so FromController
    // becomes "to-panel".
    const bool to_panel = frame.dir == panelemu::Direction::FromController;
    const screenmap::FrameWords f =
        screenmap::read_frame_words(frame.bytes.data(), frame.bytes.size(),
                                    to_panel ? screenmap::Direction::ToPanel : screenmap::Direction::FromPanel);
    out["i"] = Json::UInt64(frame.index);
    out["dir"] = to_panel ? "to-panel" : "from-panel";
    out["time"] = capture_time(frame.wall);
    out["hex"] = panelemu::to_hex(frame.bytes);
    // Marks have no frame to interpret, so this branch overwrites the direction and returns before
    // the command and address keys are derived from f. The widgets key is still set, to an empty
    // array, so readers of the JSON find it in marks too.
    if (frame.dir == panelemu::Direction::LineLost || frame.dir == panelemu::Direction::LineBack) {
        const bool lost = frame.dir == panelemu::Direction::LineLost;
        out["dir"] = "line";
        out["cmd"] = lost ? "line-lost" : "line-back";
        const std::string why = frame.why.empty() ? "" : " (" + frame.why + ")";
        out["meaning"] = lost ? "line lost: the serial port went away" + why : "line back: the serial port is open again";
        out["widgets"] = Json::Value(Json::arrayValue);
        return out;
    }
    out["cmd"] = screenmap::frame_kind_name(f.kind);
    out["meaning"] = meaning_of(f);
    if (f.has_addr) out["addr"] = f.addr;
    if (f.kind == screenmap::FrameKind::Write || f.kind == screenmap::FrameKind::Data) out["words"] = json_words(f.words);
    if (f.kind == screenmap::FrameKind::Read) out["count"] = f.count;
    out["widgets"] = widgets_json(f);
    return out;
}

bool LogFilter::matches(const Json::Value& described) const
{
    const std::string d = described["dir"].asString();
    if (!dir.empty() && d != dir) return false;
    // This must stand between the direction test and the widget tests: a mark has an empty widgets
    // array, which would fail any search for a page or a name.
    if (d == "line") return true;
    const Json::Value& widgets = described["widgets"];
    if (page >= 0) {
        const bool on_page = std::any_of(widgets.begin(), widgets.end(), [&](const Json::Value& w) {
            const Json::Value& pages = w["pages"];
            return std::any_of(pages.begin(), pages.end(), [&](const Json::Value& p) { return p.asInt() == page; });
        });
        if (!on_page) return false;
    }
    // A plain, case-sensitive substring search in the widget names; one hit among the touched
    // widgets is enough.
    return widget.empty() || std::any_of(widgets.begin(), widgets.end(), [&](const Json::Value& w) {
               return w["name"].asString().find(widget) != std::string::npos;
           });
}

}  // namespace vunit
