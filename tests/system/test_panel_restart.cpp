// A panel that restarts under a running unit (power cycle, wired in late,
// power lost during a redraw) is brought up again by the unit on its own.
#include "tests/system/host_unit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace testsupport;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto kBackWithin = seconds(2);
const std::string kRestartWarning = "[W/2025] panel restarted (page 0 while on page";
// The jump to the menu page, as the controller sends it.
const panelemu::Bytes kJumpToMenu = {0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, PAGE_20_MENU_INFO};

class PanelRestart : public HostUnit {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(HostUnit::SetUp());
        // A set-up that is not the panel project's own, so its return shows.
        set_config("kestrim7_time", "30");
        set_config("kestrim7_light", "40");
    }
    // The line is broken on purpose here: reads into the gap go unanswered,
    // so the fixture's check of a line served throughout does not apply.
    void TearDown() override {}

    // Starts the host without waiting for the panel, which may be dead.
    void launch()
    {
        host = std::make_unique<Process>(
            std::vector<std::string>{KESTRIM7_HOST_BINARY, "--plugin", KESTRIM7_PLUGIN, "--workdir", folder.path(),
                                     "--device-data", folder.file(kSampleDeviceData)},
            console_log, std::map<std::string, std::string>{{"PATH", fakes.path_env()}});
    }

    // What start-up put on the panel and a restarted one must show again.
    struct Shown {
        std::vector<uint16_t> popup_icons;  // 0x5700: the pop-up's decorations
        std::vector<uint16_t> eth_icons;    // 0x6E00: state, DHCP, static
    };
    Shown shown() const { return Shown{panel.vars(0x5700, 4), panel.vars(0x6E00, 3)}; }

    bool brought_up(const Shown& expected) const
    {
        return panel.page() == PAGE_20_MENU_INFO && !panel.popup_open() &&
               panel.vars(0x5700, 4) == expected.popup_icons && panel.vars(0x6E00, 3) == expected.eth_icons &&
               panel.vars(0x0082, 2) == std::vector<uint16_t>{40 << 8, 3000} && (panel.var(0x0081) & (1u << 2)) != 0;
    }

    size_t count_in_console(const std::string& needle) const
    {
        const std::string text = console();
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }

    // A touch on the menu opens the device list: the unit serves touches.
    void expect_a_touch_served()
    {
        press(kMenuKey, BUTTON_MENU_DATA);
        EXPECT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_70_DATA_LIST; }, seconds(3))) << console();
    }
};

TEST_F(PanelRestart, PowerCycleOfThreeSecondsBringsTheMenuAndTheSetUpBack)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(panel.wait_until([&] { return panel.vars(0x0082, 2) == std::vector<uint16_t>{40 << 8, 3000}; }));
    const Shown before = shown();
    ASSERT_EQ(before.popup_icons, (std::vector<uint16_t>{1, 0, 1, 0}));

    panel.power_cycle(seconds(3));
    ASSERT_FALSE(brought_up(before));  // the panel really started afresh
    EXPECT_TRUE(panel.wait_until([&] { return brought_up(before); }, kBackWithin)) << console();
    EXPECT_EQ(count_in_console(kRestartWarning), 1u) << console();
    EXPECT_NE(console().find("panel restarted (page 0 while on page 20): bringing it up again"), std::string::npos);
    expect_a_touch_served();
}

TEST_F(PanelRestart, APanelWiredInAfterTheUnitStartedIsBroughtUp)
{
    panel.power_off();
    launch();
    ASSERT_TRUE(eventually([&] { return console().find("dwin into thread") != std::string::npos; }, kBringUp))
        << console();
    // More than a tick without a panel.
    std::this_thread::sleep_for(milliseconds(1500));
    ASSERT_EQ(panel.page(), PAGE_00_START);

    panel.power_on();
    EXPECT_TRUE(panel.wait_until([&] { return brought_up(Shown{{1, 0, 1, 0}, panel.vars(0x6E00, 3)}); },
                                 kBackWithin))
        << console();
    // The Ethernet state icon is on whatever the interfaces file says.
    EXPECT_EQ(panel.var(0x6E00), 1);
    EXPECT_EQ(count_in_console(kRestartWarning), 1u);
    expect_a_touch_served();
}

TEST_F(PanelRestart, PowerLostInTheMiddleOfALongRedrawIsBroughtUpTheSameWay)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const Shown before = shown();
    const uint64_t from = panel.snapshot().frames_logged;
    press(kMenuKey, BUTTON_MENU_ALERT);
    // The alarm list's first rows are on the line: the rest is still to come.
    ASSERT_TRUE(panel.wait_until([&] {
        for (const auto& f : panel.log_since(from))
            if (f.dir == panelemu::Direction::FromController && f.bytes.size() > 6 && f.bytes[4] == 0xAA) return true;
        return false;
    })) << console();
    panel.power_cycle(seconds(3));
    EXPECT_TRUE(panel.wait_until([&] { return brought_up(before); }, kBackWithin)) << console();
    EXPECT_EQ(count_in_console(kRestartWarning), 1u) << console();
    expect_a_touch_served();
}

TEST_F(PanelRestart, APanelThatStaysOnPageZeroIsBroughtUpAgainEveryFiveSecondsAtMost)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const uint64_t from = panel.snapshot().frames_logged;
    // A panel that will not leave its power-up page, whatever it is told.
    std::atomic<bool> holding{true};
    std::thread hold_on_zero([&] {
        while (holding) {
            if (panel.page() != PAGE_00_START) panel.set_page(PAGE_00_START);
            std::this_thread::sleep_for(milliseconds(5));
        }
    });
    const auto jumps = [&] {
        std::vector<panelemu::Clock::time_point> at;
        for (const auto& f : panel.log_since(from))
            if (f.dir == panelemu::Direction::FromController && f.bytes == kJumpToMenu) at.push_back(f.at);
        return at;
    };
    // Once on the first tick that finds page 0, then 5 s later at the
    // soonest; held for more than a tick past the second, so a third that
    // came at once would show.
    const bool again = eventually([&] { return jumps().size() >= 2; }, seconds(12));
    if (again) std::this_thread::sleep_for(milliseconds(1500));
    holding = false;
    hold_on_zero.join();

    ASSERT_TRUE(again) << console();
    const auto seen = jumps();
    EXPECT_EQ(seen.size(), 2u) << console();
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i] - seen[i - 1], milliseconds(4900));
    EXPECT_EQ(count_in_console(kRestartWarning), 1u) << console();

    // Once it switches pages again, the unit goes on from the menu.
    EXPECT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_20_MENU_INFO; }, seconds(7))) << console();
    expect_a_touch_served();
}

}  // namespace
