/*
 * Feeds byte streams to FrameReader in chosen slices and checks which frames come out, how many
 * bytes were skipped as garbage and that nothing stays buffered. A table gives each stream with
 * its cut offsets, and the parameterized test drains next() after each slice before feeding
 * another. A separate test looks at the reader between two slices, while a frame is incomplete.
 * The length byte counts what follows it, so a whole frame is three bytes longer than that value.
 */
#include "tools/panel-emulator/frame_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace panelemu {
namespace {

const Bytes kJump = {0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x46};
const Bytes kPageRead = {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01};
const Bytes kPopupClose = {0x5A, 0xA5, 0x04, 0x82, 0x00, 0xE8, 0x00};

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct ReadCase {
    const char* name;
    Bytes stream;
    std::vector<size_t> cuts;  // offsets where one read ends and the next begins
    std::vector<Bytes> frames;
    size_t skipped;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of a dump
// of the object.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// LengthTooShort loses 4 bytes, as a length of 2 cannot hold a command and a two-byte address, and
// UnknownCommand loses its whole 7. LoneHeadByteBeforeFrame loses only the first 5A, because the
// second one opens the real header.
const std::vector<ReadCase> kCases = {
    {"Whole", kJump, {}, {kJump}, 0},
    {"CutAfterFirstByte", kJump, {1}, {kJump}, 0},
    {"CutInsideHeader", kJump, {2}, {kJump}, 0},
    {"CutAfterLength", kJump, {3}, {kJump}, 0},
    {"CutBeforeLastByte", kJump, {9}, {kJump}, 0},
    {"ByteByByte", kPageRead, {1, 2, 3, 4, 5, 6}, {kPageRead}, 0},
    {"TwoInOneRead", join({kJump, kPageRead}), {}, {kJump, kPageRead}, 0},
    {"ThreeAcrossReads", join({kJump, kPageRead, kPopupClose}), {4, 12}, {kJump, kPageRead, kPopupClose}, 0},
    {"OddLengthWrite", kPopupClose, {}, {kPopupClose}, 0},
    {"StrayByteBeforeHeader", join({{0x00}, kJump}), {}, {kJump}, 1},
    {"GarbageBetweenFrames", join({kJump, {0x11, 0x22, 0x33}, kPageRead}), {}, {kJump, kPageRead}, 3},
    {"LoneHeadByteBeforeFrame", join({{0x5A}, kJump}), {}, {kJump}, 1},
    {"HeadByteThenWrongSecond", join({{0x5A, 0x00}, kJump}), {1}, {kJump}, 2},
    {"LengthTooShort", join({{0x5A, 0xA5, 0x02, 0x82}, kJump}), {}, {kJump}, 4},
    {"UnknownCommand", join({{0x5A, 0xA5, 0x04, 0x84, 0x00, 0x14, 0x01}, kPageRead}), {}, {kPageRead}, 7},
    {"FalseHeaderFollowedByRealOne", join({{0x5A, 0xA5, 0x00}, kJump}), {}, {kJump}, 3},
};

class FrameReaderRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FrameReaderRead, YieldsTheFramesAndSkipsTheGarbage)
{
    const ReadCase& c = GetParam();
    FrameReader reader;
    std::vector<Bytes> got;
    size_t from = 0;
    std::vector<size_t> ends = c.cuts;
    // The stream's end closes the last slice, so n cuts make n + 1 feeds: 24 bytes cut at 4 and 12
    // arrive as 4, 8 and 12.
    ends.push_back(c.stream.size());
    for (size_t end : ends) {
        reader.feed(c.stream.data() + from, end - from);
        from = end;
        Frame frame;
        while (reader.next(frame) == FrameReader::Result::Ready) got.push_back(frame.bytes);
    }
    EXPECT_EQ(got, c.frames);
    EXPECT_EQ(reader.skipped(), c.skipped);
    EXPECT_EQ(reader.buffered(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Splits, FrameReaderRead, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameReader, HoldsAnIncompleteFrameUntilItsRestArrives)
{
    FrameReader reader;
    Frame frame;
    // Six bytes reach to the end of the address, while length 7 asks for ten in all.
    reader.feed(Bytes(kJump.begin(), kJump.begin() + 6));
    EXPECT_EQ(reader.next(frame), FrameReader::Result::NeedMore);
    EXPECT_EQ(reader.buffered(), 6u);
    reader.feed(Bytes(kJump.begin() + 6, kJump.end()));
    ASSERT_EQ(reader.next(frame), FrameReader::Result::Ready);
    EXPECT_EQ(frame.bytes, kJump);
    EXPECT_EQ(frame.cmd(), kCmdVarWrite);
    EXPECT_EQ(frame.addr(), 0x0084);
    EXPECT_EQ(frame.data_size(), 4u);
}

}  // namespace
}  // namespace panelemu
