#include "kestrim7/uart_frame_reader.h"

#include <algorithm>

namespace {

constexpr uint8_t kHeadHigh = 0x5A;
constexpr uint8_t kHeadLow = 0xA5;
constexpr uint8_t kRegWrite = 0x80;
constexpr uint8_t kRegRead = 0x81;
constexpr uint8_t kVarWrite = 0x82;
constexpr uint8_t kVarRead = 0x83;
// The panel answers a write with command, then "OK" where the address goes.
constexpr uint8_t kAckLength = 3;
constexpr uint8_t kAckHigh = 0x4F;
constexpr uint8_t kAckLow = 0x4B;
// A read frame carries command, address and its count byte before the data.
constexpr uint8_t kReadLengthMin = 4;
constexpr std::size_t kCountIndex = 6;

constexpr uint32_t kStaleFloorMs = 50;
constexpr uint64_t kBitsPerByte = 10;
constexpr uint64_t kStaleFrames = 3;
constexpr uint64_t kSkipReportPeriodMs = 1000;

enum class Lead { Frame, NoHeader, Incomplete };

// What the bytes from `at` hold: the start of a frame the panel can send
// (it may still be incomplete), no header, or too few bytes to tell. The
// panel sends writes only as acknowledgements, and a read frame's length
// follows from its count, so a header that lost a byte of its own, of its
// address or of its count fails one of these checks by its seventh byte at
// the latest, unless the byte that slid into the count's place happens to
// agree with the length. Each byte is judged as soon as it is there: the
// frame behind is not held up waiting for the length a damaged one announced.
Lead lead_at(const uint8_t* data, std::size_t size, std::size_t at)
{
    const std::size_t left = size - at;
    const auto byte = [&](std::size_t i) { return data[at + i]; };
    if (byte(0) != kHeadHigh) return Lead::NoHeader;
    if (left < 2) return Lead::Incomplete;
    if (byte(1) != kHeadLow) return Lead::NoHeader;
    if (left < 3) return Lead::Incomplete;
    const uint8_t length = byte(2);
    // No frame of the panel is shorter than an acknowledgement.
    if (length < kAckLength) return Lead::NoHeader;
    if (left < 4) return Lead::Incomplete;
    const uint8_t cmd = byte(3);
    if (cmd == kRegWrite || cmd == kVarWrite) {
        if (length != kAckLength) return Lead::NoHeader;
        if (left < 5) return Lead::Incomplete;
        if (byte(4) != kAckHigh) return Lead::NoHeader;
        if (left < 6) return Lead::Incomplete;
        return byte(5) == kAckLow ? Lead::Frame : Lead::NoHeader;
    }
    if (cmd != kRegRead && cmd != kVarRead) return Lead::NoHeader;
    if (length < kReadLengthMin) return Lead::NoHeader;
    // Words: the length is even.
    if (cmd == kVarRead && length % 2 != 0) return Lead::NoHeader;
    if (left <= kCountIndex) return Lead::Incomplete;
    const unsigned count = byte(kCountIndex);
    const unsigned data_bytes = cmd == kVarRead ? 2 * count : count;
    return length == kReadLengthMin + data_bytes ? Lead::Frame : Lead::NoHeader;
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
            // No frame of the panel starts here: look again one byte
            // later, the real header may be inside what was taken for one.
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
