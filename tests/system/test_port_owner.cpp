// One panel, one controller: a second unit started on a panel port that a
// running one holds must not pull the live panel to its own start-up
// screens. It waits, drawing nothing, and takes the panel over once the
// first one has stopped.
#include "tests/system/host_unit.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace testsupport;
using namespace std::chrono_literals;

size_t count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

class PortOwner : public HostUnit {};

TEST_F(PortOwner, ASecondHostWaitsDrawingNothingAndTakesThePanelWithinTwoSecondsOfTheFirstStopping)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // The technician is on the device list when the second unit starts.
    press(kMenuKey, BUTTON_MENU_DATA);
    ASSERT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_70_DATA_LIST; })) << console();
    ASSERT_TRUE(wait_text(0x9640, 16, "Rectifier 1")) << console();

    TempDir second_folder;
    std::string error;
    ASSERT_TRUE(host_make_sample_unit(second_folder.path(), line.slave_path(), &error)) << error;
    const std::string second_log = logs.file("second-host.log");
    const std::unique_ptr<Process> second = start_host(second_folder, second_log);
    const std::string held =
        "[E/2025] panel UART " + line.slave_path() + " is held by another program; trying again every second";
    ASSERT_TRUE(eventually([&] { return read_file(second_log).find(held) != std::string::npos; }, 10s))
        << read_file(second_log);
    // Its bring-up, were it on the line, would jump the panel to the menu.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(panel.page(), PAGE_70_DATA_LIST) << "the second controller reached the panel";
    EXPECT_EQ(count(read_file(second_log), held), 1u);
    // The first one was served throughout.
    expect_line_served(panel, console());
    started = false;

    ASSERT_NE(host->stop(SIGTERM, 10s), -1) << console();
    panel.clear_log();
    EXPECT_TRUE(panel.wait_until([&] { return !panel.received().empty(); }, 2s))
        << "nothing drawn within 2 s of the port coming free\n"
        << read_file(second_log);
    EXPECT_TRUE(eventually(
        [&] {
            return read_file(second_log).find("[I/2025] panel UART " + line.slave_path() + " open again") !=
                   std::string::npos;
        },
        2s));
    const std::string clock = panel.text(0x5010, 10);
    EXPECT_TRUE(panel.wait_until([&] { return panel.text(0x5010, 10) != clock; }, 5s))
        << "the second controller's clock never reached the panel";
    EXPECT_EQ(count(read_file(second_log), held), 1u);
}

}  // namespace
