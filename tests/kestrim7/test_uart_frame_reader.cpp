// The controller's frame reader on its own: its policy over the display
// library's reader core (whose grammar, cutting and joining are tested with
// the core): damage around touches, stale partial frames, the skip report
// and bounded memory.
#include "kestrim7/uart_frame_reader.h"

#include "tests/support/bytes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <utility>
#include <string>
#include <vector>

namespace {

using testsupport::joined;
using testsupport::slice;

using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Bytes>;

constexpr uint32_t kStaleMs = 68;  // 115200 baud

// A read frame as the panel sends it: command (0x81 register, 0x83
// variable), address, the count byte, then `count` bytes or words counting
// up from `fill`.
Bytes reply_of(uint8_t cmd, uint16_t addr, size_t count, uint8_t fill)
{
    const size_t data = cmd == 0x83 ? 2 * count : count;
    Bytes frame = {0x5A, 0xA5, static_cast<uint8_t>(data + 4), cmd, static_cast<uint8_t>(addr >> 8),
                   static_cast<uint8_t>(addr), static_cast<uint8_t>(count)};
    for (size_t i = 0; i < data; ++i) frame.push_back(static_cast<uint8_t>(fill + i));
    return frame;
}

const Bytes kAck = {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B};
const Bytes kTouch = {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12};
const Bytes kTouch2 = {0x5A, 0xA5, 0x06, 0x83, 0x64, 0xFF, 0x01, 0x00, 0x02};
const Bytes kPageReply = {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x46};
const Bytes kLongest = reply_of(0x81, 0x5000, 251, 0x00);       // 258 bytes, holds 5A and A5 inside

// Feeds the pieces, one read each `gap_ms` apart, and takes every frame.
Frames read_all(UartFrameReader& reader, const std::vector<Bytes>& reads, uint64_t gap_ms = 1, uint64_t start = 0)
{
    Frames out;
    uint64_t now = start;
    for (const Bytes& r : reads) {
        reader.feed(r.data(), r.size(), now);
        Bytes frame;
        while (reader.next_frame(&frame)) out.push_back(frame);
        EXPECT_LT(reader.partial_size(), kUartFrameMax);
        now += gap_ms;
    }
    return out;
}

Frames read_all(const std::vector<Bytes>& reads, uint64_t gap_ms = 1)
{
    UartFrameReader reader(kStaleMs);
    return read_all(reader, reads, gap_ms);
}

// One touch report damaged on the line, the next touch right behind it in
// the same read. The damage is to the header, the length, the command, the
// address or the count: the next touch always comes out, and nothing of the
// damaged one does.
struct DamageCase {
    const char* name;
    Bytes damaged;
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

Bytes without(const Bytes& frame, size_t lost)
{
    Bytes out = frame;
    out.erase(out.begin() + static_cast<long>(lost));
    return out;
}

Bytes with(const Bytes& frame, size_t at, uint8_t value)
{
    Bytes out = frame;
    out[at] = value;
    return out;
}

const DamageCase kDamage[] = {
    {"LostHeaderHigh", without(kTouch, 0)},
    {"LostHeaderLow", without(kTouch, 1)},
    {"LostLength", without(kTouch, 2)},
    {"LostCommand", without(kTouch, 3)},
    {"LostAddressHigh", without(kTouch, 4)},
    {"LostAddressLow", without(kTouch, 5)},
    {"LostCount", without(kTouch, 6)},
    {"LengthOneShort", with(kTouch, 2, 0x05)},
    {"LengthOneLong", with(kTouch, 2, 0x07)},
    {"LengthOfALongFrame", with(kTouch, 2, 0x40)},
    {"LengthOfTheLongest", with(kTouch, 2, 0xFF)},
    {"CountCorrupted", with(kTouch, 6, 0x02)},
    {"FalseHeaderAhead", joined({{0x5A, 0xA5}, kTouch})},
    {"FalseHeaderWithLengthAndCommand", joined({{0x5A, 0xA5, 0x06, 0x83}, kTouch})},
    {"HeaderOfAnAckWithoutItsOk", joined({{0x5A, 0xA5, 0x03, 0x82}, kTouch})},
};

class UartFrameReaderDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(UartFrameReaderDamage, CostsOnlyItsOwnFrame)
{
    const Bytes& damaged = GetParam().damaged;
    for (const Bytes& next : {kTouch2, kAck, kPageReply, kLongest}) {
        UartFrameReader reader(kStaleMs);
        const Frames got = read_all(reader, {joined({damaged, next})});
        // A false header in front spares the touch behind it too.
        const bool touch_whole = damaged.size() > kTouch.size();
        const Frames expected = touch_whole ? Frames{kTouch, next} : Frames{next};
        EXPECT_EQ(got, expected) << "followed by " << next.size() << " bytes";
        EXPECT_EQ(reader.skipped_total(), touch_whole ? damaged.size() - kTouch.size() : damaged.size());
        EXPECT_EQ(reader.partial_size(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Touches, UartFrameReaderDamage, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// No checksum on the line: a lost data byte leaves a frame that looks whole
// and takes the first byte of the next frame, which is lost with it. The
// frame after that one comes out.
TEST(UartFrameReader, ALostDataByteCostsTheNextFrameTooButNotTheOneAfter)
{
    for (size_t lost : {size_t{7}, size_t{8}}) {
        const Frames got = read_all({joined({without(kTouch, lost), kTouch2, kAck, kTouch})});
        ASSERT_EQ(got.size(), 3u) << "byte " << lost << " lost";
        EXPECT_EQ(got[0].size(), kTouch.size());
        EXPECT_EQ(got[0].back(), 0x5A) << "the next frame's first byte";
        EXPECT_EQ(got[1], kAck);
        EXPECT_EQ(got[2], kTouch);
    }
}

TEST(UartFrameReader, CorruptedLengthConsistentWithItsCountIsResolvedWhenItsFrameGoesStale)
{
    UartFrameReader reader(kStaleMs);
    // Length and count agree on 30 words: the reader waits for 67 bytes,
    // holding what followed.
    const Bytes corrupted = {0x5A, 0xA5, 0x40, 0x83, 0x96, 0xFF, 0x1E, 0x00, 0x12};
    EXPECT_EQ(read_all(reader, {joined({corrupted, kAck, kTouch2})}, 1, 0), Frames{});
    // Nothing more for longer than the bound: the next bytes restart the
    // search after the false header, and the frames it held come out.
    EXPECT_EQ(read_all(reader, {kTouch}, 1, kStaleMs + 1), (Frames{kAck, kTouch2, kTouch}));
    EXPECT_EQ(reader.skipped_total(), corrupted.size());
}

TEST(UartFrameReader, PartialFrameWithinTheBoundIsCompletedBeyondItIsDropped)
{
    {
        UartFrameReader reader(kStaleMs);
        reader.feed(kTouch.data(), 5, 1000);
        reader.feed(kTouch.data() + 5, kTouch.size() - 5, 1000 + kStaleMs);
        Bytes frame;
        ASSERT_TRUE(reader.next_frame(&frame));
        EXPECT_EQ(frame, kTouch);
    }
    {
        UartFrameReader reader(kStaleMs);
        reader.feed(kTouch.data(), 5, 1000);
        const Bytes rest = joined({slice(kTouch, 5, kTouch.size()), kTouch2});
        EXPECT_EQ(read_all(reader, {rest}, 1, 1000 + kStaleMs + 1), Frames{kTouch2});
        EXPECT_EQ(reader.skipped_total(), kTouch.size());
    }
}

TEST(UartFrameReader, AFloodOfNoiseKeepsMemoryBounded)
{
    std::mt19937 random(7);
    UartFrameReader reader(kStaleMs);
    Bytes read(2048);
    // Random bytes, then runs of false headers announcing the longest frame.
    for (int n = 0; n < 500; ++n) {
        for (auto& b : read) b = static_cast<uint8_t>(random());
        read_all(reader, {read}, 1, static_cast<uint64_t>(n));
    }
    const Bytes longest_header = {0x5A, 0xA5, 0xFF, 0x81, 0x00, 0x00, 0xFB};
    for (size_t i = 0; i < read.size(); ++i) read[i] = longest_header[i % longest_header.size()];
    for (int n = 0; n < 100; ++n) read_all(reader, {read}, 1, static_cast<uint64_t>(1000 + n));
    EXPECT_LT(reader.partial_size(), kUartFrameMax);
    EXPECT_GT(reader.skipped_total(), 0u);
}

TEST(UartFrameReader, SkippedBytesAreReportedAtMostOnceASecondOfArrivalTime)
{
    UartFrameReader reader(kStaleMs);
    const Bytes noise = {0x00, 0x01, 0x02};
    reader.feed(noise.data(), noise.size(), 10'000);
    EXPECT_EQ(reader.take_skip_report(), 3u);
    reader.feed(noise.data(), noise.size(), 10'400);
    reader.feed(noise.data(), noise.size(), 10'999);
    EXPECT_EQ(reader.take_skip_report(), 0u);
    reader.feed(noise.data(), 1, 11'000);
    EXPECT_EQ(reader.take_skip_report(), 7u);
    reader.feed(kTouch.data(), kTouch.size(), 13'000);
    EXPECT_EQ(reader.take_skip_report(), 0u) << "nothing skipped since";
    EXPECT_EQ(reader.skipped_total(), 10u);
}

// What the line recorder sees: every frame and every skipped run, each
// byte once, in the order of the line, a stale header's first byte included.
TEST(UartFrameReader, ItsWatchSeesFramesAndSkippedBytesInLineOrder)
{
    std::vector<std::pair<bool, Bytes>> seen;
    UartFrameReader reader(kStaleMs, [&](bool skipped, const uint8_t* bytes, std::size_t size) {
        seen.emplace_back(skipped, Bytes(bytes, bytes + size));
    });
    const Bytes noise = {0x00, 0x01};
    const Bytes cut = slice(kTouch2, 0, 5);
    const Frames frames = read_all(reader, {joined({kAck, noise, kTouch}), cut, joined({kPageReply})}, kStaleMs + 1);
    EXPECT_EQ(frames, (Frames{kAck, kTouch, kPageReply}));
    const std::vector<std::pair<bool, Bytes>> expected = {
        {false, kAck}, {true, noise}, {false, kTouch}, {true, {0x5A}}, {true, slice(cut, 1, 5)}, {false, kPageReply}};
    EXPECT_EQ(seen, expected);
}

}  // namespace
