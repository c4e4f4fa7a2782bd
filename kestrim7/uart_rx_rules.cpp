#include "kestrim7/uart_rx_rules.h"

#include "utilities/utils_dwin/basic/dwin_frame.h"
#include "utilities/utils_dwin/basic/dwin_system.h"

#include <boost/asio/error.hpp>

#include <cstring>

namespace {

// The panel's reply to the link layer's one-word read of its current page.
constexpr uint8_t kPageReadReply[kUartReplyPrefixSize] = {
    DWIN_FRAME_HEAD_HIGH, DWIN_FRAME_HEAD_LOW, DWIN_READ_FRAME_LENGTH_MIN + 2, DWIN_CMD_VAR_READ, DWIN_SYS_PAGE >> 8, DWIN_SYS_PAGE & 0xFF};
// The panel's "OK" after every variable write.
constexpr uint8_t kWriteAck[kUartReplyPrefixSize] = {DWIN_FRAME_HEAD_HIGH, DWIN_FRAME_HEAD_LOW, DWIN_FRAME_ACK_LENGTH,
                                                     DWIN_CMD_VAR_WRITE,   DWIN_FRAME_ACK_HIGH, DWIN_FRAME_ACK_LOW};

constexpr std::size_t kCommandIndex = DWIN_FRAME_CMD_INDEX;
constexpr std::size_t kAddrHighIndex = DWIN_FRAME_ADDR_HIGH_INDEX;
constexpr std::size_t kAddrLowIndex = DWIN_FRAME_ADDR_LOW_INDEX;
constexpr uint8_t kRegRead = DWIN_CMD_REG_READ;
constexpr uint8_t kVarRead = DWIN_CMD_VAR_READ;

}  // namespace

UartFrameRoute uart_frame_route(const uint8_t* frame, std::size_t size)
{
    if (size < kUartReplyPrefixSize) return UartFrameRoute{false, false, false};
    if (size > kUartDispatchFrameMax) return UartFrameRoute{false, false, true};
    const bool own_reply = std::memcmp(frame, kPageReadReply, kUartReplyPrefixSize) == 0 ||
                           std::memcmp(frame, kWriteAck, kUartReplyPrefixSize) == 0;
    const uint8_t cmd = frame[kCommandIndex];
    const bool read_frame = cmd == kRegRead || cmd == kVarRead;
    return UartFrameRoute{read_frame && size <= kUartMailboxFrameMax, !own_reply, false};
}

UartExpectedReply uart_expected_reply(const uint8_t* request, std::size_t size)
{
    UartExpectedReply expected;
    // One whole read request by the grammar of what the controller sends.
    if (size != DWIN_READ_REQUEST_SIZE || dwin_frame_to_panel(request, size) != DWIN_FRAME_WHOLE) return expected;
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
    namespace errc = boost::system::errc;
    // operation_aborted: the port was closed or cancelled with the read outstanding.
    if (error == boost::asio::error::operation_aborted) return UartRxErrorAction::Stop;
    // A hung-up terminal reads as end of file, a pseudo-terminal whose far
    // end closed as an I/O error, an unplugged USB adapter as either or as a
    // vanished device; the descriptor stays dead, and holding it keeps the
    // kernel from reusing the device's name for the adapter plugged in again.
    // A bad descriptor is one that no longer belongs to the port.
    if (error == boost::asio::error::eof || error == errc::io_error || error == errc::no_such_device ||
        error == errc::no_such_device_or_address || error == errc::bad_file_descriptor) {
        return UartRxErrorAction::Reopen;
    }
    return UartRxErrorAction::RetryLater;
}
