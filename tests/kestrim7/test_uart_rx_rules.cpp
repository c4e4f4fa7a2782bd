#include "kestrim7/uart_rx_rules.h"

#include "tests/kestrim7/controller_rig.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <cstring>
#include <ostream>
#include <vector>

namespace {

using testsupport::joined;

struct RouteCase {
    const char* name;
    std::vector<uint8_t> buffer;  // the read buffer's first bytes; the rest is zero
    std::size_t received;
    bool reply_slot;
    bool frame_queue;
};

void PrintTo(const RouteCase& c, std::ostream* os)
{
    *os << c.name;
}

const RouteCase kRoutes[] = {
    {"TouchReport", {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12}, 9, true, true},
    {"SixtyThreeBytes", {0x5A, 0xA5, 0x3C, 0x83}, 63, true, true},
    {"SixtyFourBytes", {0x5A, 0xA5, 0x3D, 0x83}, 64, false, true},
    {"WriteAck", {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B}, 6, true, false},
    {"PageReadReply", {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x46}, 9, true, false},
    {"LongAfterPageReplyPrefix", {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14}, 200, false, false},
    // Five bytes differ from both prefixes in their sixth byte only.
    {"NearlyAnAck", {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4C}, 6, true, true},
    {"NearlyAPageReply", {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x15, 0x01, 0x00, 0x46}, 9, true, true},
    // Shorter than six bytes: the tail comes from an earlier read.
    {"ShortWithAckLeftover", {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B}, 3, true, false},
    {"ShortWithOtherLeftover", {0x5A, 0xA5, 0x03, 0x82, 0x00, 0x00}, 4, true, true},
    {"OneByte", {0x00}, 1, true, true},
};

class UartRxRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(UartRxRoute, DecidesSlotAndQueue)
{
    const RouteCase& c = GetParam();
    std::vector<uint8_t> buffer(2048, 0);
    std::memcpy(buffer.data(), c.buffer.data(), c.buffer.size());
    const ::UartRxRoute route = uart_rx_route(buffer.data(), c.received);
    EXPECT_EQ(route.reply_slot, c.reply_slot);
    EXPECT_EQ(route.frame_queue, c.frame_queue);
}

INSTANTIATE_TEST_SUITE_P(Chunks, UartRxRoute, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

using Bytes = std::vector<uint8_t>;
const Bytes kAck = {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B};
const Bytes kPageReply = {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x46};
const Bytes kTouchMenu = {0x5A, 0xA5, 0x06, 0x83, 0x64, 0xFF, 0x01, 0x00, 0x02};
const Bytes kTouchData = {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12};

struct SpanCase {
    const char* name;
    Bytes chunk;
    std::vector<Bytes> queued;  // the frames the display thread gets, in order
};

void PrintTo(const SpanCase& c, std::ostream* os)
{
    *os << c.name;
}

const SpanCase kSpans[] = {
    {"OneTouch", kTouchData, {kTouchData}},
    {"OneAck", kAck, {}},
    {"AcksThenTouch", joined({kAck, kAck, kTouchData}), {kTouchData}},
    {"TouchThenAck", joined({kTouchData, kAck}), {kTouchData}},
    {"TwoTouches", joined({kTouchMenu, kTouchData}), {kTouchMenu, kTouchData}},
    {"PageReplyThenTouch", joined({kPageReply, kTouchData}), {kTouchData}},
    {"OnlyOwnReplies", joined({kAck, kPageReply, kAck}), {}},
    // Not a run of whole frames: the chunk stays one frame, routed by its start.
    {"AckThenCutOffTouch", joined({kAck, Bytes(kTouchData.begin(), kTouchData.end() - 1)}), {}},
    {"TouchThenNoise", joined({kTouchData, {0x00, 0x01}}), {joined({kTouchData, {0x00, 0x01}})}},
    {"LengthBeyondChunk", {0x5A, 0xA5, 0x40, 0x83, 0x96, 0xFF}, {{0x5A, 0xA5, 0x40, 0x83, 0x96, 0xFF}}},
};

class UartRxQueueSpans : public ::testing::TestWithParam<SpanCase> {};

TEST_P(UartRxQueueSpans, QueuesEveryWholeFrameButTheLinksOwnReplies)
{
    const SpanCase& c = GetParam();
    std::vector<uint8_t> buffer(2048, 0);
    std::memcpy(buffer.data(), c.chunk.data(), c.chunk.size());
    std::vector<Bytes> queued;
    for (const UartRxSpan& span : uart_rx_queue_spans(buffer.data(), c.chunk.size())) {
        queued.emplace_back(buffer.begin() + static_cast<long>(span.offset),
                            buffer.begin() + static_cast<long>(span.offset + span.size));
    }
    EXPECT_EQ(queued, c.queued);
}

INSTANTIATE_TEST_SUITE_P(Chunks, UartRxQueueSpans, ::testing::ValuesIn(kSpans),
                         [](const auto& info) { return std::string(info.param.name); });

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
