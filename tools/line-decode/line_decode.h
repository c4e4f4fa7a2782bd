#pragma once
// One line of plain words per frame of a capture:
//     [TIME] [DIRECTION] KIND ADDRESS WIDGET (PAGES) VALUE
// KIND is the frame's kind (write, read, data, ack, reg-write, reg-read,
// reg-data), WIDGET the screen map's name for the address (or the system
// variable's meaning, or "unknown address"), VALUE the number, icon index,
// key code or text (GBK shown as UTF-8) the frame carries. Garbage and cut
// frames get a line of their own with their bytes; a secret entry's bytes
// are never printed. The bytes handed in here are masked already
// (dwin_capture.h); follower.h does that.
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/line-decode/capture.h"
#include "tools/line-decode/frame_splitter.h"
#include "tools/screen-map/screen_map.h"

namespace linedecode {

// The line of one whole frame, without time and direction.
std::string describe_frame(const Bytes& frame, Direction dir, const screenmap::ScreenMap& map);

// The line of a piece (frame, garbage or cut frame), without time and direction.
std::string describe_piece(Piece::Kind kind, const Bytes& bytes, Direction dir, const screenmap::ScreenMap& map);

// The parts that are not empty, a blank between each two.
std::string join(std::initializer_list<std::string> parts);

// "1 byte", "3 bytes": a count and its unit.
std::string count_of(size_t n, const char* unit);

// "to-panel", "from-panel", or "" for a direction the capture does not give.
const char* direction_name(Direction dir);

}  // namespace linedecode
