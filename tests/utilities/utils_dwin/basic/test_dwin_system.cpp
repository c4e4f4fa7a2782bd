// Panel system services: what each puts on the wire and how it decodes the
// panel's answer.
#include "utilities/utils_dwin/basic/dwin_system.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/utilities/utils_dwin/basic/fake_link.h"
#include "tests/utilities/utils_dwin/basic/panel_over_pty.h"

namespace dwintest {
namespace {

using dwintest::operator<<;

// Start of each console message, with the escape codes that colour the name green. The tests
// compare raw bytes, so the codes count as well.
const std::string kPrefix = "[\x1b[32mdwin\x1b[0m] ";

// The service call is stored as a function so that it runs inside the test, while its FakeLink
// exists, and not when the table of cases is built.
struct WriteCase {
    const char* name;
    std::function<cc_err_t()> call;
    std::vector<Wire> frames;
};

class DwinSystemWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(DwinSystemWrite, SendsExactlyTheseFrames)
{
    FakeLink link;
    // Capturing keeps the services' messages out of the test log; their text is not checked here.
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetParam().call(), RET_EOK);
    testing::internal::GetCapturedStdout();
    // The whole list is compared, so an extra, missing or reordered frame fails too.
    EXPECT_EQ(link.sent, GetParam().frames);
}

dwin_rtc rtc_of(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second)
{
    dwin_rtc rtc{};
    rtc.year = year;
    rtc.month = month;
    rtc.day = day;
    rtc.hour = hour;
    rtc.minute = minute;
    rtc.second = second;
    // A fixed weekday that must not show up on the wire: the frame of the RtcWithoutWeekday case
    // goes from day 0x0F straight to hour 0x0E.
    rtc.week = 3;
    return rtc;
}

// Values are converted on the way out. Page 70 becomes 0x0046; the backlight parameters 30 and 150
// become 0x0BB8, which is 3000 or 30 times 100, and 0x64, which is 100; the year 2024 becomes
// 0x18, counted from 2000. The clock frame's length 0x0B is one command byte, two address bytes
// and eight data bytes. Two key tones are two identical frames, not one frame with a count.
INSTANTIATE_TEST_SUITE_P(
    Services, DwinSystemWrite,
    ::testing::ValuesIn(std::vector<WriteCase>{
        {"JumpToPage70", [] { return dwin_system_jump(70); },
         {wire({0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x46})}},
        {"BacklightParameters30s150", [] { return dwin_system_backlight_ctrl_set_param(30, 150); },
         {wire({0x5A, 0xA5, 0x07, 0x82, 0x00, 0x82, 0x64, 0x00, 0x0B, 0xB8})}},
        {"Backlight50", [] { return dwin_system_set_backlight(50); },
         {wire({0x5A, 0xA5, 0x05, 0x82, 0x00, 0x82, 0x32, 0x00})}},
        {"RtcWithoutWeekday", [] { return dwin_system_set_rtc(rtc_of(2024, 3, 15, 14, 30, 45)); },
         {wire({0x5A, 0xA5, 0x0B, 0x82, 0x00, 0x9C, 0x5A, 0xA5, 0x18, 0x03, 0x0F, 0x0E, 0x1E, 0x2D})}},
        {"KeyToneTwice", [] { return dwin_system_buzz(2); },
         {wire({0x5A, 0xA5, 0x07, 0x82, 0x00, 0xA0, 0x03, 0x01, 0x40, 0x00}),
          wire({0x5A, 0xA5, 0x07, 0x82, 0x00, 0xA0, 0x03, 0x01, 0x40, 0x00})}},
    }),
    [](const auto& info) { return std::string(info.param.name); });

struct RtcCase {
    const char* name;
    dwin_rtc rtc;
    cc_err_t result;
};

class DwinSystemRtcRange : public ::testing::TestWithParam<RtcCase> {};

TEST_P(DwinSystemRtcRange, OutOfRangeSendsNothing)
{
    FakeLink link;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_system_set_rtc(GetParam().rtc), GetParam().result);
    const std::string console = testing::internal::GetCapturedStdout();
    // An accepted time costs exactly one frame; a refused one must leave the line untouched.
    EXPECT_EQ(link.sent.size(), GetParam().result == RET_EOK ? 1u : 0u);
    if (GetParam().result != RET_EOK) {
        const dwin_rtc& r = GetParam().rtc;
        char line[160];
        // The refusal message repeats the rejected fields, zero padded: month 13 gives "2024-13-01
        // 00:00:00". The weekday is not part of it.
        std::snprintf(line, sizeof line,
                      "The dwin rtc set \x1b[32mfailed\x1b[0m, Invalid argument: %.4d-%.2d-%.2d %.2d:%.2d:%.2d.\n",
                      r.year, r.month, r.day, r.hour, r.minute, r.second);
        EXPECT_EQ(console, kPrefix + line);
    }
}

// Each refused case breaks a single field and keeps the others valid, so the refusal can come from
// that field alone. The accepted cases sit on the upper edge of their fields.
INSTANTIATE_TEST_SUITE_P(Fields, DwinSystemRtcRange,
                         ::testing::ValuesIn(std::vector<RtcCase>{
                             {"Month0", rtc_of(2024, 0, 1, 0, 0, 0), RET_ERROR},
                             {"Month13", rtc_of(2024, 13, 1, 0, 0, 0), RET_ERROR},
                             {"Month12Day31", rtc_of(2024, 12, 31, 0, 0, 0), RET_EOK},
                             {"Day0", rtc_of(2024, 1, 0, 0, 0, 0), RET_ERROR},
                             {"Day32", rtc_of(2024, 1, 32, 0, 0, 0), RET_ERROR},
                             {"Hour24Passes", rtc_of(2024, 1, 1, 24, 0, 0), RET_EOK},
                             {"Hour25", rtc_of(2024, 1, 1, 25, 0, 0), RET_ERROR},
                             {"Minute59Second59", rtc_of(2024, 1, 1, 0, 59, 59), RET_EOK},
                             {"Minute60", rtc_of(2024, 1, 1, 0, 60, 0), RET_ERROR},
                             {"Second60", rtc_of(2024, 1, 1, 0, 0, 60), RET_ERROR},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DwinSystemRead, PageDecodesTheBigEndianWord)
{
    FakeLink link;
    // The reply is spelled out byte by byte instead of built by answer_reads, so the byte order is
    // checked against raw wire data: 0x00 0x5A must read as 90.
    link.answer = [](const Bytes&) -> std::vector<Bytes> {
        return {{0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x5A}};
    };
    uint16_t page = 0;
    EXPECT_EQ(dwin_system_page(&page), RET_EOK);
    EXPECT_EQ(page, 90);
}

TEST(DwinSystemRead, FailedPageReadLeavesThePageAlone)
{
    FakeLink link;
    // A value that no answer supplies, so any write to the output on failure would show.
    uint16_t page = 33;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_system_page(&page), RET_ERROR);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(page, 33);
    // Searched for rather than compared whole, because a variable read that gets no answer also
    // prints its empty waits.
    EXPECT_NE(console.find(kPrefix + "The dwin read page \x1b[32mfailed\x1b[0m."), std::string::npos);
}

TEST(DwinSystemRead, RtcVersionAndBacklightDecode)
{
    FakeLink link;
    testing::internal::CaptureStdout();

    // Two fields per word, high byte first: 0x18 and 0x03 are year 24 and month 3, 0x0F and 0x05
    // day 15 and weekday 5, 0x0E and 0x1E 14:30, and 0x2D second 45. The last low byte carries
    // nothing.
    link.answer = answer_reads(0x0010, {0x1803, 0x0F05, 0x0E1E, 0x2D00});
    dwin_rtc rtc{};
    EXPECT_EQ(dwin_system_get_rtc(&rtc), RET_EOK);
    // The high byte 10 and the low byte 11 combine to 10 * 100 + 11 + 20000 = 21011.
    link.answer = answer_reads(0x000F, {0x0A0B});
    uint32_t version = 0;
    EXPECT_EQ(dwin_system_version(&version), RET_EOK);
    // The level is the low byte, 0x64 or 100; the 0x12 above it must not leak into the result.
    link.answer = answer_reads(0x0031, {0x1264});
    uint8_t level = 0;
    EXPECT_EQ(dwin_system_get_backlight(&level), RET_EOK);
    // The switch is bit 0x04 of the second word, reported as 1 when set.
    link.answer = answer_reads(0x0080, {0x5A00, 0x0004});
    uint8_t dimming = 0;
    EXPECT_EQ(dwin_system_backlight_ctrl_get(&dimming), RET_EOK);

    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rtc.year, 2024);
    EXPECT_EQ(rtc.month, 3);
    EXPECT_EQ(rtc.day, 15);
    EXPECT_EQ(rtc.week, 5);
    EXPECT_EQ(rtc.hour, 14);
    EXPECT_EQ(rtc.minute, 30);
    EXPECT_EQ(rtc.second, 45);
    EXPECT_EQ(version, 10u * 100 + 11 + 20000);
    EXPECT_EQ(level, 0x64);
    EXPECT_EQ(dimming, 1);
    // The full text is compared, so the order of the calls above matters. The version query prints
    // two lines, the other three getters one each.
    EXPECT_EQ(console, kPrefix + "The dwin rtc is 2024-03-15 14:30:45 week:5.\n" +
                           kPrefix + "The dwin lib is \x1b[32mv2.0.0\x1b[0m.\n" +
                           kPrefix + "The dwin type is DGUSII, DGUSVer is 10, OSVer is 11, VER_SN is 21011.\n" +
                           kPrefix + "The dwin backlight level is 100.\n" +
                           kPrefix + "The dwin backlight control config 0x5a00 0x04 \r\n");
}

// The before values are what the panel reports when asked; written is the frame that must follow
// from them.
struct SwitchCase {
    const char* name;
    int on;
    uint16_t config_before, mode_before;
    Wire written;
};

class DwinSystemDimmingSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(DwinSystemDimmingSwitch, KeepsTheOtherConfigurationBits)
{
    const SwitchCase& c = GetParam();
    FakeLink link;
    link.answer = answer_reads(0x0080, {c.config_before, c.mode_before});
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_system_backlight_ctrl_set_switch(c.on), RET_EOK);
    testing::internal::GetCapturedStdout();
    // The switch is a read followed by a write: sent[0] is the request for the current
    // configuration, sent[1] the changed one.
    ASSERT_EQ(link.sent.size(), 2u);
    EXPECT_EQ(link.sent[1], c.written);
}

// The low byte 0x12 of the first word is kept while its high byte goes out as 0x5A. In the second
// word just bit 0x04 changes: 0x38 becomes 0x3C for on, and 0x3C goes back to 0x38 for off.
INSTANTIATE_TEST_SUITE_P(
    Modes, DwinSystemDimmingSwitch,
    ::testing::ValuesIn(std::vector<SwitchCase>{
        {"On", 1, 0x0012, 0x0038, wire({0x5A, 0xA5, 0x07, 0x82, 0x00, 0x80, 0x5A, 0x12, 0x00, 0x3C})},
        {"Off", 0, 0x0012, 0x003C, wire({0x5A, 0xA5, 0x07, 0x82, 0x00, 0x80, 0x5A, 0x12, 0x00, 0x38})},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DwinSystemFailure, JumpOverADeadPortReportsItsFailure)
{
    FakeLink link;
    // More short writes than the link layer makes attempts, so no retry gets through. Its timeout
    // reaches the caller as RET_ERROR.
    link.short_writes = 1000;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_system_jump(70), RET_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kPrefix + "The dwin jump 70 page \x1b[32mfailed\x1b[0m.\n");
}

TEST(DwinSystemFailure, UnsupportedServicesFailAndLocalQueriesAnswerOne)
{
    FakeLink link;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_system_touch(1), RET_ERROR);
    EXPECT_EQ(dwin_system_key(0x2A), RET_ERROR);
    EXPECT_EQ(dwin_system_dir(DWIN_DIR_090), RET_ERROR);
    const std::string console = testing::internal::GetCapturedStdout();
    // The comparison is exact, so it also fixes where lines end: the messages run together and a
    // newline comes after the last one. The direction call adds no text.
    EXPECT_EQ(console, kPrefix + "dwin_system_touch NOT SUPPORT" + kPrefix +
                           "The dwin touch enable \x1b[32mfailed\x1b[0m." + kPrefix + "dwin_system_touch NOT SUPPORT" +
                           kPrefix + "The dwin send key code 0x2a(42) \x1b[32mfailed\x1b[0m.\n");
    // Both start at 0, so the 1 checked below must come from the calls. With nothing sent, it
    // cannot come from the panel.
    uint8_t upload = 0, crc = 0;
    EXPECT_EQ(dwin_system_var_from_l22_upload(&upload), RET_EOK);
    EXPECT_EQ(dwin_system_crc(&crc), RET_EOK);
    EXPECT_EQ(upload, 1);
    EXPECT_EQ(crc, 1);
    EXPECT_TRUE(link.sent.empty());
}

TEST(DwinSystemOverPty, JumpBacklightAndClockReachThePanel)
{
    PanelOverPty unit;
    EXPECT_EQ(dwin_system_jump(70), RET_EOK);
    // The panel takes the bytes in its own time, after the call has returned, so its state is
    // awaited rather than checked once.
    EXPECT_TRUE(unit.panel->wait_until([&] { return unit.panel->page() == 70; }));
    EXPECT_EQ(dwin_system_backlight_ctrl_set_param(30, 150), RET_EOK);
    EXPECT_TRUE(unit.panel->wait_until([&] { return unit.panel->vars(0x0082, 2) == std::vector<uint16_t>{0x6400, 0x0BB8}; }));
    EXPECT_EQ(dwin_system_set_rtc(rtc_of(2024, 3, 15, 14, 30, 45)), RET_EOK);
    // In the write layout the hour follows the day directly, 0x0F0E. The layout read back from
    // 0x0010 has the weekday in that place, so the two cannot share one packing.
    EXPECT_TRUE(unit.panel->wait_until(
        [&] { return unit.panel->vars(0x009C, 4) == std::vector<uint16_t>{0x5AA5, 0x1803, 0x0F0E, 0x1E2D}; }));

    ASSERT_TRUE(unit.wait_answered());
    uint16_t page = 0;
    EXPECT_EQ(dwin_system_page(&page), RET_EOK);
    EXPECT_EQ(page, 70);
    const auto received = unit.panel->received();
    ASSERT_FALSE(received.empty());
    // The first frame the panel received is the jump, byte for byte the one expected over
    // FakeLink.
    EXPECT_EQ(Wire{received.front()}, wire({0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x46}));
}

}  // namespace
}  // namespace dwintest
