/*
 * Table tests for the rules applied to bytes received on the serial line. The first table gives a
 * whole frame and states whether it goes to the mailbox, the frame queue, both or neither. The
 * second gives the frame written last and a received one, and states whether the second answers
 * the first. The last test maps read errors to stopping or retrying. Row names become test names,
 * so within a table they must be unique and made of letters and digits.
 */
#include "kestrim7/uart_rx_rules.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <ostream>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The two flags are independent expectations: a touch report sets both, a write acknowledgement
// neither.
struct RouteCase {
    const char* name;
    Bytes frame;
    bool mailbox;
    bool frame_queue;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const RouteCase& c, std::ostream* os)
{
    *os << c.name;
}

// A whole frame of `size` bytes with command `cmd` for 0x5000.
Bytes frame_of(uint8_t cmd, size_t size)
{
    // The size must be at least 6, as the header, length, command and address are written without
    // a check. The length byte leaves out itself and the two header bytes: 64 gives 61, and 258
    // gives 255, the most one byte can hold.
    Bytes frame(size, 0x11);
    frame[0] = 0x5A;
    frame[1] = 0xA5;
    frame[2] = static_cast<uint8_t>(size - 3);
    frame[3] = cmd;
    frame[4] = 0x50;
    frame[5] = 0x00;
    return frame;
}

// Rows sit on both sides of a limit where there is one: a read frame of 64 bytes still goes to the
// mailbox, one of 65 goes to the queue alone.
const RouteCase kRoutes[] = {
    {"TouchReport", {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12}, true, true},
    {"RegisterReadReply", {0x5A, 0xA5, 0x06, 0x81, 0x00, 0x03, 0x02, 0x11, 0x22}, true, true},
    {"ReadFrameFillingTheLinkArea", frame_of(0x83, 64), true, true},
    {"ReadFrameOneByteLonger", frame_of(0x83, 65), false, true},
    {"LongestFrame", frame_of(0x83, 258), false, true},
    {"WriteAckNeverAReply", {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B}, false, false},
    {"PageReadReply", {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x46}, true, false},
    {"OtherWrite", frame_of(0x82, 8), false, true},
    {"RegisterWrite", frame_of(0x80, 8), false, true},
    // Differ from the two prefixes in their sixth byte only.
    {"NearlyAnAck", {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4C}, false, true},
    {"NearlyAPageReply", {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x15, 0x01, 0x00, 0x46}, true, true},
};

class UartFrameRouteTable : public ::testing::TestWithParam<RouteCase> {};

TEST_P(UartFrameRouteTable, DecidesMailboxAndQueue)
{
    const RouteCase& c = GetParam();
    const UartFrameRoute route = uart_frame_route(c.frame.data(), c.frame.size());
    EXPECT_EQ(route.mailbox, c.mailbox);
    EXPECT_EQ(route.frame_queue, c.frame_queue);
}

INSTANTIATE_TEST_SUITE_P(Frames, UartFrameRouteTable, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

struct AnswerCase {
    const char* name;
    Bytes written;
    Bytes frame;
    bool answers;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

const Bytes kPageRead = {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01};
const Bytes kPageReply = {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x46};

// A request counts as a read only with seven bytes and a length byte of 4. The rows then change
// one property at a time, so a failing row points at the comparison that broke.
const AnswerCase kAnswers[] = {
    {"PageReplyToThePageRead", kPageRead, kPageReply, true},
    // Command and address decide; the link layer judges length and count.
    {"WrongCountStillAnswers", kPageRead, {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x02, 0x00, 0x46}, true},
    {"TouchReport", kPageRead, {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12}, false},
    {"OtherAddressLow", kPageRead, {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x15, 0x01, 0x00, 0x46}, false},
    {"OtherAddressHigh", kPageRead, {0x5A, 0xA5, 0x06, 0x83, 0x01, 0x14, 0x01, 0x00, 0x46}, false},
    {"RegisterReplyForAVariableRead", kPageRead, {0x5A, 0xA5, 0x05, 0x81, 0x00, 0x14, 0x01, 0x46}, false},
    {"RegisterReplyToARegisterRead", {0x5A, 0xA5, 0x04, 0x81, 0x00, 0x03, 0x02},
     {0x5A, 0xA5, 0x06, 0x81, 0x00, 0x03, 0x02, 0x11, 0x22}, true},
    {"AfterAWrite", {0x5A, 0xA5, 0x05, 0x82, 0x00, 0x14, 0x00, 0x46}, kPageReply, false},
    {"AfterAPageJump", {0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x14}, kPageReply, false},
    // Shaped like a read request but not one: length byte or size differ.
    {"AfterASevenByteFrameOfAnotherLength", {0x5A, 0xA5, 0x05, 0x83, 0x00, 0x14, 0x01}, kPageReply, false},
    {"AfterAReadRequestWithATrailingByte", {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01, 0x00}, kPageReply, false},
    {"AfterNothingWritten", {}, kPageReply, false},
};

class UartAnswersTable : public ::testing::TestWithParam<AnswerCase> {};

// Runs the two functions as a pair: the expectation is derived from the written frame alone, then
// the received frame is held against it. For the row with nothing written the size is 0 and the
// pointer may be null, so the bytes must not be read.
TEST_P(UartAnswersTable, OnlyTheReadRequestWrittenLastIsAnswered)
{
    const AnswerCase& c = GetParam();
    const UartExpectedReply expected = uart_expected_reply(c.written.data(), c.written.size());
    EXPECT_EQ(uart_answers(expected, c.frame.data(), c.frame.size()), c.answers);
}

INSTANTIATE_TEST_SUITE_P(Frames, UartAnswersTable, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// An aborted operation and a bad descriptor mean the port was closed on this side, so reading
// again could not succeed. End of file and EIO stand for the errors after which reading is tried
// again.
TEST(UartRxErrorAction, ClosedPortStopsEverythingElseRetries)
{
    namespace error = boost::asio::error;
    EXPECT_EQ(uart_rx_error_action(error::operation_aborted), UartRxErrorAction::Stop);
    EXPECT_EQ(uart_rx_error_action(error::bad_descriptor), UartRxErrorAction::Stop);
    EXPECT_EQ(uart_rx_error_action(error::eof), UartRxErrorAction::RetryLater);
    EXPECT_EQ(uart_rx_error_action(boost::system::error_code(EIO, boost::system::system_category())),
              UartRxErrorAction::RetryLater);
}

}  // namespace
