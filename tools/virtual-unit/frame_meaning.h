#pragma once
// Plain-words reading of one DGUS-II frame for the page's frame log: what the
// command does, at which address, with which data. Widget names come from the
// page's screen map; here only the panel's own system variables are named.
#include <json/value.h>

#include "tools/panel-emulator/panel_emulator.h"

namespace vunit {

// {"i": log index, "dir": "to-panel" | "from-panel" | "line", "ms": time
// since `origin`, "hex", "cmd": "write" | "read" | "data" | "ack" |
// "reg-write" | "reg-read" | "reg-data" | "other" | "line-lost" |
// "line-back", "addr", "words": [...] (writes and data), "count" (reads),
// "meaning": text}. The "line" entries mark where the line went away and
// came back, and carry no bytes.
Json::Value describe_frame(const panelemu::LoggedFrame& frame, panelemu::Clock::time_point origin);

}  // namespace vunit
