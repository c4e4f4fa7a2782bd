#pragma once
// The decoder as the line goes: chunks of one or both directions come in as
// they are read, and each piece (frame, garbage, cut frame) and each mark
// goes out as soon as it is known, masked first (dwin_capture.h, with the
// screen map's secret entries), so no layer above ever holds a typed password.
//
// On a capture (a file or a pipe) pieces go out in the order their chunks
// complete them, and a partial frame waits for the next chunk that starts
// with a header, a mark, or the end. On a live line each chunk carries the
// monotonic time of its read: a partial frame that gets nothing for the stale
// bound is cut then, and the two directions are merged by the read time of
// each piece's first byte, so a piece waits while the other direction holds
// a partial frame that started before it.
#include "tools/line-decode/capture.h"
#include "tools/line-decode/frame_splitter.h"
#include "tools/screen-map/screen_map.h"
#include "utilities/utils_dwin/basic/dwin_capture.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace linedecode {

// One piece or mark as it goes out: the line printed, and what --save and
// --summary need.
struct Decoded {
    bool mark = false;
    std::string time;  // as the capture or the tap's clock wrote it; "" when none
    Direction dir = Direction::Unknown;
    Piece::Kind kind = Piece::Kind::Frame;  // pieces only
    Bytes bytes;                            // pieces, masked
    std::string mark_word;                  // marks: DWIN_CAPTURE_LINE_LOST_WORD or _BACK_WORD
    std::string why;                        // marks: the reason, may be ""
    std::string line;                       // what is printed
    // When it came, in seconds: the read time on a live line, else the
    // capture's time when it reads as one.
    std::optional<double> seconds;
};

using Sink = std::function<void(const Decoded&)>;

dwin_capture_dir_t capture_dir(Direction dir);

class Follower {
public:
    // `stale_ms` 0 for a capture; the stale bound of the line's rate
    // (dwin_frame_stale_ms) for a live one.
    Follower(const screenmap::ScreenMap& map, Sink sink, uint32_t stale_ms = 0);

    // One chunk, or one mark (chunk.mark set). `read_ms`: the monotonic time
    // of the read that brought it, on a live line.
    void take(const Chunk& chunk, uint64_t read_ms = 0);
    // Live: cuts each partial frame that got nothing for longer than the
    // stale bound by `now_ms`, and puts out what waited behind it.
    void expire(uint64_t now_ms);
    // Live: when the first held partial frame goes stale; nothing when none is held.
    std::optional<uint64_t> next_expiry() const;
    // The input ended or was stopped: every partial frame comes out cut,
    // then everything that waited.
    void finish();

    // Chunks with bytes and marks taken so far.
    size_t taken() const { return taken_; }

private:
    struct Wire {
        explicit Wire(dwin_frame_rule_t rule) : splitter(rule) {}
        FrameSplitter splitter;
        uint64_t last_ms = 0;  // read time of its last chunk
    };
    struct ChunkInfo {
        std::string time;
        uint64_t read_ms = 0;
    };
    struct Waiting {
        Decoded out;
        uint64_t read_ms;
        uint64_t seq;
    };

    Wire& wire(Direction dir);
    void put(const std::vector<Piece>& pieces, Direction dir);
    void put_mark(const Chunk& chunk, uint64_t read_ms);
    // When a piece or mark came, in seconds: its read time on a live line,
    // else its time in the capture.
    std::optional<double> seconds_at(const std::string& time, uint64_t read_ms) const;
    void cut(Wire& w, Direction dir);
    void queue(Decoded out, uint64_t read_ms);
    void release();
    void forget_chunks();

    const screenmap::ScreenMap& map_;
    const std::vector<dwin_secret_t> secrets_;
    Sink sink_;
    const uint32_t stale_ms_;
    std::map<Direction, Wire> wires_;
    // Time of each chunk a piece still to come may start in, by index.
    std::map<size_t, ChunkInfo> chunks_;
    size_t next_chunk_ = 0;
    std::deque<Waiting> waiting_;
    uint64_t next_seq_ = 0;
    size_t taken_ = 0;
};

// The lines of a whole capture (what the program prints for it).
std::vector<std::string> decode_capture(const Capture& capture, const screenmap::ScreenMap& map);

}  // namespace linedecode
