#pragma once
// What the controller does with each whole frame from the panel's UART (the
// frame reader, uart_frame_reader.h, cuts them from the reads) and with a
// failed read. Pure decisions over bytes and error codes: no port, no thread,
// no lock, so they are tested with plain arrays. The read completion applies them.
#include "utilities/utils_dwin/basic/dwin_frame.h"

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>

// Longest frame the reply mailbox takes: the link layer's receive area.
constexpr std::size_t kUartMailboxFrameMax = 64;
// Longest frame the dispatcher takes: it is handed the length as 8 bits.
constexpr std::size_t kUartDispatchFrameMax = 255;
// Leading bytes of a frame compared with the two answers of the link layer's
// own requests: header, length, command and address.
constexpr std::size_t kUartReplyPrefixSize = DWIN_FRAME_HEADER_SIZE;

struct UartFrameRoute {
    bool mailbox;      // a possible read reply: offer it to the link layer's pending read
    bool frame_queue;  // dispatch it on the display thread
    bool too_long;     // longer than kUartDispatchFrameMax: dropped, worth a WARNING
};

// What a frame written to the panel asks back: a read request (5A A5 04,
// 0x81 or 0x83, address, count: 7 bytes) a frame with its command and
// address; any other frame, a write, nothing.
struct UartExpectedReply {
    bool any = false;  // false: nothing answers, the mailbox takes no frame
    uint8_t cmd = 0;
    uint8_t addr_high = 0;
    uint8_t addr_low = 0;
};

// The expectation of the `size` bytes about to be written.
UartExpectedReply uart_expected_reply(const uint8_t* request, std::size_t size);

// True when the whole frame of `size` bytes has the command and address
// `expected` waits for (whatever its length and count: the link layer judges those).
bool uart_answers(const UartExpectedReply& expected, const uint8_t* frame, std::size_t size);

// Routes one whole frame of `size` bytes (at least kUartReplyPrefixSize).
// Register and variable read frames (0x81, 0x83) of at most
// kUartMailboxFrameMax bytes may go to the mailbox, when they answer the
// request written last (uart_answers); touch reports are among them and
// never do. Write acknowledgements never do, they answer no read. Every frame goes to
// the frame queue except the reply to a read of the panel's current page
// (5A A5 06 83 00 14) and a write acknowledgement (5A A5 03 82 4F 4B): those
// answer the link layer's own requests. A frame longer than
// kUartDispatchFrameMax goes nowhere and is marked too_long: the dispatcher
// would see its length cut to 8 bits.
UartFrameRoute uart_frame_route(const uint8_t* frame, std::size_t size);

enum class UartRxErrorAction {
    Stop,        // the port was closed under the read: the read chain ends
    Reopen,      // the port is gone (end of file, hang-up, device removed): close it and open the path again
    RetryLater,  // anything else: read again on the same port after a pause, the line may recover
};

// What a read completion that failed with `error` does next.
UartRxErrorAction uart_rx_error_action(const boost::system::error_code& error);
