#pragma once
// What the controller does with one completed read from the panel's UART.
// Pure decisions over bytes and error codes: no port, no thread, no lock, so
// they are tested with plain arrays. The read completion applies them.
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

// Longest chunk the reply slot takes. The longest reply the link layer waits
// for is a read of 28 words: 7 bytes of header and count, 56 of data.
constexpr std::size_t kUartReplySlotMax = 63;
// Bytes of the read buffer compared with the two reply prefixes.
constexpr std::size_t kUartReplyPrefixSize = 6;

struct UartRxRoute {
    bool reply_slot;   // copy the chunk into the reply slot for the link layer's pending read
    bool frame_queue;  // append the chunk to the frame queue for dispatch on the display thread
};

// Routes a chunk of `received` bytes at the start of `buffer`.
// buffer: the whole read buffer, at least kUartReplyPrefixSize bytes long.
// A chunk goes to the reply slot when it is at most kUartReplySlotMax bytes.
// It goes to the frame queue unless the first six bytes of the buffer are the
// reply to a read of the panel's current page (5A A5 06 83 00 14) or a write
// acknowledgement (5A A5 03 82 4F 4B): those answer the link layer's own
// requests. The six bytes are always those of the buffer, so a chunk shorter
// than six bytes is completed by what an earlier read left behind.
UartRxRoute uart_rx_route(const uint8_t* buffer, std::size_t received);

struct UartRxSpan {
    std::size_t offset;
    std::size_t size;
};

// The parts of a chunk of `received` bytes to append to the frame queue, in
// order. A chunk that is exactly a run of two or more whole frames (5A A5,
// length byte, that many bytes) is queued frame by frame, each routed by
// uart_rx_route on its own: the panel's acknowledgements and touch reports
// often arrive in one read, and a touch behind an acknowledgement would be
// dropped with it, or a second touch never dispatched. Any other chunk is
// one frame, routed as a whole.
std::vector<UartRxSpan> uart_rx_queue_spans(const uint8_t* buffer, std::size_t received);

enum class UartRxErrorAction {
    Stop,        // the port was closed under the read: the read chain ends
    RetryLater,  // anything else: read again after a pause, the line may recover
};

// What a read completion that failed with `error` does next.
UartRxErrorAction uart_rx_error_action(const boost::system::error_code& error);
