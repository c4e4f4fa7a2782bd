#include "tests/emulator/frame_reader.h"

#include <algorithm>

namespace panelemu {

namespace {

// Command and the two address bytes: an ack is the shortest frame there is.
constexpr uint8_t kMinLength = 3;

bool known_command(uint8_t cmd)
{
    return cmd >= kCmdRegWrite && cmd <= kCmdVarRead;
}

}  // namespace

void FrameReader::feed(const uint8_t* bytes, size_t count)
{
    buffer_.insert(buffer_.end(), bytes, bytes + count);
}

FrameReader::Result FrameReader::next(Frame& out)
{
    for (;;) {
        const auto head = std::find(buffer_.begin(), buffer_.end(), kHeadHigh);
        skip(static_cast<size_t>(head - buffer_.begin()));
        if (buffer_.size() < 2) return Result::NeedMore;
        if (buffer_[1] != kHeadLow) {
            skip(1);
            continue;
        }
        if (buffer_.size() < 4) return Result::NeedMore;
        // A false header found inside garbage usually fails here; skipping
        // only its first byte lets a real header right behind it be found.
        if (buffer_[2] < kMinLength || !known_command(buffer_[3])) {
            skip(1);
            continue;
        }
        const size_t total = 3 + static_cast<size_t>(buffer_[2]);
        if (buffer_.size() < total) return Result::NeedMore;
        out.bytes.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
        return Result::Ready;
    }
}

void FrameReader::skip(size_t count)
{
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
    skipped_ += count;
}

}  // namespace panelemu
