#pragma once
// Plain-words reading of one DGUS-II frame for the page's frame log: what the
// command does, at which address, with which data, and the widgets of the
// screen map it touches. Only the panel's own system variables get a meaning
// of their own here.
#include <json/value.h>

#include <string>

#include "tools/panel-emulator/panel_emulator.h"

namespace vunit {

// Returns {"i": log index, "dir": "to-panel" | "from-panel" | "line", "time":
// wall-clock time as a capture writes it, "hex", "cmd": "write" | "read" |
// "data" | "ack" | "reg-write" | "reg-read" | "reg-data" | "other" |
// "line-lost" | "line-back", "addr", "words": [...] (writes and data),
// "count" (reads), "widgets": [{"name", "kind", "pages": [...] (empty: every
// page), "secret"}], "meaning": text}. The "line" entries mark where the line
// went away (with the reason) and came back, and carry no bytes. `frame` is
// described as it is: mask it first (masked_entry()).
Json::Value describe_frame(const panelemu::LoggedFrame& frame);

// Which described frames the page's log shows. Marks of the line pass every
// filter but the direction's.
struct LogFilter {
    std::string dir;     // "to-panel", "from-panel", "line"; "" for all
    int page = -1;       // frames at a widget of this page; -1 for all
    std::string widget;  // frames at a widget whose name holds this text; "" for all

    bool matches(const Json::Value& described) const;
};

}  // namespace vunit
