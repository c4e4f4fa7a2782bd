// The frame reader on its own: frames cut across reads and joined in one,
// noise and damage around them, stale partial frames, and bounded memory.
#include "kestrim7/uart_frame_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Bytes>;

constexpr uint32_t kStaleMs = 68;  // 115200 baud

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes slice(const Bytes& bytes, size_t from, size_t to)
{
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

// A frame of `data` bytes after command and address.
Bytes frame_of(uint8_t cmd, uint16_t addr, size_t data, uint8_t fill)
{
    Bytes frame = {0x5A, 0xA5, static_cast<uint8_t>(data + 3), cmd, static_cast<uint8_t>(addr >> 8),
                   static_cast<uint8_t>(addr)};
    for (size_t i = 0; i < data; ++i) frame.push_back(static_cast<uint8_t>(fill + i));
    return frame;
}

const Bytes kAck = {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B};
const Bytes kTouch = {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12};
const Bytes kTouch2 = {0x5A, 0xA5, 0x06, 0x83, 0x64, 0xFF, 0x01, 0x00, 0x02};
const Bytes kPageReply = {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x46};
const Bytes kRegReply = {0x5A, 0xA5, 0x06, 0x81, 0x00, 0x03, 0x02, 0x11, 0x22};
const Bytes kTextReport = {0x5A, 0xA5, 0x08, 0x83, 0x6E, 0x90, 0x02, 0x41, 0x42, 0xFF, 0xFF};
const Bytes kFiveWordReply = frame_of(0x83, 0x1000, 11, 0x30);  // 17 bytes
const Bytes kRegWrite = frame_of(0x80, 0x0003, 2, 0x01);
const Bytes kLongest = frame_of(0x83, 0x5000, 252, 0x00);  // 258 bytes, holds 5A and A5 inside

struct Kind {
    const char* name;
    Bytes frame;
};
const Kind kKinds[] = {
    {"Ack", kAck},           {"Touch", kTouch},           {"PageReply", kPageReply},
    {"RegReply", kRegReply}, {"TextReport", kTextReport}, {"FiveWordReply", kFiveWordReply},
    {"RegWrite", kRegWrite}, {"Longest", kLongest},
};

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

TEST(UartFrameReader, EveryKindCutAtEveryBytePositionComesOutWhole)
{
    for (const Kind& kind : kKinds) {
        for (size_t cut = 1; cut < kind.frame.size(); ++cut) {
            UartFrameReader reader(kStaleMs);
            const Frames got =
                read_all(reader, {slice(kind.frame, 0, cut), slice(kind.frame, cut, kind.frame.size())});
            EXPECT_EQ(got, Frames{kind.frame}) << kind.name << " cut at " << cut;
            EXPECT_EQ(reader.skipped_total(), 0u) << kind.name << " cut at " << cut;
        }
    }
}

TEST(UartFrameReader, FramesJoinedInTwosAndThreesComeOutApartInOrder)
{
    for (const Kind& a : kKinds) {
        for (const Kind& b : kKinds) {
            EXPECT_EQ(read_all({cat({a.frame, b.frame})}), (Frames{a.frame, b.frame})) << a.name << "+" << b.name;
            for (const Kind& c : kKinds) {
                EXPECT_EQ(read_all({cat({a.frame, b.frame, c.frame})}), (Frames{a.frame, b.frame, c.frame}))
                    << a.name << "+" << b.name << "+" << c.name;
            }
        }
    }
}

struct NoiseCase {
    const char* name;
    std::vector<Bytes> reads;
    Frames frames;
    size_t skipped;
};

void PrintTo(const NoiseCase& c, std::ostream* os)
{
    *os << c.name;
}

const NoiseCase kNoise[] = {
    {"GarbageBefore", {cat({{0x00, 0xFF, 0x4F, 0x4B}, kTouch})}, {kTouch}, 4},
    {"GarbageBetween", {cat({kAck, {0x11, 0x22, 0xA5}, kTouch})}, {kAck, kTouch}, 3},
    {"GarbageInReadsOfItsOwn", {{0x4F, 0x4B}, kTouch, {0x00}}, {kTouch}, 3},
    // The tail of a cut acknowledgement, read on its own.
    {"AckTailBeforeTouch", {cat({{0x4F, 0x4B}, kTouch})}, {kTouch}, 2},
    {"FalseHeaderLengthTooSmall", {cat({{0x5A, 0xA5, 0x02, 0x83}, kTouch})}, {kTouch}, 4},
    {"FalseHeaderImpossibleCommand", {cat({{0x5A, 0xA5, 0x06, 0x84, 0x5A}, kTouch})}, {kTouch}, 5},
    {"HeaderByteRepeated", {cat({{0x5A}, kTouch})}, {kTouch}, 1},
    {"FalseHeaderCutFromItsCommand", {{0x5A, 0xA5, 0x06}, cat({{0x7F}, kTouch})}, {kTouch}, 4},
    // Inserted bytes make a frame read too short; the ones after it survive.
    {"GarbageInsideAFrame",
     {cat({{0x5A, 0xA5, 0x06, 0x83, 0x96, 0xEE, 0xEE, 0xFF, 0x01, 0x00, 0x12}, kAck, kTouch2})},
     {{0x5A, 0xA5, 0x06, 0x83, 0x96, 0xEE, 0xEE, 0xFF, 0x01}, kAck, kTouch2},
     2},
    // A length of 3 is possible: a six-byte frame, the rest skipped.
    {"LengthCorruptedToTheMinimum",
     {cat({{0x5A, 0xA5, 0x03, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12}, kTouch2})},
     {{0x5A, 0xA5, 0x03, 0x83, 0x96, 0xFF}, kTouch2},
     3},
};

class UartFrameReaderNoise : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(UartFrameReaderNoise, SkipsAndCountsWhatIsNoFrame)
{
    UartFrameReader reader(kStaleMs);
    EXPECT_EQ(read_all(reader, GetParam().reads), GetParam().frames);
    EXPECT_EQ(reader.skipped_total(), GetParam().skipped);
}

INSTANTIATE_TEST_SUITE_P(Lines, UartFrameReaderNoise, ::testing::ValuesIn(kNoise),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UartFrameReader, ALostByteAnywhereInAFrameSparesTheFrameAfterTheNext)
{
    const Bytes line = cat({kTouch, kAck, kTouch2});
    for (size_t lost = 0; lost < kTouch.size(); ++lost) {
        Bytes damaged = line;
        damaged.erase(damaged.begin() + static_cast<long>(lost));
        const Frames got = read_all({damaged});
        ASSERT_FALSE(got.empty()) << "byte " << lost << " lost";
        EXPECT_EQ(got.back(), kTouch2) << "byte " << lost << " lost";
        EXPECT_LE(got.size(), 3u);
    }
}

TEST(UartFrameReader, CorruptedLengthIsResolvedWhenItsFrameGoesStale)
{
    UartFrameReader reader(kStaleMs);
    // 0x40 announces 64 bytes: the reader waits, holding what followed.
    const Bytes corrupted = {0x5A, 0xA5, 0x40, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12};
    EXPECT_EQ(read_all(reader, {cat({corrupted, kAck, kTouch2})}, 1, 0), Frames{});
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
        const Bytes rest = cat({slice(kTouch, 5, kTouch.size()), kTouch2});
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
    for (size_t i = 0; i < read.size(); ++i) read[i] = Bytes{0x5A, 0xA5, 0xFF, 0x83}[i % 4];
    for (int n = 0; n < 100; ++n) read_all(reader, {read}, 1, static_cast<uint64_t>(1000 + n));
    EXPECT_LT(reader.partial_size(), kUartFrameMax);
    EXPECT_GT(reader.skipped_total(), 0u);
}

TEST(UartFrameReader, AnyChunkingOfARecordedSessionGivesTheSameFrames)
{
    // A redraw and the touches around it, with a little noise on the line.
    const Frames session = {kTouch, kPageReply, kAck, kAck, kFiveWordReply, kAck, kLongest,
                            kTextReport, kRegReply, kTouch2, kAck, kRegWrite};
    Bytes line;
    for (const Bytes& f : session) line.insert(line.end(), f.begin(), f.end());
    for (unsigned seed = 0; seed < 300; ++seed) {
        std::mt19937 random(seed);
        std::vector<Bytes> reads;
        for (size_t at = 0; at < line.size();) {
            const size_t piece = std::min<size_t>(line.size() - at, 1 + random() % 40);
            reads.push_back(slice(line, at, at + piece));
            at += piece;
        }
        EXPECT_EQ(read_all(reads, random() % kStaleMs), session) << "seed " << seed;
    }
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

TEST(UartFrameStale, ThreeLongestFramesAtTheBaudRateButNeverUnderFiftyMs)
{
    EXPECT_EQ(uart_frame_stale_ms(115200), 68u);
    EXPECT_EQ(uart_frame_stale_ms(9600), 807u);
    EXPECT_EQ(uart_frame_stale_ms(921600), 50u);
    EXPECT_EQ(uart_frame_stale_ms(0), 50u);
    EXPECT_EQ(uart_frame_stale_ms(-9600), 50u);
}

}  // namespace
