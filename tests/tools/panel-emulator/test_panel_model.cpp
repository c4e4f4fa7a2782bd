/*
 * Checks what the panel model answers to single request frames and what state it keeps afterwards.
 * Requests go through send() to handle(), which returns the answer frames in order; an empty list
 * means the panel stays silent. Expected answers are mostly spelled out as bytes, so a mistake in
 * the frame builders cannot hide one in the model. Later tests pass a fault set along and compare
 * both the altered answer and the page, which shows whether the request still took effect.
 */
#include "tools/panel-emulator/panel_model.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace panelemu {
namespace {

// The third byte of a frame counts the bytes after it, here 3. The same rule gives the lengths in
// all the expected frames below.
const Bytes kAck = {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B};

std::vector<Bytes> send(PanelModel& panel, const Bytes& request, const FaultSet& faults = {})
{
    return panel.handle(Frame{request}, faults);
}

TEST(PanelModel, JumpIsAcknowledgedAndTheNewPageIsReportedAt0x0014)
{
    PanelModel panel;
    // The data words are 0x5A01, the command, and 0x0046, page 70. Reading 0x0014 afterwards
    // returns that same word.
    EXPECT_EQ(send(panel, {0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x46}), std::vector<Bytes>{kAck});
    EXPECT_EQ(panel.page(), 70);
    EXPECT_EQ(send(panel, {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01}),
              (std::vector<Bytes>{{0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x46}}));
}

TEST(PanelModel, WriteTo0x0084WithoutTheCommandWordKeepsThePage)
{
    PanelModel panel;
    panel.set_page(20);
    // First a page number with the wrong command word, then the right command word without a page.
    // Both are acknowledged as ordinary writes, so an ack does not prove that the page changed.
    EXPECT_EQ(send(panel, frame_var_write(0x0084, {0x5A00, 0x0046})), std::vector<Bytes>{kAck});
    EXPECT_EQ(send(panel, frame_var_write(0x0084, {0x5A01})), std::vector<Bytes>{kAck});
    EXPECT_EQ(panel.page(), 20);
}

TEST(PanelModel, PopupOpensOnItsTenByteWriteAndClosesOnTheSevenByteOne)
{
    PanelModel panel;
    EXPECT_EQ(send(panel, {0x5A, 0xA5, 0x07, 0x82, 0x00, 0xE8, 0x5A, 0x01, 0x00, 0x07}), std::vector<Bytes>{kAck});
    EXPECT_TRUE(panel.popup_open());
    EXPECT_EQ(panel.popup_page(), 7);
    EXPECT_EQ(send(panel, {0x5A, 0xA5, 0x04, 0x82, 0x00, 0xE8, 0x00}), std::vector<Bytes>{kAck});
    EXPECT_FALSE(panel.popup_open());
    // The single byte lands in the high byte; the low byte stays as it was.
    EXPECT_EQ(panel.var(0x00E8), 0x0001);
}

TEST(PanelModel, BacklightWriteShowsAsTheLevelAt0x0031)
{
    PanelModel panel;
    // The high byte 0x01 must survive: only the low byte follows the brightness, so 0x0164 becomes
    // 0x011E for level 30 (0x1E).
    panel.write_vars(0x0031, {0x0164});
    // Brightness 30 active, 0 dimmed, as a plain brightness change writes it.
    EXPECT_EQ(send(panel, frame_var_write(0x0082, {0x1E00})), std::vector<Bytes>{kAck});
    EXPECT_EQ(send(panel, {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x31, 0x01}),
              (std::vector<Bytes>{{0x5A, 0xA5, 0x06, 0x83, 0x00, 0x31, 0x01, 0x01, 0x1E}}));
    // Brightness and dimming delay in one write starting at 0x0082 do the same.
    send(panel, frame_var_write(0x0082, {0x6400, 0x0BB8}));
    // The brightness is the high byte of the first word, 0x64 or 100; the second word, 0x0BB8,
    // must not disturb it.
    EXPECT_EQ(panel.var(0x0031), 0x0164);
}

TEST(PanelModel, ClockSetIsReadBackAt0x0010WithItsWeekday)
{
    // The write carries year, month, day, hour, minute and second after 0x5AA5. On reading, the
    // weekday (3) stands between day and hour, which moves the hour into the next word and leaves
    // a zero byte at the end.
    PanelModel panel;
    // 2026-12-23 09:05:07, a Wednesday.
    EXPECT_EQ(send(panel, frame_var_write(0x009C, {0x5AA5, 0x1A0C, 0x1709, 0x0507})), std::vector<Bytes>{kAck});
    EXPECT_EQ(send(panel, {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x10, 0x04}),
              (std::vector<Bytes>{{0x5A, 0xA5, 0x0C, 0x83, 0x00, 0x10, 0x04, 0x1A, 0x0C, 0x17, 0x03, 0x09, 0x05, 0x07,
                                   0x00}}));
    // Without 5AA5 the clock is left alone.
    send(panel, frame_var_write(0x009C, {0x0000, 0x1801, 0x0100, 0x0000}));
    EXPECT_EQ(panel.var(0x0010), 0x1A0C);
}

TEST(PanelModel, WeekdayFollowsTheDateAcrossLeapDaysAndYearStarts)
{
    struct Day {
        // Packed as the clock write takes them, with the year counted from 2000: 0x630C is
        // December 2099 and 0x1F00 is day 31, hour 0.
        uint16_t year_month, day_hour;
        uint8_t weekday;
    };
    // 2000-01-01 Saturday, 2024-02-29 Thursday, 2024-03-01 Friday, 2099-12-31 Thursday.
    for (const Day d : {Day{0x0001, 0x0100, 6}, Day{0x1802, 0x1D00, 4}, Day{0x1803, 0x0100, 5}, Day{0x630C, 0x1F00, 4}}) {
        PanelModel panel;
        send(panel, frame_var_write(0x009C, {0x5AA5, d.year_month, d.day_hour, 0x0000}));
        // The day is in the high byte of 0x0011 and the weekday in the low byte, hence the mask.
        EXPECT_EQ(panel.var(0x0011) & 0xFF, d.weekday) << std::hex << d.year_month << " " << d.day_hour;
    }
}

TEST(PanelModel, VariableWritesStoreWordsHighByteFirstAndWrapAtTheTop)
{
    PanelModel panel;
    // Four data bytes from 0xFFFF make two words, and the second lands at 0x0000. The read below
    // has to wrap the same way.
    send(panel, {0x5A, 0xA5, 0x07, 0x82, 0xFF, 0xFF, 0x31, 0x30, 0x2E, 0x30});
    EXPECT_EQ(panel.var(0xFFFF), 0x3130);
    EXPECT_EQ(panel.var(0x0000), 0x2E30);
    EXPECT_EQ(send(panel, {0x5A, 0xA5, 0x04, 0x83, 0xFF, 0xFF, 0x02}),
              (std::vector<Bytes>{{0x5A, 0xA5, 0x08, 0x83, 0xFF, 0xFF, 0x02, 0x31, 0x30, 0x2E, 0x30}}));
}

TEST(PanelModel, RegistersAreWrittenSilentlyAndReadBackByteWise)
{
    PanelModel panel;
    EXPECT_TRUE(send(panel, {0x5A, 0xA5, 0x05, 0x80, 0x00, 0x03, 0x11, 0x22}).empty());
    EXPECT_EQ(send(panel, {0x5A, 0xA5, 0x04, 0x81, 0x00, 0x03, 0x03}),
              (std::vector<Bytes>{{0x5A, 0xA5, 0x07, 0x81, 0x00, 0x03, 0x03, 0x11, 0x22, 0x00}}));
    // Registers and variables are separate stores: writing register 0x0003 leaves variable 0x0003
    // at zero.
    EXPECT_EQ(panel.var(0x0003), 0x0000);
}

struct Unanswered {
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char* name;
    Bytes request;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of a raw dump of
// the struct.
void PrintTo(const Unanswered& c, std::ostream* os) { *os << c.name; }

// A reply's length byte covers the command, two address bytes, the count and the data. 126 words
// give 4 + 252 = 256, and 252 register bytes give 256 as well, one more than a byte can hold. The
// other two requests have no count or a byte too many.
const std::vector<Unanswered> kUnanswered = {
    {"ReadOf126WordsCannotFitAReply", {0x5A, 0xA5, 0x04, 0x83, 0x10, 0x00, 126}},
    {"ReadWithoutCount", {0x5A, 0xA5, 0x03, 0x83, 0x00, 0x14}},
    {"ReadWithExtraBytes", {0x5A, 0xA5, 0x05, 0x83, 0x00, 0x14, 0x01, 0x00}},
    {"RegisterReadOf252Bytes", {0x5A, 0xA5, 0x04, 0x81, 0x00, 0x00, 252}},
};

class PanelModelUnanswered : public ::testing::TestWithParam<Unanswered> {};

TEST_P(PanelModelUnanswered, GetsNoAnswer)
{
    PanelModel panel;
    EXPECT_TRUE(send(panel, GetParam().request).empty());
}

INSTANTIATE_TEST_SUITE_P(Requests, PanelModelUnanswered, ::testing::ValuesIn(kUnanswered),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PanelModel, WrongCountOnTheLargestReadNamesOneWordFewer)
{
    PanelModel panel;
    FaultSet faults;
    faults.set(Fault::WrongCount, true);
    // Elsewhere this fault names one unit more, but 126 words would overflow the length byte. It
    // goes down to 124 instead, with a length of 4 + 248 = 252, so the frame stays well formed.
    const auto words = send(panel, {0x5A, 0xA5, 0x04, 0x83, 0x10, 0x00, 125}, faults);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0][2], 252);
    EXPECT_EQ(words[0][6], 124);
    EXPECT_EQ(words[0].size(), 3u + 252u);
}

TEST(PanelModel, LargestReadsAreAnsweredWhole)
{
    PanelModel panel;
    // The upper limits that still fit: 125 words give a length of 4 + 250 = 254, and 251 register
    // bytes give 4 + 251 = 255.
    const auto words = send(panel, {0x5A, 0xA5, 0x04, 0x83, 0x10, 0x00, 125});
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].size(), 3u + 254u);
    EXPECT_EQ(words[0][2], 254);
    const auto bytes = send(panel, {0x5A, 0xA5, 0x04, 0x81, 0x00, 0x00, 251});
    ASSERT_EQ(bytes.size(), 1u);
    EXPECT_EQ(bytes[0][2], 255);
}

struct FaultCase {
    const char* name;
    Fault fault;
    Bytes request;
    std::vector<Bytes> answers;
    // Tells apart faults with equal answers: Silent and NoAck both return nothing to a jump, but
    // only NoAck ends on page 70.
    uint16_t page_after;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Defined above the case table, which copies it: objects in one source file are initialized from
// top to bottom.
const Bytes kJump70 = {0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x46};
const Bytes kReadPage = {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01};

// The panel starts on page 90 in every case.
const std::vector<FaultCase> kFaults = {
    {"SilentIgnoresWrites", Fault::Silent, kJump70, {}, 90},
    {"SilentIgnoresReads", Fault::Silent, kReadPage, {}, 90},
    {"NoAckStillApplies", Fault::NoAck, kJump70, {}, 70},
    {"WrongAddress", Fault::WrongAddress, kReadPage, {{0x5A, 0xA5, 0x06, 0x83, 0x00, 0x15, 0x01, 0x00, 0x5A}}, 90},
    {"WrongAddressOfRegister", Fault::WrongAddress, {0x5A, 0xA5, 0x04, 0x81, 0x00, 0x01, 0x01},
     {{0x5A, 0xA5, 0x05, 0x81, 0x00, 0x02, 0x01, 0x00}}, 90},
    {"BadLength", Fault::BadLength, kReadPage, {{0x5A, 0xA5, 0x07, 0x83, 0x00, 0x14, 0x01, 0x00, 0x5A, 0x00}}, 90},
    {"BadLengthLeavesAcksAlone", Fault::BadLength, kJump70, {kAck}, 70},
    {"WrongCountOfWords", Fault::WrongCount, kReadPage,
     {{0x5A, 0xA5, 0x08, 0x83, 0x00, 0x14, 0x02, 0x00, 0x5A, 0x00, 0x00}}, 90},
    {"WrongCountOfRegisterBytes", Fault::WrongCount, {0x5A, 0xA5, 0x04, 0x81, 0x00, 0x01, 0x01},
     {{0x5A, 0xA5, 0x06, 0x81, 0x00, 0x01, 0x02, 0x00, 0x00}}, 90},
    {"WrongCountLeavesAcksAlone", Fault::WrongCount, kJump70, {kAck}, 70},
};

class PanelModelFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PanelModelFault, BendsTheAnswer)
{
    const FaultCase& c = GetParam();
    PanelModel panel;
    // Differs from the jump's target, 70, so an applied jump is visible. It is also the 0x005A in
    // the page replies.
    panel.set_page(90);
    FaultSet faults;
    faults.set(c.fault, true);
    // WrongAddress moves the address up by one, from 0x0014 to 0x0015. BadLength raises the length
    // from 6 to 7 and adds a zero byte but leaves the count at 1, while WrongCount raises count,
    // length and data together.
    EXPECT_EQ(send(panel, c.request, faults), c.answers);
    EXPECT_EQ(panel.page(), c.page_after);
}

INSTANTIATE_TEST_SUITE_P(Faults, PanelModelFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace panelemu
