#pragma once
// Reading a capture of the panel's line into chunks: the bytes one read (or
// one line of a sniffer's log) held, with the time and direction the capture
// gives them. Nothing here knows frames; frame_splitter joins the chunks.
//
// A capture is hex text when it is UTF-8 text without control characters
// other than tab, CR and LF; anything else is raw bytes. A raw capture of the
// line always holds the header 5A A5, and 0xA5 after 'Z' is never UTF-8, so
// no capture with a frame in it is mistaken for text.
//
// Hex text, one frame or one chunk a line:
//     [TIME] [DIRECTION] BYTES [| anything]
// TIME: one or two words holding digits and at least one of ". : - /", in
// [] or () or not ("12.345", "12:00:01.250", "[2025-05-01 12:00:01.250]").
// DIRECTION: "→", ">", ">>", "->", "TX", "to-panel" (controller to panel);
// "←", "<", "<<", "<-", "RX", "from-panel" (panel to controller); any case,
// an optional ":", arrows may touch the time ("→0.123").
// BYTES: two hex digits each, blank- or comma-separated or run together,
// "0x" allowed ("5A A5 03", "5AA503", "0x5A,0xA5").
// A line whose bytes are followed by other words (not set off by "|"), or
// that holds no bytes, is a text line: its time and direction, if any, go to
// the next line with bytes but none of its own. That reads the page's frame
// log as the browser copies it (a meaning line, then the hex line).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/screen-map/frame_words.h"

namespace linedecode {

using Bytes = std::vector<uint8_t>;
using screenmap::Direction;

enum class Format { Raw, Hex };

struct Chunk {
    std::string time;  // as the capture wrote it; "" when it gave none
    Direction dir = Direction::Unknown;
    Bytes bytes;
    size_t line = 0;  // 1-based line of a hex capture; 0 for raw
};

struct Capture {
    std::vector<Chunk> chunks;
    size_t text_lines = 0;       // non-blank lines without bytes
    size_t first_text_line = 0;  // the first of them, 0 when none
};

Format detect_format(const std::string& input);
Capture read_capture(const std::string& input, Format format);

}  // namespace linedecode
