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
const Bytes kRegAck = {0x5A, 0xA5, 0x03, 0x80, 0x4F, 0x4B};
const Bytes kTouch = {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12};
const Bytes kTouch2 = {0x5A, 0xA5, 0x06, 0x83, 0x64, 0xFF, 0x01, 0x00, 0x02};
const Bytes kPageReply = {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x46};
const Bytes kRegReply = {0x5A, 0xA5, 0x06, 0x81, 0x00, 0x03, 0x02, 0x11, 0x22};
const Bytes kTextReport = {0x5A, 0xA5, 0x08, 0x83, 0x6E, 0x90, 0x02, 0x41, 0x42, 0xFF, 0xFF};
const Bytes kFiveWordReply = reply_of(0x83, 0x1000, 5, 0x30);  // 17 bytes
const Bytes kLongestWords = reply_of(0x83, 0x5000, 125, 0x00);  // 257 bytes
const Bytes kLongest = reply_of(0x81, 0x5000, 251, 0x00);       // 258 bytes, holds 5A and A5 inside

struct Kind {
    const char* name;
    Bytes frame;
};
const Kind kKinds[] = {
    {"Ack", kAck},           {"Touch", kTouch},           {"PageReply", kPageReply},
    {"RegReply", kRegReply}, {"TextReport", kTextReport}, {"FiveWordReply", kFiveWordReply},
    {"RegAck", kRegAck},     {"LongestWords", kLongestWords}, {"Longest", kLongest},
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
    // Inserted bytes put a data byte where the count goes: refused at once.
    {"GarbageInsideAFrame",
     {cat({{0x5A, 0xA5, 0x06, 0x83, 0x96, 0xEE, 0xEE, 0xFF, 0x01, 0x00, 0x12}, kAck, kTouch2})},
     {kAck, kTouch2},
     11},
    // Writes come from the panel only as acknowledgements.
    {"WriteLongerThanAnAck", {cat({{0x5A, 0xA5, 0x05, 0x82, 0x10, 0x00, 0x00, 0x01}, kTouch})}, {kTouch}, 8},
    {"RegisterWriteLongerThanAnAck", {cat({{0x5A, 0xA5, 0x04, 0x80, 0x00, 0x03, 0x01}, kTouch})}, {kTouch}, 7},
    {"AckNotSayingOk", {cat({{0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4C}, kTouch})}, {kTouch}, 6},
    {"AckCutBeforeItsSecondLetter", {{0x5A, 0xA5, 0x03, 0x82, 0x4F}, cat({{0x00}, kTouch})}, {kTouch}, 6},
    // A read frame's length follows from its count.
    {"ReadFrameWithoutACount", {cat({{0x5A, 0xA5, 0x03, 0x83, 0x96, 0xFF}, kTouch})}, {kTouch}, 6},
    {"WordFrameOfOddLength", {cat({{0x5A, 0xA5, 0x07, 0x83, 0x00, 0x14, 0x01, 0x00, 0x5A, 0x00}, kTouch})},
     {kTouch},
     10},
    {"CountShortOfTheLength", {cat({{0x5A, 0xA5, 0x08, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12, 0x00, 0x00}, kTouch})},
     {kTouch},
     11},
    {"RegisterCountBeyondTheLength", {cat({{0x5A, 0xA5, 0x06, 0x81, 0x00, 0x03, 0x03, 0x11, 0x22}, kTouch})},
     {kTouch},
     9},
    // A length of 3 fits only an acknowledgement.
    {"LengthCorruptedToTheMinimum",
     {cat({{0x5A, 0xA5, 0x03, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12}, kTouch2})},
     {kTouch2},
     9},
    // Refused by its count byte, before the length it announces could hold
    // back the frames behind it.
    {"CountRefusedBeforeTheAnnouncedLengthIsIn", {{0x5A, 0xA5, 0xFE, 0x83, 0x96, 0xFF, 0x01}, kTouch}, {kTouch}, 7},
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
    {"FalseHeaderAhead", cat({{0x5A, 0xA5}, kTouch})},
    {"FalseHeaderWithLengthAndCommand", cat({{0x5A, 0xA5, 0x06, 0x83}, kTouch})},
    {"HeaderOfAnAckWithoutItsOk", cat({{0x5A, 0xA5, 0x03, 0x82}, kTouch})},
};

class UartFrameReaderDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(UartFrameReaderDamage, CostsOnlyItsOwnFrame)
{
    const Bytes& damaged = GetParam().damaged;
    for (const Bytes& next : {kTouch2, kAck, kPageReply, kLongest}) {
        UartFrameReader reader(kStaleMs);
        const Frames got = read_all(reader, {cat({damaged, next})});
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
        const Frames got = read_all({cat({without(kTouch, lost), kTouch2, kAck, kTouch})});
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
    const Bytes longest_header = {0x5A, 0xA5, 0xFF, 0x81, 0x00, 0x00, 0xFB};
    for (size_t i = 0; i < read.size(); ++i) read[i] = longest_header[i % longest_header.size()];
    for (int n = 0; n < 100; ++n) read_all(reader, {read}, 1, static_cast<uint64_t>(1000 + n));
    EXPECT_LT(reader.partial_size(), kUartFrameMax);
    EXPECT_GT(reader.skipped_total(), 0u);
}

TEST(UartFrameReader, AnyChunkingOfARecordedSessionGivesTheSameFrames)
{
    // A redraw and the touches around it, with a little noise on the line.
    const Frames session = {kTouch, kPageReply, kAck, kAck, kFiveWordReply, kAck, kLongest,
                            kTextReport, kRegReply, kTouch2, kAck, kRegAck};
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
