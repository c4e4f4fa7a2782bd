/*
 * Joins chunks into pieces, masks and describes them, and hands them to the sink. Each direction
 * has its own splitter, so bytes of the two never mix. With a stale bound of 0 pieces go straight
 * to the sink; otherwise they wait in a queue that release() empties in order of read time. Each
 * step that can produce pieces ends with release() and then forget_chunks(), because release()
 * still looks up the chunks that forget_chunks() drops.
 */
#include "tools/line-decode/follower.h"

#include "tools/line-decode/line_decode.h"

#include <algorithm>

namespace linedecode {

dwin_capture_dir_t capture_dir(Direction dir)
{
    switch (dir) {
    case Direction::ToPanel: return DWIN_CAPTURE_TO_PANEL;
    case Direction::FromPanel: return DWIN_CAPTURE_FROM_PANEL;
    case Direction::Unknown: break;
    }
    return DWIN_CAPTURE_EITHER;
}

// The map is kept by reference and must outlive the follower.
Follower::Follower(const screenmap::ScreenMap& map, Sink sink, uint32_t stale_ms)
    : map_(map), secrets_(map.secret_entries()), sink_(std::move(sink)), stale_ms_(stale_ms)
{
}

Follower::Wire& Follower::wire(Direction dir)
{
    const dwin_frame_rule_t rule = dir == Direction::ToPanel     ? dwin_frame_to_panel
                                   : dir == Direction::FromPanel ? dwin_frame_from_panel
                                                                 : frame_either_way;
    // Creates the wire on first use only; later calls return the same one with the partial frame
    // it holds.
    return wires_.try_emplace(dir, rule).first->second;
}

void Follower::take(const Chunk& chunk, uint64_t read_ms)
{
    if (!chunk.mark.empty()) {
        ++taken_;
        // The line was gone or came back: nothing held from before it can
        // still be completed. A mark of one wire (a tap's adapter) is that
        // wire's alone.
        for (auto& [dir, w] : wires_)
            if (chunk.dir == Direction::Unknown || chunk.dir == dir) cut(w, dir);
        // The cuts come before the mark, so frames broken by a lost line are put out ahead of it;
        // at equal read times the lower seq keeps that order.
        put_mark(chunk, read_ms);
        release();
        forget_chunks();
        return;
    }
    if (chunk.bytes.empty()) return;
    ++taken_;
    const size_t index = next_chunk_++;
    // Must be stored before put(), which looks up each piece's time by this index.
    chunks_[index] = ChunkInfo{chunk.time, read_ms};
    Wire& w = wire(chunk.dir);
    // Cut before the new bytes are fed, or they would be joined to the stale frame. The difference
    // is unsigned, so read times must not run backwards.
    if (stale_ms_ > 0 && w.splitter.held() > 0 && read_ms - w.last_ms > stale_ms_) cut(w, chunk.dir);
    w.last_ms = read_ms;
    std::vector<Piece> pieces;
    // On a live line a chunk is one read, whose boundary means nothing.
    w.splitter.feed(chunk.bytes.data(), chunk.bytes.size(), index, &pieces, chunk.fresh && stale_ms_ == 0);
    if (chunk.whole) w.splitter.finish(&pieces);
    put(pieces, chunk.dir);
    release();
    forget_chunks();
}

void Follower::expire(uint64_t now_ms)
{
    if (stale_ms_ == 0) return;
    for (auto& [dir, w] : wires_)
        if (w.splitter.held() > 0 && now_ms - w.last_ms > stale_ms_) cut(w, dir);
    release();
    forget_chunks();
}

std::optional<uint64_t> Follower::next_expiry() const
{
    std::optional<uint64_t> first;
    if (stale_ms_ == 0) return first;
    for (const auto& [dir, w] : wires_) {
        if (w.splitter.held() == 0) continue;
        // The cut needs more than the bound: with a last read at 100 and a bound of 20, expire()
        // does nothing at 120 and cuts at 121.
        const uint64_t at = w.last_ms + stale_ms_ + 1;
        if (!first || at < *first) first = at;
    }
    return first;
}

void Follower::finish()
{
    for (auto& [dir, w] : wires_) cut(w, dir);
    // Nothing is held any more, so nothing can come before what waits.
    release();
    forget_chunks();
}

void Follower::cut(Wire& w, Direction dir)
{
    std::vector<Piece> pieces;
    w.splitter.finish(&pieces);
    put(pieces, dir);
}

void Follower::put(const std::vector<Piece>& joined, Direction dir)
{
    // Garbage comes out in runs no longer than a frame, so each fits one line
    // of a saved capture.
    std::vector<Piece> pieces;
    for (const Piece& p : joined) {
        if (p.kind != Piece::Kind::Garbage || p.bytes.size() <= DWIN_FRAME_MAX) {
            pieces.push_back(p);
            continue;
        }
        // The parts keep the chunk of the whole run, so they share its time.
        for (size_t at = 0; at < p.bytes.size(); at += DWIN_FRAME_MAX) {
            const size_t end = std::min(p.bytes.size(), at + DWIN_FRAME_MAX);
            pieces.push_back({p.kind, Bytes(p.bytes.begin() + static_cast<long>(at), p.bytes.begin() + static_cast<long>(end)), p.chunk});
        }
    }
    for (const Piece& p : pieces) {
        const ChunkInfo& from = chunks_.at(p.chunk);
        Decoded out;
        out.time = from.time;
        out.dir = dir;
        out.kind = p.kind;
        out.bytes = p.bytes;
        if (p.kind == Piece::Kind::Frame)
            dwin_capture_mask_frame(out.bytes.data(), out.bytes.size(), secrets_.data(), secrets_.size());
        else
            dwin_capture_mask_piece(out.bytes.data(), out.bytes.size(), capture_dir(dir), secrets_.data(),
                                    secrets_.size());
        // Described from out.bytes, which are masked by now, and not from p.bytes: the printed
        // line must not show what the mask hides.
        out.line = join({out.time, direction_name(dir), describe_piece(p.kind, out.bytes, dir, map_)});
        out.seconds = seconds_at(out.time, from.read_ms);
        queue(std::move(out), from.read_ms);
    }
}

void Follower::put_mark(const Chunk& chunk, uint64_t read_ms)
{
    Decoded out;
    out.mark = true;
    out.time = chunk.time;
    const size_t space = chunk.mark.find(' ');
    out.mark_word = chunk.mark.substr(0, space);
    // "line-lost end of file" splits into the word "line-lost" and the reason "end of file";
    // "line-back" has no reason.
    out.why = space == std::string::npos ? "" : chunk.mark.substr(space + 1);
    out.line = join({out.time, chunk.mark});
    out.seconds = seconds_at(out.time, read_ms);
    queue(std::move(out), read_ms);
}

std::optional<double> Follower::seconds_at(const std::string& time, uint64_t read_ms) const
{
    // A live line uses the read time, 1500 ms giving 1.5, whatever the chunk's own time says.
    if (stale_ms_ > 0) return static_cast<double>(read_ms) / 1000.0;
    return seconds_of(time);
}

void Follower::queue(Decoded out, uint64_t read_ms)
{
    if (stale_ms_ == 0) {
        sink_(out);
        return;
    }
    // The sequence number keeps pieces of the same millisecond in the order they were queued.
    waiting_.push_back({std::move(out), read_ms, next_seq_++});
}

void Follower::release()
{
    while (!waiting_.empty()) {
        const auto next = std::min_element(waiting_.begin(), waiting_.end(), [](const Waiting& a, const Waiting& b) {
            return a.read_ms != b.read_ms ? a.read_ms < b.read_ms : a.seq < b.seq;
        });
        // A partial frame whose first byte came earlier goes out first, once
        // it is whole or cut.
        for (const auto& [dir, w] : wires_) {
            // If one direction holds a frame begun at 100, a piece read at 105 from the other
            // waits. `next` is the earliest in the queue, so returning holds back the later ones
            // too. Equal times do not wait.
            if (w.splitter.held() > 0 && chunks_.at(w.splitter.held_chunk()).read_ms < next->read_ms) return;
        }
        // The sink runs while `next` still points into the queue, so it must not call back into
        // the follower.
        sink_(next->out);
        waiting_.erase(next);
    }
}

void Follower::forget_chunks()
{
    // With nothing held, every chunk goes. With 8 chunks taken and frames held from chunks 5 and
    // 7, those below 5 go. Waiting pieces carry their own copy of the read time and need no entry.
    size_t needed = next_chunk_;
    for (const auto& [dir, w] : wires_)
        if (w.splitter.held() > 0) needed = std::min(needed, w.splitter.held_chunk());
    chunks_.erase(chunks_.begin(), chunks_.lower_bound(needed));
}

std::vector<std::string> decode_capture(const Capture& capture, const screenmap::ScreenMap& map)
{
    std::vector<std::string> lines;
    Follower follower(map, [&](const Decoded& d) { lines.push_back(d.line); });
    for (const Chunk& c : capture.chunks) follower.take(c);
    // Without this a partial frame at the end of the capture would be missing from the lines.
    follower.finish();
    return lines;
}

}  // namespace linedecode
