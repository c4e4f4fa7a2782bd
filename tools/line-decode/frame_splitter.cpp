/*
 * Cuts the line's bytes into frames, garbage and cut frames by driving the reader core. feed()
 * records each chunk's size, then alternates between handing bytes to the core and draining the
 * pieces it has ready. take() uses up the chunk records as pieces come out, so each byte must pass
 * through it once and in line order, or later pieces get the wrong chunk.
 */
#include "tools/line-decode/frame_splitter.h"

#include <algorithm>

namespace linedecode {

namespace {

// Header, length byte and command: enough to tell a frame from garbage.
constexpr size_t kFrameStart = 4;

}  // namespace

dwin_frame_shape_t frame_either_way(const uint8_t* bytes, size_t size)
{
    const dwin_frame_shape_t from = dwin_frame_from_panel(bytes, size);
    const dwin_frame_shape_t to = dwin_frame_to_panel(bytes, size);
    // Whole wins over partial, so bytes complete in one direction do not wait because the other
    // would want more.
    if (from == DWIN_FRAME_WHOLE || to == DWIN_FRAME_WHOLE) return DWIN_FRAME_WHOLE;
    if (from == DWIN_FRAME_PARTIAL || to == DWIN_FRAME_PARTIAL) return DWIN_FRAME_PARTIAL;
    return DWIN_FRAME_NONE;
}

FrameSplitter::FrameSplitter(dwin_frame_rule_t rule) : rule_(rule)
{
    dwin_frame_reader_init(&core_, rule);
}

bool FrameSplitter::starts_frame(const uint8_t* bytes, size_t size) const
{
    // A chunk under four bytes never counts as a start, so it goes on filling the held frame.
    return size >= kFrameStart && rule_(bytes, size) != DWIN_FRAME_NONE;
}

void FrameSplitter::feed(const uint8_t* bytes, size_t size, size_t chunk, std::vector<Piece>* out, bool fresh)
{
    if (fresh && dwin_frame_reader_held(&core_) > 0 && starts_frame(bytes, size)) flush(out);
    if (size > 0) chunks_.emplace_back(chunk, size);
    for (;;) {
        // The core may take fewer bytes than offered, so ready pieces are drained before each feed
        // and once more after the last byte.
        drain(out);
        if (size == 0) break;
        const size_t taken = dwin_frame_reader_feed(&core_, bytes, size);
        bytes += taken;
        size -= taken;
    }
    end_garbage(out);
}

void FrameSplitter::finish(std::vector<Piece>* out)
{
    flush(out);
}

void FrameSplitter::drain(std::vector<Piece>* out)
{
    const uint8_t* piece = nullptr;
    uint16_t size = 0;
    dwin_piece_kind_t kind;
    while ((kind = dwin_frame_reader_next(&core_, &piece, &size)) != DWIN_PIECE_NONE) {
        if (kind == DWIN_PIECE_FRAME) {
            end_garbage(out);
            out->push_back(take(Piece::Kind::Frame, piece, size));
            continue;
        }
        // A refused header starts garbage of its own.
        const bool header = size >= 2 && piece[0] == DWIN_FRAME_HEAD_HIGH && piece[1] == DWIN_FRAME_HEAD_LOW;
        if (header || garbage_.empty()) {
            end_garbage(out);
            garbage_.push_back(take(Piece::Kind::Garbage, piece, size));
        } else {
            const Piece more = take(Piece::Kind::Garbage, piece, size);
            garbage_.back().bytes.insert(garbage_.back().bytes.end(), more.bytes.begin(), more.bytes.end());
        }
    }
}

void FrameSplitter::flush(std::vector<Piece>* out)
{
    end_garbage(out);
    const uint8_t* piece = nullptr;
    const uint16_t size = dwin_frame_reader_flush(&core_, &piece);
    // A single held byte is too little to call a cut frame.
    if (size > 0) out->push_back(take(size >= 2 ? Piece::Kind::Cut : Piece::Kind::Garbage, piece, size));
}

void FrameSplitter::end_garbage(std::vector<Piece>* out)
{
    for (Piece& p : garbage_) out->push_back(std::move(p));
    garbage_.clear();
}

Piece FrameSplitter::take(Piece::Kind kind, const uint8_t* bytes, size_t size)
{
    Piece piece{kind, std::vector<uint8_t>(bytes, bytes + size), chunks_.front().first};
    // With chunks (4, 3 bytes) and (5, 6 bytes), a piece of 5 is marked chunk 4, removes that
    // record and leaves 4 bytes in chunk 5.
    for (size_t left = size; left > 0;) {
        size_t& count = chunks_.front().second;
        const size_t used = std::min(left, count);
        count -= used;
        left -= used;
        if (count == 0) chunks_.pop_front();
    }
    return piece;
}

}  // namespace linedecode
