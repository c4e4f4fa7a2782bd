// The screens' common machinery on a running unit: the first tick's
// backlight set-up, the pop-up window's frames and the tick's page refreshes.
#include "kestrim7/display_settings.h"
#include "kestrim7/dgus_page.h"
#include "tools/panel-emulator/gbk_text.h"
#include "tests/kestrim7/unit_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testsupport::Unit;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kMenuKey = 0x64FF;
constexpr uint16_t kPromptKey = 0x57FF;
constexpr uint16_t kLedConfig = 0x0080;  // word 2, bit 2: dimming on
constexpr uint16_t kLedParam = 0x0082;   // brightness << 8, then the delay in 10 ms
constexpr uint16_t kDimming = 1u << 2;

// Frames the controller sent that write `addr` (a variable write).
std::vector<Bytes> writes_to(const Unit& unit, uint16_t addr)
{
    std::vector<Bytes> found;
    for (const auto& f : unit.panel().received()) {
        // Byte 3 is the write command and bytes 4 and 5 the start address, high byte first. Only a
        // write that starts exactly at addr matches, not a longer one that runs across it.
        if (f.size() >= 6 && f[3] == 0x82 && f[4] == (addr >> 8) && f[5] == (addr & 0xFF)) found.push_back(f);
    }
    return found;
}

struct BacklightCase {
    const char* name;
    const char* time;   // stored kestrim7_time; nullptr: never stored
    const char* light;  // stored kestrim7_light
    bool dimming;
    uint16_t param[2];  // written to 0x0082 when dimming is on
};

class DgusBacklight : public ::testing::TestWithParam<BacklightCase> {};

TEST_P(DgusBacklight, FirstTickAppliesTheStoredValuesOnce)
{
    const BacklightCase& c = GetParam();
    Unit unit;
    // The later ticks are counted, not timed.
    unit.settings.tick_period = std::chrono::milliseconds(200);
    if (c.time != nullptr) unit.set_config(kestrim7_time, c.time);
    if (c.light != nullptr) unit.set_config(kestrim7_light, c.light);
    ASSERT_NO_FATAL_FAILURE(unit.start());
    ASSERT_TRUE(unit.wait_console("Into interface_dgus_callback . dgus_hardware_init_flag:0"));

    EXPECT_EQ((unit.panel().var(kLedConfig + 1) & kDimming) != 0, c.dimming);
    const auto params = writes_to(unit, kLedParam);
    if (c.dimming) {
        ASSERT_EQ(params.size(), 1u);
        EXPECT_EQ(unit.panel().vars(kLedParam, 2), std::vector<uint16_t>(c.param, c.param + 2));
    } else {
        EXPECT_TRUE(params.empty());
    }
    // Later ticks leave the backlight alone, and the defaults stay unstored.
    ASSERT_TRUE(unit.wait_console("flash_time_signal_cnt:0", std::chrono::seconds(10)));
    EXPECT_EQ(writes_to(unit, kLedConfig).size(), 1u);
    EXPECT_EQ(unit.console().count("dgus_hardware_init_flag:0"), 1);
    EXPECT_EQ(unit.store().ConfigGetKey(kestrim7_time), c.time != nullptr ? c.time : "");
    EXPECT_EQ(unit.store().ConfigGetKey(kestrim7_light), c.light != nullptr ? c.light : "");
}

// Delays are stored in seconds and must fit a 16-bit count of 10 ms steps: 655 gives 65500, while
// 656 would give 65600 and is held at 65500. Exactly 65535 turns dimming off; its neighbours 65534
// and 65536 are capped like other large values. Text that is not plain digits falls back to 60
// seconds and brightness 100, so "+30" gives 6000, not 3000. Zero is a valid value for both
// settings.
const BacklightCase kBacklightCases[] = {
    {"NothingStored", nullptr, nullptr, true, {100 << 8, 6000}},
    {"EmptyValues", "", "", true, {100 << 8, 6000}},
    {"Stored", "30", "40", true, {40 << 8, 3000}},
    {"AlwaysOn", "65535", "40", false, {0, 0}},
    {"LongestDelay", "655", "100", true, {100 << 8, 65500}},
    {"AboveLongestDelay", "656", "100", true, {100 << 8, 65500}},
    {"JustBelowAlwaysOn", "65534", "100", true, {100 << 8, 65500}},
    {"AboveAlwaysOn", "65536", "100", true, {100 << 8, 65500}},
    {"NotDecimal", "5m", "full", true, {100 << 8, 6000}},
    {"SignedNumber", "+30", "-1", true, {100 << 8, 6000}},
    {"BrightnessAbove100", "60", "150", true, {100 << 8, 6000}},
    {"ZeroDelay", "0", "0", true, {0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Values, DgusBacklight, ::testing::ValuesIn(kBacklightCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing is stored here, so this also fixes that a missing key is reported as empty before the
// default is logged.
TEST(DgusBacklight, EmptyValuesAreReported)
{
    Unit unit;
    ASSERT_NO_FATAL_FAILURE(unit.start());
    ASSERT_TRUE(unit.wait_console("dgus_hardware_init_flag:0"));
    const std::string log = unit.console().text();
    EXPECT_NE(log.find("[E/2025] display_time is empty"), std::string::npos);
    EXPECT_NE(log.find("[I/2025] Start --- >display_time:60"), std::string::npos);
    EXPECT_NE(log.find("[E/2025] display_light is empty"), std::string::npos);
    EXPECT_NE(log.find("[I/2025] Start --- >display_light:100"), std::string::npos);
}

// The one frame the prompt field gets: the GBK text, then zeros over the
// rest of its 32 words.
Bytes prompt_text_frame(const std::string& utf8)
{
    // The length byte 0x43 is 67: one command byte, two address bytes and 64 bytes of text.
    Bytes frame = {0x5A, 0xA5, 0x43, 0x82, 0x57, 0xA0};
    const Bytes gbk = panelemu::utf8_to_gbk(utf8);
    frame.insert(frame.end(), gbk.begin(), gbk.end());
    // Zeros wipe what a longer earlier text left in the field. "正在软重启系统..." takes 7 * 2 + 3 = 17
    // bytes, so 47 zeros follow.
    frame.resize(6 + 64, 0x00);
    return frame;
}

TEST(DgusPopup, OpensReplacesAndClosesWithTheExactFrames)
{
    const Bytes open = {0x5A, 0xA5, 0x07, 0x82, 0x00, 0xE8, 0x5A, 0x01, 0x00, 0x07};
    const Bytes close = {0x5A, 0xA5, 0x04, 0x82, 0x00, 0xE8, 0x00};
    Unit unit;
    ASSERT_NO_FATAL_FAILURE(unit.start());
    // Bring-up closes whatever window an earlier run left open.
    EXPECT_EQ(writes_to(unit, 0x00E8), std::vector<Bytes>{close});
    // Drops the bring-up frames, so the list compared below starts with the first key press.
    unit.panel().clear_log();

    unit.press(kMenuKey, BUTTON_MENU_SOFTWARE_REBOOT);
    ASSERT_TRUE(unit.wait_popup("正在软重启系统..."));
    // Pressed while the first window is still open: the text is replaced by a second open and text
    // pair, with no close in between.
    unit.press(kMenuKey, BUTTON_MENU_HANDWARE_REBOOT);
    ASSERT_TRUE(unit.wait_popup("正在硬重启系统..."));
    // Must send no frame and log no close; the exact frame list and the count of one at the end
    // would both show it.
    unit.press(kPromptKey, 2);  // not the close key
    unit.press(kPromptKey, 1);
    ASSERT_TRUE(unit.panel().wait_until([&] { return !unit.panel().popup_open(); }));

    std::vector<Bytes> popup;
    // Both addresses are collected in one pass to keep their relative order, which two separate
    // writes_to calls would lose.
    for (const auto& f : unit.panel().received()) {
        if (f.size() >= 6 && f[3] == 0x82 && ((f[4] == 0x00 && f[5] == 0xE8) || (f[4] == 0x57 && f[5] == 0xA0))) {
            popup.push_back(f);
        }
    }
    EXPECT_EQ(popup, (std::vector<Bytes>{open, prompt_text_frame("正在软重启系统..."), open,
                                         prompt_text_frame("正在硬重启系统..."), close}));
    EXPECT_EQ(unit.console().count("[D/2025] ....... CLOSE prompt info ......:1"), 1);
}

TEST(DgusTick, DateAndTimeFieldsFollowTheClockOnPage50)
{
    Unit unit;
    ASSERT_NO_FATAL_FAILURE(unit.start());
    // The date field stays blank until page 50 is shown, so a later match must come from a refresh
    // on that page.
    EXPECT_EQ(unit.text(0x8200, 8), "");
    unit.press(kMenuKey, BUTTON_MENU_SET);
    ASSERT_TRUE(unit.wait_page(PAGE_50_SET_TIME));
    // Both fields and the clock come from one tick record.
    EXPECT_TRUE(unit.panel().wait_until([&] {
        // The clock reads like "2024-05-06 07:08:09", 19 characters: the first 10 are the date,
        // and the time starts at 11, after the space. The comparison is repeated because the three
        // fields are read one after another and a tick may land between the reads.
        const std::string clock = unit.text(0x5010, 10);
        return clock.size() == 19 && unit.text(0x8200, 8) == clock.substr(0, 10) &&
               unit.text(0x8210, 8) == clock.substr(11);
    }));
}

}  // namespace
