#include "kestrim7/uart_rx_rules.h"

#include <boost/asio/error.hpp>

#include <cstring>

namespace {

// The panel's reply to the link layer's read of variable 0x0014 (current page).
constexpr uint8_t kPageReadReply[kUartReplyPrefixSize] = {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14};
// The panel's "OK" after every variable write.
constexpr uint8_t kWriteAck[kUartReplyPrefixSize] = {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B};

// 5A A5 and the length byte; the length counts the bytes after it.
constexpr std::size_t kFrameLeadSize = 3;

// Frames of a chunk when it is a run of at least two whole frames; empty when
// it is not (one frame, a cut-off frame, or bytes that are no frame).
std::vector<UartRxSpan> whole_frames(const uint8_t* chunk, std::size_t size)
{
    std::vector<UartRxSpan> frames;
    std::size_t at = 0;
    while (at < size) {
        if (size - at < kFrameLeadSize || chunk[at] != 0x5A || chunk[at + 1] != 0xA5) return {};
        const std::size_t frame_size = kFrameLeadSize + chunk[at + 2];
        // Under six bytes no frame carries an address; such a run is noise.
        if (frame_size < kUartReplyPrefixSize || frame_size > size - at) return {};
        frames.push_back({at, frame_size});
        at += frame_size;
    }
    if (frames.size() < 2) return {};
    return frames;
}

}  // namespace

std::vector<UartRxSpan> uart_rx_queue_spans(const uint8_t* buffer, std::size_t received)
{
    std::vector<UartRxSpan> frames = whole_frames(buffer, received);
    if (frames.empty()) {
        if (uart_rx_route(buffer, received).frame_queue) frames.push_back({0, received});
        return frames;
    }
    std::vector<UartRxSpan> queued;
    for (const UartRxSpan& frame : frames) {
        if (uart_rx_route(buffer + frame.offset, frame.size).frame_queue) queued.push_back(frame);
    }
    return queued;
}

UartRxRoute uart_rx_route(const uint8_t* buffer, std::size_t received)
{
    const bool own_reply = std::memcmp(buffer, kPageReadReply, kUartReplyPrefixSize) == 0 ||
                           std::memcmp(buffer, kWriteAck, kUartReplyPrefixSize) == 0;
    return UartRxRoute{received <= kUartReplySlotMax, !own_reply};
}

UartRxErrorAction uart_rx_error_action(const boost::system::error_code& error)
{
    // operation_aborted: the port was closed or cancelled with the read
    // outstanding; bad_descriptor: a read armed after the port was closed.
    if (error == boost::asio::error::operation_aborted || error == boost::asio::error::bad_descriptor) {
        return UartRxErrorAction::Stop;
    }
    return UartRxErrorAction::RetryLater;
}
