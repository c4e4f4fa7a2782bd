// The panel's port going away and coming back, through the host program and
// the plugin: the unit must take its panel up again by itself. The port is a
// link the test points at one pseudo-terminal after another, as a USB
// adapter plugged in again gets the same stable name and a new device.
#include "tests/system/host_unit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace testsupport;

class PortReopen : public HostUnit {
protected:
    void SetUp() override
    {
        HostUnit::SetUp();
        if (HasFatalFailure()) return;
        set_config("kestrim7_port", port);
    }

    void TearDown() override
    {
        // The reads that went into the gap waited in vain, as for a silent
        // panel; the line is judged from where drawing resumed.
        if (started) {
            const std::string all = console();
            EXPECT_LE(served_from_, all.size()) << "the host's console log reads shorter than before";
            if (served_from_ <= all.size()) expect_line_served(panel, all.substr(served_from_));
            started = false;
        }
        HostUnit::TearDown();
        // The emulator outlives the pseudo-terminals of this class.
        panel.detach_line();
    }

    void plug(const Pty& far) { ASSERT_EQ(symlink(far.slave_path().c_str(), port.c_str()), 0); }
    // The link goes first, so it never names a pseudo-terminal that another
    // program gets next.
    void unplug(Pty& far)
    {
        panel.detach_line();
        ASSERT_EQ(unlink(port.c_str()), 0);
        far.hang_up();
    }
    // From here on the line must serve every read at once again.
    void drawing_resumed()
    {
        served_from_ = console().size();
        panel.clear_log();
    }
    // The device list drawn after a touch on the menu.
    void device_list_is_drawn()
    {
        press(kMenuKey, BUTTON_MENU_DATA);
        EXPECT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_70_DATA_LIST; }));
        EXPECT_TRUE(wait_text(0x9640, 16, "Rectifier 1"));
    }
    size_t count(const std::string& needle) const
    {
        const std::string all = console();
        size_t n = 0;
        for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
        return n;
    }

    TempDir link_dir;
    const std::string port = link_dir.file("ttyPANEL");
    const std::string lost = "[E/2025] panel UART " + port + " lost: ";
    const std::string back = "[I/2025] panel UART " + port + " open again";
    size_t served_from_ = 0;
};

TEST_F(PortReopen, FarEndClosedAndOpenedAgainOnTheSamePathDrawingResumesWithinThreeSeconds)
{
    ASSERT_NO_FATAL_FAILURE(plug(line));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(unplug(line));
    ASSERT_TRUE(wait_console(lost + "End of file; opening it again every second"));
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const std::string clock = panel.text(0x5010, 10);
    Pty again;
    ASSERT_NO_FATAL_FAILURE(plug(again));
    panel.attach_line(again.master_fd());
    EXPECT_TRUE(panel.wait_until([&] { return panel.text(0x5010, 10) != clock; }, std::chrono::seconds(3)))
        << "the status strip's clock stood still";
    EXPECT_TRUE(wait_console(back));
    drawing_resumed();
    device_list_is_drawn();
    EXPECT_EQ(count(lost), 1u);
    EXPECT_EQ(count(back), 1u);
}

TEST_F(PortReopen, PortAppearingFiveSecondsAfterStartIsOpenedAndDrawn)
{
    std::thread adapter([&] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        plug(line);
    });
    start();
    adapter.join();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(count("in SPDev open dc failed "), 1u);
    EXPECT_EQ(count(lost + "No such file or directory; opening it again every second"), 1u);
    EXPECT_TRUE(wait_console(back));
    drawing_resumed();
    device_list_is_drawn();
    EXPECT_EQ(count(lost), 1u);
}

TEST_F(PortReopen, ADifferentPanelOnTheAdapterThatComesBackIsBroughtUp)
{
    ASSERT_NO_FATAL_FAILURE(plug(line));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(unplug(line));
    ASSERT_TRUE(wait_console(lost + "End of file; opening it again every second"));

    // A spare panel, fresh from its power-up on page 0, swapped in with the adapter.
    Pty again;
    panelemu::PanelEmulator spare(again.master_fd(), unit_panel_options());
    ASSERT_NO_FATAL_FAILURE(plug(again));
    EXPECT_TRUE(spare.wait_until([&] { return spare.page() == PAGE_20_MENU_INFO; }, std::chrono::seconds(4)))
        << console();
    EXPECT_TRUE(wait_console("[W/2025] panel restarted (page 0 while on page 20): bringing it up again"));
    EXPECT_EQ(spare.vars(0x5700, 4), (std::vector<uint16_t>{1, 0, 1, 0})) << "the pop-up's decorations";
    spare.inject_key(kMenuKey, BUTTON_MENU_DATA);
    touch_sent(spare);
    EXPECT_TRUE(spare.wait_until([&] { return spare.page() == PAGE_70_DATA_LIST; }));
    // The first panel is gone; the line is judged on the spare.
    started = false;
    spare.detach_line();
}

}  // namespace
