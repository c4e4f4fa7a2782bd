#include "tools/line-decode/frame_splitter.h"

#include "tests/emulator/dgus_frames.h"

namespace linedecode {

namespace {

// Header, length byte and command: enough to tell a frame from garbage.
constexpr size_t kFrameStart = 4;
constexpr uint8_t kMinLength = 3;

bool is_header_at(const std::vector<uint8_t>& b, size_t i)
{
    return i + 1 < b.size() && b[i] == panelemu::kHeadHigh && b[i + 1] == panelemu::kHeadLow;
}

}  // namespace

bool FrameSplitter::starts_frame(const uint8_t* b, size_t size)
{
    return size >= kFrameStart && b[0] == panelemu::kHeadHigh && b[1] == panelemu::kHeadLow && b[2] >= kMinLength &&
           b[3] >= panelemu::kCmdRegWrite && b[3] <= panelemu::kCmdVarRead;
}

void FrameSplitter::feed(const uint8_t* bytes, size_t size, size_t chunk, std::vector<Piece>* out)
{
    if (!held_.empty() && starts_frame(bytes, size)) take(Piece::Kind::Cut, held_.size(), out);
    held_.insert(held_.end(), bytes, bytes + size);
    chunk_of_.insert(chunk_of_.end(), size, chunk);
    drain(out);
}

void FrameSplitter::finish(std::vector<Piece>* out)
{
    if (held_.empty()) return;
    take(is_header_at(held_, 0) ? Piece::Kind::Cut : Piece::Kind::Garbage, held_.size(), out);
}

void FrameSplitter::take(Piece::Kind kind, size_t count, std::vector<Piece>* out)
{
    out->push_back({kind, std::vector<uint8_t>(held_.begin(), held_.begin() + static_cast<long>(count)), chunk_of_[0]});
    held_.erase(held_.begin(), held_.begin() + static_cast<long>(count));
    chunk_of_.erase(chunk_of_.begin(), chunk_of_.begin() + static_cast<long>(count));
}

size_t FrameSplitter::garbage_end(size_t from) const
{
    size_t next = from;
    while (next < held_.size() && !is_header_at(held_, next)) ++next;
    // A last 0x5A may be the start of a header the next chunk completes.
    if (next == held_.size() && next > from && held_.back() == panelemu::kHeadHigh) --next;
    return next;
}

void FrameSplitter::drain(std::vector<Piece>* out)
{
    while (!held_.empty()) {
        const size_t n = held_.size();
        const bool bad_header = is_header_at(held_, 0) && ((n >= 3 && held_[2] < kMinLength) ||
                                                            (n >= kFrameStart && !starts_frame(held_.data(), n)));
        if (!is_header_at(held_, 0) || bad_header) {
            const size_t end = garbage_end(bad_header ? 2 : 1);
            if (n == 1 && held_[0] == panelemu::kHeadHigh) return;  // may become a header
            take(Piece::Kind::Garbage, end, out);
            continue;
        }
        if (n < kFrameStart || n < 3u + held_[2]) return;
        take(Piece::Kind::Frame, 3u + held_[2], out);
    }
}

}  // namespace linedecode
