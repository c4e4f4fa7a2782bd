#pragma once
// Joins the chunks of one direction of the line into frames, whatever way
// the line cut them: a frame split across chunks waits for its rest, several
// frames in one chunk come out one by one. Nothing is dropped: bytes that do
// not start a frame come out as garbage, and a frame whose rest never comes
// as a cut frame.
//
// What is a frame is the display library's rule for the direction
// (dwin_frame.h), cut by its reader core; when a capture does not say the
// direction, a frame of either one. Garbage is joined into one piece up to
// the next 5A A5. A frame still waiting for its rest is cut when the next
// chunk starts with a frame's header, or when the capture ends: frame data
// may hold 5A A5 itself (the clock and page commands do), so only a chunk
// boundary is taken as a sign of a lost rest.
#include "utilities/utils_dwin/basic/dwin_frame.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace linedecode {

struct Piece {
    enum class Kind { Frame, Garbage, Cut };
    Kind kind;
    std::vector<uint8_t> bytes;
    size_t chunk;  // index of the chunk the first byte came in
};

// A frame by the rule of either direction: for captures that do not say
// which side sent a chunk.
dwin_frame_shape_t frame_either_way(const uint8_t* bytes, size_t size);

class FrameSplitter {
public:
    explicit FrameSplitter(dwin_frame_rule_t rule);

    // Takes chunk number `chunk` and appends every piece it completes. A
    // chunk that is not `fresh` goes on from the one before (a raw stream's
    // next read), so it cuts nothing by starting with a header.
    void feed(const uint8_t* bytes, size_t size, size_t chunk, std::vector<Piece>* out, bool fresh = true);
    // The capture has ended, or what is held is taken to be lost: whatever is
    // held comes out.
    void finish(std::vector<Piece>* out);

    // Bytes of a partial frame held for the next chunk.
    size_t held() const { return dwin_frame_reader_held(&core_); }
    // The chunk the first held byte came in; only while held() > 0.
    size_t held_chunk() const { return chunks_.front().first; }

    // 5A A5, a length and a command the rule does not refuse at `bytes`.
    bool starts_frame(const uint8_t* bytes, size_t size) const;

private:
    void drain(std::vector<Piece>* out);
    // The partial frame held, as a cut frame (a lone 5A as garbage).
    void flush(std::vector<Piece>* out);
    void end_garbage(std::vector<Piece>* out);
    // The next `size` bytes of the line, as a piece of `kind`.
    Piece take(Piece::Kind kind, const uint8_t* bytes, size_t size);

    dwin_frame_rule_t rule_;
    dwin_frame_reader_t core_;
    // Chunk index and count of the bytes fed and not yet in a piece, in line order.
    std::deque<std::pair<size_t, size_t>> chunks_;
    // Skipped bytes not yet put out, so garbage comes out joined.
    std::vector<Piece> garbage_;
};

}  // namespace linedecode
