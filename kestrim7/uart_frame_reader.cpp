#include "kestrim7/uart_frame_reader.h"

#include <algorithm>

namespace {

constexpr uint8_t kHeadHigh = 0x5A;
constexpr uint8_t kHeadLow = 0xA5;
// Command, two address bytes: no frame of the panel is shorter.
constexpr uint8_t kLengthMin = 3;
// Register write and read, variable write and read.
constexpr uint8_t kCommandFirst = 0x80;
constexpr uint8_t kCommandLast = 0x83;

constexpr uint32_t kStaleFloorMs = 50;
constexpr uint64_t kBitsPerByte = 10;
constexpr uint64_t kStaleFrames = 3;
constexpr uint64_t kSkipReportPeriodMs = 1000;

enum class Lead { Frame, NoHeader, Incomplete };

// What the bytes from `at` hold: a header with a possible length and command
// (the frame may still be incomplete), no header, or too few bytes to tell.
Lead lead_at(const uint8_t* data, std::size_t size, std::size_t at)
{
    const std::size_t left = size - at;
    if (data[at] != kHeadHigh) return Lead::NoHeader;
    if (left < 2) return Lead::Incomplete;
    if (data[at + 1] != kHeadLow) return Lead::NoHeader;
    if (left < 3) return Lead::Incomplete;
    if (data[at + 2] < kLengthMin) return Lead::NoHeader;
    if (left < 4) return Lead::Incomplete;
    if (data[at + 3] < kCommandFirst || data[at + 3] > kCommandLast) return Lead::NoHeader;
    return Lead::Frame;
}

}  // namespace

uint32_t uart_frame_stale_ms(int baud)
{
    if (baud <= 0) return kStaleFloorMs;
    const uint64_t bits = kStaleFrames * kUartFrameMax * kBitsPerByte * 1000;
    const uint64_t ms = (bits + static_cast<uint64_t>(baud) - 1) / static_cast<uint64_t>(baud);
    return static_cast<uint32_t>(std::max<uint64_t>(ms, kStaleFloorMs));
}

UartFrameReader::UartFrameReader(uint32_t stale_ms) : stale_ms_(stale_ms)
{
    partial_.reserve(kUartFrameMax);
}

void UartFrameReader::feed(const uint8_t* bytes, std::size_t count, uint64_t now_ms)
{
    if (!partial_.empty() && now_ms - last_arrival_ms_ > stale_ms_) {
        // Its header was most likely noise, or the rest of it was lost: what
        // followed the header may still hold the start of a real frame.
        partial_.erase(partial_.begin());
        skip(1);
    }
    last_arrival_ms_ = now_ms;
    partial_.insert(partial_.end(), bytes, bytes + count);

    const uint8_t* data = partial_.data();
    const std::size_t size = partial_.size();
    std::size_t at = 0;
    while (at < size) {
        const Lead lead = lead_at(data, size, at);
        if (lead == Lead::Incomplete) break;
        if (lead == Lead::NoHeader) {
            // An impossible length or command makes it no header: look
            // again one byte later, the real header may be inside.
            skip(1);
            ++at;
            continue;
        }
        const std::size_t frame_size = kUartFrameLeadSize + data[at + 2];
        if (size - at < frame_size) break;
        ready_.emplace_back(data + at, data + at + frame_size);
        at += frame_size;
    }
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(at));
}

bool UartFrameReader::next_frame(Frame* frame)
{
    if (ready_.empty()) return false;
    *frame = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

std::size_t UartFrameReader::take_skip_report()
{
    if (skipped_unreported_ == 0) return 0;
    if (reported_once_ && last_arrival_ms_ - last_report_ms_ < kSkipReportPeriodMs) return 0;
    reported_once_ = true;
    last_report_ms_ = last_arrival_ms_;
    const std::size_t count = skipped_unreported_;
    skipped_unreported_ = 0;
    return count;
}

void UartFrameReader::skip(std::size_t count)
{
    skipped_total_ += count;
    skipped_unreported_ += count;
}
