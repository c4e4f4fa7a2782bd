#pragma once
// Reading a capture of the panel's line into chunks: the bytes one read (or
// one line of a sniffer's log) held, with the time and direction the capture
// gives them. Nothing here knows frames; frame_splitter joins the chunks.
//
// A capture is hex text when its first non-blank line is UTF-8 text without
// control characters other than tab, CR and LF; anything else is raw bytes.
// A raw capture of the line always holds the header 5A A5, and 0xA5 after 'Z'
// is never UTF-8, so a raw capture with a frame on its first line is never
// mistaken for text. A later line of hex text that is not such text is
// unreadable: one damaged line does not turn the rest into raw bytes.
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
// log as the browser copies it (a meaning line, then the hex line). A line
// with a time or a direction whose words all look like bytes but are not
// (a digit missing, a letter beyond F) is unreadable: it is reported, not
// taken for a note.
//
// The capture format of the project's own tools (dwin_capture.h: the tap's
// --save, the page's saved capture, the unit's recorder) is this text too,
// with its time ("2026-12-26 05:51:16.123") and the words to-panel and
// from-panel: each of its lines holds one piece of the line (a frame, skipped
// bytes or a cut frame), so a partial frame in one is cut where the line
// ends. Its comment lines ("#") are skipped, and its mark lines
// ("TIME line-lost WHY", "TIME line-back") come out in their place.
#include <cstddef>
#include <cstdint>
#include <optional>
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
    // A mark line's word and reason ("line-lost panel UART /dev/ttyS1: end of
    // file", "line-back"); such a chunk holds no bytes.
    std::string mark;
    // One whole piece of the line (the capture format's line): a partial
    // frame in it is cut at its end.
    bool whole = false;
    // Starts a new chunk of the capture, after which a held partial frame is
    // cut if this one starts with a header; false for the second and later
    // reads of a raw stream, whose boundaries mean nothing.
    bool fresh = true;
};

struct Capture {
    std::vector<Chunk> chunks;
    size_t text_lines = 0;       // non-blank lines without bytes
    size_t first_text_line = 0;  // the first of them, 0 when none
    // Lines with a time or direction whose bytes are not hex, and lines that
    // are not text.
    std::vector<size_t> unreadable;
};

// Text this long before a non-blank line has ended is hex text all the same.
constexpr size_t kDecideWithin = 4096;

// The format the start of an input shows, nothing while it cannot tell yet
// (no non-blank line ended). `whole`: the input ends here.
std::optional<Format> format_of_start(const char* bytes, size_t size, bool whole);
Format detect_format(const std::string& input);
Capture read_capture(const std::string& input, Format format);

// Reads a hex capture one line at a time, as it comes.
class HexLines {
public:
    enum class Kind { Chunk, Mark, Text, Comment, Skipped, Unreadable, NotText };
    // Line `number` (without its newline). Chunk and Mark fill *out; Text is a
    // note without bytes of its own, Skipped a blank line, Unreadable bytes
    // that are not hex, NotText a line that is not UTF-8 text.
    Kind read(const std::string& text, size_t number, Chunk* out);

private:
    // Time and direction of the last note, for the bytes line after it.
    std::string pending_time_;
    Direction pending_dir_ = Direction::Unknown;
};

// Seconds of a capture's time ("12.345", "12:00:01.250", "2025-05-01
// 12:00:01.250"), counted from an epoch of its own form; nothing when the
// text is no time this reads.
std::optional<double> seconds_of(const std::string& time);

}  // namespace linedecode
