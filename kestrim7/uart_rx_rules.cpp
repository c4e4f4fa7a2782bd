#include "kestrim7/uart_rx_rules.h"

#include <boost/asio/error.hpp>

#include <cstring>

namespace {

// The panel's reply to the link layer's read of variable 0x0014 (current page).
constexpr uint8_t kPageReadReply[kUartReplyPrefixSize] = {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14};
// The panel's "OK" after every variable write.
constexpr uint8_t kWriteAck[kUartReplyPrefixSize] = {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B};

constexpr std::size_t kCommandIndex = 3;
constexpr std::size_t kAddrHighIndex = 4;
constexpr std::size_t kAddrLowIndex = 5;
constexpr uint8_t kRegRead = 0x81;
constexpr uint8_t kVarRead = 0x83;

}  // namespace

UartFrameRoute uart_frame_route(const uint8_t* frame, std::size_t size)
{
    if (size < kUartReplyPrefixSize) return UartFrameRoute{false, false};
    const bool own_reply = std::memcmp(frame, kPageReadReply, kUartReplyPrefixSize) == 0 ||
                           std::memcmp(frame, kWriteAck, kUartReplyPrefixSize) == 0;
    const uint8_t cmd = frame[kCommandIndex];
    const bool read_frame = cmd == kRegRead || cmd == kVarRead;
    return UartFrameRoute{read_frame && size <= kUartMailboxFrameMax, !own_reply};
}

UartExpectedReply uart_expected_reply(const uint8_t* request, std::size_t size)
{
    constexpr std::size_t kReadRequestSize = 7;
    constexpr uint8_t kReadRequestLength = 4;
    UartExpectedReply expected;
    if (size != kReadRequestSize || request[0] != 0x5A || request[1] != 0xA5 || request[2] != kReadRequestLength)
        return expected;
    if (request[kCommandIndex] != kRegRead && request[kCommandIndex] != kVarRead) return expected;
    expected.any = true;
    expected.cmd = request[kCommandIndex];
    expected.addr_high = request[kAddrHighIndex];
    expected.addr_low = request[kAddrLowIndex];
    return expected;
}

bool uart_answers(const UartExpectedReply& expected, const uint8_t* frame, std::size_t size)
{
    return expected.any && size >= kUartReplyPrefixSize && frame[kCommandIndex] == expected.cmd &&
           frame[kAddrHighIndex] == expected.addr_high && frame[kAddrLowIndex] == expected.addr_low;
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
