// The menu page's keys on a running unit.
#include "kestrim7/dgus_page.h"
#include "tests/kestrim7/unit_fixture.h"
#include "utilities/utils_msg/utils_msg.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using testsupport::Unit;

// Presses menu keys on a running unit and checks the page, pop-up, console lines and logged
// commands that follow. Every test builds its own Unit and starts it before the first press, so no
// test depends on another's page or calls. Effects are waited for rather than read at once,
// because the unit answers on its own time. Page jumps and restarts run from tables, one test per
// row.
constexpr uint16_t kMenuKey = 0x64FF;

struct JumpCase {
    const char* name;
    uint16_t code;
    uint16_t page;
};

class MenuJump : public ::testing::TestWithParam<JumpCase> {};

TEST_P(MenuJump, OpensItsPage)
{
    Unit unit;
    // A fatal failure inside start() only leaves start() itself; the macro ends the test too, so
    // no key is pressed on a unit that did not come up.
    ASSERT_NO_FATAL_FAILURE(unit.start());
    unit.press(kMenuKey, GetParam().code);
    EXPECT_TRUE(unit.wait_page(GetParam().page));
    EXPECT_TRUE(unit.wait_console("[D/2025] key_set_system_callback,val:" + std::to_string(GetParam().code)));
}

const JumpCase kJumps[] = {
    {"Data", BUTTON_MENU_DATA, PAGE_70_DATA_LIST},
    {"Alert", BUTTON_MENU_ALERT, PAGE_90_ALERT_LIST},
    {"Net", BUTTON_MENU_NET, PAGE_30_NET_ETH},
    {"Settings", BUTTON_MENU_SET, PAGE_50_SET_TIME},
};

// The row's name becomes the test's name, so names must be unique within a table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, MenuJump, ::testing::ValuesIn(kJumps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MenuKeys, DeviceListWithoutDevicesShowsPageOneOfNone)
{
    Unit unit;
    ASSERT_NO_FATAL_FAILURE(unit.start());
    unit.press(kMenuKey, BUTTON_MENU_DATA);
    ASSERT_TRUE(unit.wait_page(PAGE_70_DATA_LIST));
    // With no devices the count is 0, yet the page shown still starts at 1, not 0.
    EXPECT_EQ(unit.panel().var(0x9601), 0);  // pages
    EXPECT_EQ(unit.panel().var(0x9602), 1);  // page shown
}

TEST(MenuKeys, UnknownCodesChangeNothing)
{
    Unit unit;
    ASSERT_NO_FATAL_FAILURE(unit.start());
    unit.press(kMenuKey, BUTTON_MENU_NULL);
    unit.press(kMenuKey, 7);
    // The checks below expect nothing to happen, so they would pass trivially if they ran before
    // the last key had arrived.
    ASSERT_TRUE(unit.wait_console("[D/2025] key_set_system_callback,val:7"));
    EXPECT_EQ(unit.panel().page(), PAGE_20_MENU_INFO);
    EXPECT_FALSE(unit.panel().popup_open());
    EXPECT_TRUE(msg_queue.is_tick_queue_empty());
}

struct RestartCase {
    const char* name;
    uint16_t code;
    const char* popup;
    const char* call;  // what the fake command logs
    const char* request_logged;
    const char* result_logged;
};

class MenuRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(MenuRestart, ShowsThePopupAndRunsTheCommand)
{
    const RestartCase& c = GetParam();
    Unit unit;
    ASSERT_NO_FATAL_FAILURE(unit.start());
    unit.press(kMenuKey, c.code);
    EXPECT_TRUE(unit.wait_popup(c.popup));
    EXPECT_TRUE(unit.wait_call(c.call));
    EXPECT_TRUE(unit.wait_console(c.request_logged));
    EXPECT_TRUE(unit.wait_console(c.result_logged));
    // The unit goes down without a result: the request's pop-up stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(unit.wait_popup(c.popup));
    // Compares the whole list, so a repeated call or an additional command fails the test.
    EXPECT_EQ(unit.calls(), std::vector<std::string>{c.call});
}

// A logged call is the command, a space and its arguments; without arguments the space remains, so
// "reboot " needs it to match.
const RestartCase kRestarts[] = {
    {"Software", BUTTON_MENU_SOFTWARE_REBOOT, "正在软重启系统...", "/opt/script/kill-orv.sh ",
     "[I/2025] now system software is reboot", "[I/2025] ...... Restart Software Success......"},
    {"Hardware", BUTTON_MENU_HANDWARE_REBOOT, "正在硬重启系统...", "reboot ", "[I/2025] now system hardware is reboot",
     "[I/2025] ...... Restart Hardware Success......"},
};

INSTANTIATE_TEST_SUITE_P(Keys, MenuRestart, ::testing::ValuesIn(kRestarts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
