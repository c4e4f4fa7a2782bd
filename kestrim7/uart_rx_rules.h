#pragma once
// What the controller does with each whole frame from the panel's UART (the
// frame reader, uart_frame_reader.h, cuts them from the reads) and with a
// failed read. Pure decisions over bytes and error codes: no port, no thread,
// no lock, so they are tested with plain arrays. The read completion applies them.
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>

// Longest frame the reply mailbox takes: the link layer's receive area.
constexpr std::size_t kUartMailboxFrameMax = 64;
// Frames the mailbox holds at most. It is emptied before every request and
// the link layer takes from it as soon as a frame lands, so only a burst of
// touch reports during one read can fill it; the newest are then left out,
// since a read's reply comes first after its request.
constexpr std::size_t kUartMailboxFrames = 8;
// Leading bytes of a frame compared with the two answers of the link layer's own requests.
constexpr std::size_t kUartReplyPrefixSize = 6;

struct UartFrameRoute {
    bool mailbox;      // a possible read reply: offer it to the link layer's pending read
    bool frame_queue;  // dispatch it on the display thread
};

// Routes one whole frame of `size` bytes (at least kUartReplyPrefixSize).
// Register and variable read frames (0x81, 0x83) of at most
// kUartMailboxFrameMax bytes go to the mailbox: the replies the link layer
// waits for are among them, and so are touch reports, which it passes over.
// Write acknowledgements never do, they answer no read. Every frame goes to
// the frame queue except the reply to a read of the panel's current page
// (5A A5 06 83 00 14) and a write acknowledgement (5A A5 03 82 4F 4B): those
// answer the link layer's own requests.
UartFrameRoute uart_frame_route(const uint8_t* frame, std::size_t size);

enum class UartRxErrorAction {
    Stop,        // the port was closed under the read: the read chain ends
    Reopen,      // the port is gone (end of file, hang-up, device removed): close it and open the path again
    RetryLater,  // anything else: read again on the same port after a pause, the line may recover
};

// What a read completion that failed with `error` does next.
UartRxErrorAction uart_rx_error_action(const boost::system::error_code& error);
