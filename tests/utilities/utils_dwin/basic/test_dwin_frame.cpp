// The frame grammar and its reader core, on frames quoted byte for byte from
// the panel's documentation and from captures of the line: the controller
// and the panel emulator share these rules, so what counts as a frame is
// pinned here by bytes written out by hand, never by a builder.
#include "utilities/utils_dwin/basic/dwin_frame.h"

#include "tests/support/bytes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::joined;
using testsupport::slice;

using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Bytes>;

// From the panel.
const Bytes kTouch = {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12};
// Differs from kTouch in address and value, so a test that expects one of them cannot pass on the
// other.
const Bytes kTouch2 = {0x5A, 0xA5, 0x06, 0x83, 0x64, 0xFF, 0x01, 0x00, 0x02};
// The length byte counts what follows it: 3 covers the command 82 and the two letters "OK", so the
// whole frame is 3 + 3 = 6 bytes.
const Bytes kAck = {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B};
const Bytes kRegAck = {0x5A, 0xA5, 0x03, 0x80, 0x4F, 0x4B};
// One word read from address 0x0014, value 0x0046, which is page 70. Length 6 is command, two
// address bytes, count and two data bytes.
const Bytes kPageReply = {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x46};
// Page 90: the reply ends in a header byte.
const Bytes kPageReply90 = {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x5A};
// For command 83 the count is in words: 02 announces four data bytes, so the length is 1 + 2 + 1 +
// 4 = 8.
const Bytes kTwoWordReply = {0x5A, 0xA5, 0x08, 0x83, 0x86, 0x81, 0x02, 0x00, 0x01, 0xC2, 0x00};
const Bytes kTextReport = {0x5A, 0xA5, 0x08, 0x83, 0x6E, 0x90, 0x02, 0x41, 0x42, 0xFF, 0xFF};
// For command 81 the count is in bytes, not words: 02 stands for 11 22 and the length is 1 + 2 + 1
// + 2 = 6.
const Bytes kRegReply = {0x5A, 0xA5, 0x06, 0x81, 0x00, 0x03, 0x02, 0x11, 0x22};

// From the controller.
const Bytes kJump = {0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x14};
// A read request stops at its count, so its length is 4. The panel's reply repeats address and
// count and adds the data, as kPageReply shows.
const Bytes kPageRead = {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01};
const Bytes kRegRead = {0x5A, 0xA5, 0x04, 0x81, 0x00, 0x03, 0x02};
const Bytes kPopupOpen = {0x5A, 0xA5, 0x07, 0x82, 0x00, 0xE8, 0x5A, 0x01, 0x00, 0x07};
// A variable write with a single data byte, hence the even length 4. The rule to the panel has to
// accept this one although it refuses the even length 6 in WordWriteOfEvenLength.
const Bytes kPopupClose = {0x5A, 0xA5, 0x04, 0x82, 0x00, 0xE8, 0x00};
// A write has no count byte: after the address, the rest of the length is data, here 5 - 3 = 2
// bytes.
const Bytes kRegWrite = {0x5A, 0xA5, 0x05, 0x80, 0x00, 0x03, 0x01, 0x02};
const Bytes kTextWrite = {0x5A, 0xA5, 0x0B, 0x82, 0xAB, 0xC0, 0xB8, 0xE6, 0xBE, 0xAF, 0xD0, 0xC5, 0xCF, 0xA2};
// Two points on channel 0, behind the curve buffer's own 5A A5.
const Bytes kCurve = {0x5A, 0xA5, 0x0D, 0x82, 0x03, 0x10, 0x5A, 0xA5, 0x01, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02};

// The longest frames: a length byte of 255, data counting up (so 5A and A5
// stand inside them).
Bytes longest(Bytes head)
{
    while (head.size() < DWIN_FRAME_MAX) head.push_back(static_cast<uint8_t>(head.size()));
    // Each added byte is its own index modulo 256, so index 90 holds 5A, index 165 holds A5, and
    // index 256 wraps to 0. The finished frame has 3 + 255 = 258 bytes.
    return head;
}
// The count FB is 251: the length 255 less command, two address bytes and the count itself. Any
// other count would contradict the length and the rule would refuse the frame.
const Bytes kLongestReply = longest({0x5A, 0xA5, 0xFF, 0x81, 0x50, 0x00, 0xFB});
const Bytes kLongestRegWrite = longest({0x5A, 0xA5, 0xFF, 0x80, 0x50, 0x00});
// The 252 bytes after the address make 126 whole words, so this longest write also meets the word
// rule for command 82.
const Bytes kLongestVarWrite = longest({0x5A, 0xA5, 0xFF, 0x82, 0x50, 0x00});

// Ties a rule to the frames it must accept, so that the same tests run over both directions. A new
// frame shape added to a list is then also cut, joined and chunked.
struct Direction {
    const char* name;
    dwin_frame_rule_t rule;
    std::vector<Bytes> frames;
};

const Direction kFromPanel = {"FromPanel", dwin_frame_from_panel,
                              {kTouch, kTouch2, kAck, kRegAck, kPageReply, kPageReply90, kTwoWordReply, kTextReport,
                               kRegReply, kLongestReply}};
const Direction kToPanel = {"ToPanel", dwin_frame_to_panel,
                            {kJump, kPageRead, kRegRead, kPopupOpen, kPopupClose, kRegWrite, kTextWrite, kCurve,
                             kLongestRegWrite, kLongestVarWrite}};

// What a reader made of its input: the frames in order, the number of bytes it skipped, and the
// bytes still held at the end.
struct Result {
    Frames frames;
    size_t skipped = 0;
    size_t held = 0;
};

// Feeds the reads in turn, taking every piece after each feed.
Result read_all(dwin_frame_rule_t rule, const std::vector<Bytes>& reads)
{
    // A new reader for each call, so nothing held from one input can leak into the next.
    dwin_frame_reader_t reader;
    dwin_frame_reader_init(&reader, rule);
    Result out;
    // Drains the reader until it has no piece left. Frames are copied out at once, because the
    // piece pointer is overwritten by the next call; of skipped runs just the size is added up.
    const auto take = [&] {
        const uint8_t* piece = nullptr;
        uint16_t size = 0;
        dwin_piece_kind_t kind;
        while ((kind = dwin_frame_reader_next(&reader, &piece, &size)) != DWIN_PIECE_NONE) {
            if (kind == DWIN_PIECE_FRAME)
                out.frames.emplace_back(piece, piece + size);
            else
                out.skipped += size;
        }
        // A drained reader holds less than one longest frame. A start that reached 258 bytes would
        // have to be whole or refused.
        EXPECT_LT(dwin_frame_reader_held(&reader), DWIN_FRAME_MAX);
    };
    for (const Bytes& r : reads) {
        // Feed may take less than it is offered. The reader is drained before each attempt to make
        // room, and the rest is offered again from where the last feed stopped.
        for (size_t at = 0; at < r.size();) {
            take();
            const size_t taken = dwin_frame_reader_feed(&reader, r.data() + at, r.size() - at);
            EXPECT_GT(taken, 0u);
            at += taken;
        }
        // The loop drains before feeding, so the pieces completed by its last feed are still
        // waiting here.
        take();
    }
    out.held = dwin_frame_reader_held(&reader);
    return out;
}

TEST(DwinFrameRule, EveryFrameOfItsDirectionIsWholeAndEveryShorterStartPartial)
{
    for (const Direction& dir : {kFromPanel, kToPanel}) {
        for (const Bytes& frame : dir.frames) {
            EXPECT_EQ(dir.rule(frame.data(), frame.size()), DWIN_FRAME_WHOLE) << dir.name << " " << frame.size();
            EXPECT_EQ(dwin_frame_size(frame.data()), frame.size());
            // Starts at n = 0: no bytes at all also count as a partial frame. Calling a short
            // start NONE would make the reader drop a frame that is merely still arriving.
            for (size_t n = 0; n < frame.size(); ++n)
                EXPECT_EQ(dir.rule(frame.data(), n), DWIN_FRAME_PARTIAL) << dir.name << " " << frame.size() << " at " << n;
        }
    }
}

// Each side's frames, as the other side would never send them.
TEST(DwinFrameRule, WritesComeFromThePanelOnlyAsAcksAndReadsOnlyWithTheirData)
{
    // From the panel a command 80 or 82 must be an "OK" ack of length 3, which these writes are
    // not. The two read requests fail on their count: kPageRead announces one word, which needs
    // length 6, but has length 4.
    for (const Bytes& frame : {kJump, kPopupOpen, kPopupClose, kRegWrite, kTextWrite, kCurve, kPageRead, kRegRead})
        EXPECT_EQ(dwin_frame_from_panel(frame.data(), frame.size()), DWIN_FRAME_NONE) << frame.size();
    // To the panel a read is a bare request of length 4, so replies of length 6 and 8, with data
    // behind the count, are refused.
    for (const Bytes& frame : {kTouch, kPageReply, kTwoWordReply, kRegReply})
        EXPECT_EQ(dwin_frame_to_panel(frame.data(), frame.size()), DWIN_FRAME_NONE) << frame.size();
    // A register write of nothing is an ack's shape: the controller may send it.
    EXPECT_EQ(dwin_frame_to_panel(kRegAck.data(), kRegAck.size()), DWIN_FRAME_WHOLE);
}

TEST(DwinFrameReader, EveryFrameCutAtEveryByteComesOutWhole)
{
    for (const Direction& dir : {kFromPanel, kToPanel}) {
        for (const Bytes& frame : dir.frames) {
            // The first read is an incomplete frame, which the reader must keep without skipping a
            // byte. Cut 1 leaves a lone 5A, and the last cut leaves just one byte missing.
            for (size_t cut = 1; cut < frame.size(); ++cut) {
                const Result got = read_all(dir.rule, {slice(frame, 0, cut), slice(frame, cut, frame.size())});
                EXPECT_EQ(got.frames, Frames{frame}) << dir.name << " " << frame.size() << " cut at " << cut;
                EXPECT_EQ(got.skipped, 0u);
                EXPECT_EQ(got.held, 0u);
            }
        }
    }
}

TEST(DwinFrameReader, FramesJoinedInTwosAndThreesComeOutApartInOrder)
{
    // Ten frames a direction give 100 pairs and 1000 triples. Among them is kPageReply90 followed
    // by another frame, where 5A 5A A5 meet and the first 5A must stay with the reply.
    for (const Direction& dir : {kFromPanel, kToPanel}) {
        for (const Bytes& a : dir.frames) {
            for (const Bytes& b : dir.frames) {
                EXPECT_EQ(read_all(dir.rule, {joined({a, b})}).frames, (Frames{a, b})) << dir.name;
                for (const Bytes& c : dir.frames)
                    EXPECT_EQ(read_all(dir.rule, {joined({a, b, c})}).frames, (Frames{a, b, c})) << dir.name;
            }
        }
    }
}

TEST(DwinFrameReader, AnyChunkingOfARecordedSessionGivesTheSameFrames)
{
    for (const Direction& dir : {kFromPanel, kToPanel}) {
        Bytes line;
        for (const Bytes& f : dir.frames) line.insert(line.end(), f.begin(), f.end());
        // The seed fixes the cuts, so a failure can be repeated from the seed in its message.
        for (unsigned seed = 0; seed < 200; ++seed) {
            std::mt19937 random(seed);
            std::vector<Bytes> reads;
            for (size_t at = 0; at < line.size();) {
                // Pieces of 1 to 300 bytes, cut short at the end of the line: some split a header,
                // others exceed the longest frame of 258 bytes and can carry several frames at
                // once.
                const size_t piece = std::min<size_t>(line.size() - at, 1 + random() % 300);
                reads.push_back(slice(line, at, at + piece));
                at += piece;
            }
            EXPECT_EQ(read_all(dir.rule, reads).frames, dir.frames) << dir.name << " seed " << seed;
        }
    }
}

// Noise around good frames. The exact skip count shows that no byte is lost or counted twice, and
// that nothing of a good frame is thrown away.
struct NoiseCase {
    const char* name;
    const Direction* dir;
    std::vector<Bytes> reads;
    Frames frames;
    size_t skipped;
};

// GoogleTest finds this overload by argument lookup and prints the case's name for a parameter
// instead of its raw bytes.
void PrintTo(const NoiseCase& c, std::ostream* os)
{
    *os << c.name;
}

// A refused start costs its own bytes up to the next possible header, never the frame behind it.
// In HeaderByteRepeated, 5A 5A A5, just the first 5A goes. In CountShortOfTheLength, length 8
// leaves four data bytes but count 1 allows two, so all 11 bytes go. In LostCount the missing 01
// moves 00 into the count's place, which contradicts length 6, and the 8 bytes left are skipped
// before kTouch2's header is found.
const NoiseCase kNoise[] = {
    {"GarbageBefore", &kFromPanel, {joined({{0x00, 0xFF, 0x4F, 0x4B}, kTouch})}, {kTouch}, 4},
    {"GarbageBetween", &kFromPanel, {joined({kAck, {0x11, 0x22, 0xA5}, kTouch})}, {kAck, kTouch}, 3},
    {"GarbageInReadsOfItsOwn", &kFromPanel, {{0x4F, 0x4B}, kTouch, {0x00}}, {kTouch}, 3},
    {"HeaderByteRepeated", &kFromPanel, {joined({{0x5A}, kTouch})}, {kTouch}, 1},
    {"FalseHeaderAhead", &kFromPanel, {joined({{0x5A, 0xA5}, kTouch})}, {kTouch}, 2},
    {"LengthTooSmall", &kFromPanel, {joined({{0x5A, 0xA5, 0x02, 0x83}, kTouch})}, {kTouch}, 4},
    {"ImpossibleCommand", &kFromPanel, {joined({{0x5A, 0xA5, 0x06, 0x84, 0x5A}, kTouch})}, {kTouch}, 5},
    {"FalseHeaderCutFromItsCommand", &kFromPanel, {{0x5A, 0xA5, 0x06}, joined({{0x7F}, kTouch})}, {kTouch}, 4},
    {"WriteLongerThanAnAck", &kFromPanel, {joined({{0x5A, 0xA5, 0x05, 0x82, 0x10, 0x00, 0x00, 0x01}, kTouch})}, {kTouch}, 8},
    {"AckNotSayingOk", &kFromPanel, {joined({{0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4C}, kTouch})}, {kTouch}, 6},
    {"ReadFrameWithoutACount", &kFromPanel, {joined({{0x5A, 0xA5, 0x03, 0x83, 0x96, 0xFF}, kTouch})}, {kTouch}, 6},
    {"WordFrameOfOddLength", &kFromPanel,
     {joined({{0x5A, 0xA5, 0x07, 0x83, 0x00, 0x14, 0x01, 0x00, 0x5A, 0x00}, kTouch})}, {kTouch}, 10},
    {"CountShortOfTheLength", &kFromPanel,
     {joined({{0x5A, 0xA5, 0x08, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12, 0x00, 0x00}, kTouch})}, {kTouch}, 11},
    {"RegisterCountBeyondTheLength", &kFromPanel,
     {joined({{0x5A, 0xA5, 0x06, 0x81, 0x00, 0x03, 0x03, 0x11, 0x22}, kTouch})}, {kTouch}, 9},
    // Refused by its count before the 254 bytes its length announces are in.
    {"CountRefusedBeforeTheAnnouncedLength", &kFromPanel, {{0x5A, 0xA5, 0xFE, 0x83, 0x96, 0xFF, 0x01}, kTouch}, {kTouch}, 7},
    {"LostHeaderByte", &kFromPanel, {joined({slice(kTouch, 1, kTouch.size()), kAck})}, {kAck}, 8},
    {"LostCount", &kFromPanel,
     {joined({{0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x00, 0x12}, kTouch2})}, {kTouch2}, 8},
    {"StrayByteBeforeHeader", &kToPanel, {joined({{0x00}, kJump})}, {kJump}, 1},
    {"GarbageBetweenWrites", &kToPanel, {joined({kJump, {0x11, 0x22, 0x33}, kPageRead})}, {kJump, kPageRead}, 3},
    {"HeadByteThenWrongSecond", &kToPanel, {{0x5A}, joined({{0x00}, kJump})}, {kJump}, 2},
    {"WriteLengthTooShort", &kToPanel, {joined({{0x5A, 0xA5, 0x02, 0x82}, kJump})}, {kJump}, 4},
    {"UnknownCommand", &kToPanel, {joined({{0x5A, 0xA5, 0x04, 0x84, 0x00, 0x14, 0x01}, kPageRead})}, {kPageRead}, 7},
    {"ZeroLengthThenRealHeader", &kToPanel, {joined({{0x5A, 0xA5, 0x00}, kJump})}, {kJump}, 3},
    {"ReadRequestOfAReplysLength", &kToPanel, {joined({{0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14}, kJump})}, {kJump}, 6},
    {"WordWriteOfEvenLength", &kToPanel, {joined({{0x5A, 0xA5, 0x06, 0x82, 0x00, 0x84, 0x5A}, kPopupClose})}, {kPopupClose}, 7},
};

class DwinFrameReaderNoise : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(DwinFrameReaderNoise, SkipsWhatIsNoFrameAndFindsTheFramesBehindIt)
{
    const Result got = read_all(GetParam().dir->rule, GetParam().reads);
    EXPECT_EQ(got.frames, GetParam().frames);
    EXPECT_EQ(got.skipped, GetParam().skipped);
    // The cases end in a complete frame or plain garbage, so nothing may be left waiting for more
    // bytes.
    EXPECT_EQ(got.held, 0u);
}

INSTANTIATE_TEST_SUITE_P(Lines, DwinFrameReaderNoise, ::testing::ValuesIn(kNoise),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DwinFrameReader, SkippedRunsEndBeforeTheNextHeaderByteAndARefusedHeaderStartsOne)
{
    dwin_frame_reader_t reader;
    dwin_frame_reader_init(&reader, dwin_frame_from_panel);
    // Three kinds of refusal, then an ack: plain garbage, a 5A not followed by A5, and a header
    // whose length 1 is too small. Each run stops in front of the next 5A, so every refused header
    // opens a piece of its own.
    const Bytes line = {0x11, 0x22, 0x5A, 0x00, 0x33, 0x5A, 0xA5, 0x01, 0x44, 0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B};
    ASSERT_EQ(dwin_frame_reader_feed(&reader, line.data(), line.size()), line.size());
    // Kind and bytes are kept together, so the comparison covers the borders between skipped runs,
    // which a total of skipped bytes would hide.
    std::vector<std::pair<dwin_piece_kind_t, Bytes>> pieces;
    const uint8_t* piece = nullptr;
    uint16_t size = 0;
    dwin_piece_kind_t kind;
    while ((kind = dwin_frame_reader_next(&reader, &piece, &size)) != DWIN_PIECE_NONE)
        pieces.emplace_back(kind, Bytes(piece, piece + size));
    const std::vector<std::pair<dwin_piece_kind_t, Bytes>> expected = {
        {DWIN_PIECE_SKIPPED, {0x11, 0x22}},
        {DWIN_PIECE_SKIPPED, {0x5A, 0x00, 0x33}},
        {DWIN_PIECE_SKIPPED, {0x5A, 0xA5, 0x01, 0x44}},
        {DWIN_PIECE_FRAME, kAck},
    };
    EXPECT_EQ(pieces, expected);
}

TEST(DwinFrameReader, AGivenUpStartIsSearchedAgainBehindItsHeader)
{
    // Length and count agree on 30 words: the frame would wait for 67 bytes.
    const Bytes corrupted = {0x5A, 0xA5, 0x40, 0x83, 0x96, 0xFF, 0x1E, 0x00, 0x12};
    dwin_frame_reader_t reader;
    dwin_frame_reader_init(&reader, dwin_frame_from_panel);
    // 9 + 6 + 9 = 24 bytes in all, fewer than the 67 the false start announces. The two good
    // frames behind it are therefore held as if they were its data.
    const Bytes line = joined({corrupted, kAck, kTouch2});
    ASSERT_EQ(dwin_frame_reader_feed(&reader, line.data(), line.size()), line.size());
    const uint8_t* piece = nullptr;
    uint16_t size = 0;
    EXPECT_EQ(dwin_frame_reader_next(&reader, &piece, &size), DWIN_PIECE_NONE);
    EXPECT_EQ(dwin_frame_reader_held(&reader), line.size());

    // Giving up releases one byte, the leading 5A. What remains starts with A5, which is no
    // header, so the search moves on and reaches the ack.
    ASSERT_EQ(dwin_frame_reader_give_up(&reader, &piece), 1u);
    EXPECT_EQ(*piece, corrupted[0]);
    size_t skipped = 1;
    Frames frames;
    dwin_piece_kind_t kind;
    while ((kind = dwin_frame_reader_next(&reader, &piece, &size)) != DWIN_PIECE_NONE) {
        if (kind == DWIN_PIECE_FRAME)
            frames.emplace_back(piece, piece + size);
        else
            skipped += size;
    }
    EXPECT_EQ(frames, (Frames{kAck, kTouch2}));
    // The byte given up plus the eight skipped afterwards make the nine bytes of the corrupted
    // start; neither good frame loses any.
    EXPECT_EQ(skipped, corrupted.size());
    EXPECT_EQ(dwin_frame_reader_give_up(&reader, &piece), 0u) << "nothing held";
}

TEST(DwinFrameReader, FlushHandsOutThePartialFrameAndEmptiesTheReader)
{
    dwin_frame_reader_t reader;
    dwin_frame_reader_init(&reader, dwin_frame_to_panel);
    // Six of the ten bytes of a jump: header, length, command and address are valid, so the reader
    // holds them and waits for the data.
    const Bytes start = slice(kJump, 0, 6);
    dwin_frame_reader_feed(&reader, start.data(), start.size());
    const uint8_t* piece = nullptr;
    uint16_t size = 0;
    ASSERT_EQ(dwin_frame_reader_next(&reader, &piece, &size), DWIN_PIECE_NONE);
    // Unlike giving up, which frees one byte and lets the rest be searched, a flush hands out
    // everything held in one go.
    ASSERT_EQ(dwin_frame_reader_flush(&reader, &piece), start.size());
    EXPECT_EQ(Bytes(piece, piece + start.size()), start);
    EXPECT_EQ(dwin_frame_reader_held(&reader), 0u);
    EXPECT_EQ(read_all(dwin_frame_to_panel, {kJump}).frames, Frames{kJump}) << "and reads on";
}

// Three frames of 258 bytes at ten bits a byte are 7740 bits. At 115200 baud that takes 67.2 ms,
// rounded up to 68; at 9600 it takes 806.25, hence 807. At 921600 it would be about 8 ms, so the
// floor of 50 applies, as it does for a zero or negative rate.
TEST(DwinFrameStale, ThreeLongestFramesAtTheBaudRateButNeverUnderFiftyMs)
{
    EXPECT_EQ(dwin_frame_stale_ms(115200), 68u);
    EXPECT_EQ(dwin_frame_stale_ms(9600), 807u);
    EXPECT_EQ(dwin_frame_stale_ms(921600), 50u);
    EXPECT_EQ(dwin_frame_stale_ms(0), 50u);
    EXPECT_EQ(dwin_frame_stale_ms(-9600), 50u);
}

}  // namespace
