// The panel's cable pulled and pushed back while the unit runs, end to end
// through the host program and the plugin.
#include "tests/system/host_unit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace testsupport;
using namespace std::chrono_literals;

constexpr uint16_t kPageSwitchVar = 0x0084;

size_t empty_waits(const std::string& console)
{
    size_t waits = 0;
    for (size_t at = console.find("dwin_uart_recv rx_len"); at != std::string::npos;
         at = console.find("dwin_uart_recv rx_len", at + 1)) {
        ++waits;
    }
    return waits;
}

// The pages the controller switched the panel to, in order, from log index `from`.
std::vector<uint16_t> page_switches(const panelemu::PanelEmulator& panel, uint64_t from)
{
    std::vector<uint16_t> pages;
    for (const auto& f : panel.log_since(from)) {
        const panelemu::Bytes& b = f.bytes;
        if (f.dir == panelemu::Direction::FromController && b.size() == 10 && b[3] == 0x82 &&
            (b[4] << 8 | b[5]) == kPageSwitchVar) {
            pages.push_back(static_cast<uint16_t>(b[8] << 8 | b[9]));
        }
    }
    return pages;
}

// A technician pulls the cable for 3 s and pushes it back: the panel keeps
// its memory and its page. The read the tick sent into the gap is asked
// again, so the first touch after the return is served at once, and the
// panel is left on the page it shows.
TEST_F(HostUnit, CablePulledForThreeSecondsThenATouchIsServedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const auto logged = panel.log();
    const uint64_t from = logged.empty() ? 0 : logged.back().index + 1;

    panel.set_fault(panelemu::Fault::Silent);
    std::this_thread::sleep_for(3s);
    panel.set_fault(panelemu::Fault::Silent, false);
    std::this_thread::sleep_for(300ms);

    const auto touched = std::chrono::steady_clock::now();
    press(kMenuKey, BUTTON_MENU_DATA);
    ASSERT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_70_DATA_LIST; }, 5s)) << console();
    EXPECT_LT(std::chrono::steady_clock::now() - touched, 2s) << "the touch waited for a read to give up";
    EXPECT_EQ(page_switches(panel, from), std::vector<uint16_t>{PAGE_70_DATA_LIST})
        << "only the jump the touch asked for";

    // The line is served again as before the pull: no more waits without a
    // reply, and the status strip's clock moves on.
    const size_t waits_back = empty_waits(console());
    const std::string clock = panel.text(0x5010, 10);
    EXPECT_TRUE(panel.wait_until([&] { return panel.text(0x5010, 10) != clock; }, 3s));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(empty_waits(console()), waits_back);
    EXPECT_EQ(panel.page(), PAGE_70_DATA_LIST);
    // The fixture's check of the whole run expects no wait without a reply,
    // which the 3 s without a panel bring by design; the line after the
    // return was checked above.
    started = false;
}

}  // namespace
