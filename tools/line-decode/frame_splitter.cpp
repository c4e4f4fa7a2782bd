#include "tools/line-decode/frame_splitter.h"

#include "tests/emulator/dgus_frames.h"

namespace linedecode {

namespace {

// Header, length byte and command: enough to tell a frame from garbage.
constexpr size_t kFrameStart = 4;
constexpr uint8_t kMinLength = 3;

}  // namespace

bool FrameSplitter::starts_frame(const uint8_t* b, size_t size)
{
    return size >= kFrameStart && b[0] == panelemu::kHeadHigh && b[1] == panelemu::kHeadLow && b[2] >= kMinLength &&
           b[3] >= panelemu::kCmdRegWrite && b[3] <= panelemu::kCmdVarRead;
}

void FrameSplitter::feed(const uint8_t* bytes, size_t size, size_t chunk, std::vector<Piece>* out)
{
    if (held() > 0 && starts_frame(bytes, size)) flush(out);
    held_.insert(held_.end(), bytes, bytes + size);
    chunk_of_.insert(chunk_of_.end(), size, chunk);
    drain(out);
    // Pieces are taken by moving `at_`; the bytes behind it go once per chunk,
    // so a large raw capture is not shifted once per frame.
    held_.erase(held_.begin(), held_.begin() + static_cast<long>(at_));
    chunk_of_.erase(chunk_of_.begin(), chunk_of_.begin() + static_cast<long>(at_));
    at_ = 0;
}

void FrameSplitter::finish(std::vector<Piece>* out)
{
    if (held() > 0) flush(out);
}

void FrameSplitter::flush(std::vector<Piece>* out)
{
    take(header_at(0) ? Piece::Kind::Cut : Piece::Kind::Garbage, held(), out);
}

bool FrameSplitter::header_at(size_t i) const
{
    return at_ + i + 1 < held_.size() && held_[at_ + i] == panelemu::kHeadHigh && held_[at_ + i + 1] == panelemu::kHeadLow;
}

void FrameSplitter::take(Piece::Kind kind, size_t count, std::vector<Piece>* out)
{
    const auto first = held_.begin() + static_cast<long>(at_);
    out->push_back({kind, std::vector<uint8_t>(first, first + static_cast<long>(count)), chunk_of_[at_]});
    at_ += count;
}

size_t FrameSplitter::garbage_end(size_t from) const
{
    size_t next = from;
    while (next < held() && !header_at(next)) ++next;
    // A last 0x5A may be the start of a header the next chunk completes.
    if (next == held() && next > from && held_.back() == panelemu::kHeadHigh) --next;
    return next;
}

void FrameSplitter::drain(std::vector<Piece>* out)
{
    while (held() > 0) {
        const size_t n = held();
        const uint8_t* b = held_.data() + at_;
        const bool bad_header =
            header_at(0) && ((n >= 3 && b[2] < kMinLength) || (n >= kFrameStart && !starts_frame(b, n)));
        if (!header_at(0) || bad_header) {
            if (n == 1 && b[0] == panelemu::kHeadHigh) return;  // may become a header
            take(Piece::Kind::Garbage, garbage_end(bad_header ? 2 : 1), out);
            continue;
        }
        if (n < kFrameStart || n < 3u + b[2]) return;
        take(Piece::Kind::Frame, 3u + b[2], out);
    }
}

}  // namespace linedecode
