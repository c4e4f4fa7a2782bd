// The line decoder's tap on a tap cable while the unit and the panel run:
// its lines come as the line goes, stamped and in order, its saved capture
// decodes to the same lines, and nothing it does reaches the line.
#include "tests/support/tap_relay.h"
#include "tests/system/host_unit.h"
#include "tests/tools/line-decode/decoder_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using namespace testsupport;
using linedecodetest::held_by_tap;
using linedecodetest::printed_lines;
using namespace std::chrono_literals;

size_t first_line_with(const std::vector<std::string>& lines, const std::string& needle, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].find(needle) != std::string::npos) return i;
    return lines.size();
}

TEST_F(HostUnit, TapOnTheCableFollowsTheLineWhileTheUnitRuns)
{
    // The unit on a port of its own; the relay carries its line to the
    // panel's end of `line`, where the emulator answers.
    Pty unit_end;
    const int panel_end = open(line.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(panel_end, 0);
    set_config("kestrim7_port", unit_end.slave_path());
    {
        TapRelay relay(unit_end.master_fd(), panel_end);
        const std::string out = logs.file("tap.log");
        const std::string saved = logs.file("capture.txt");
        Process tap({KESTRIM7_LINE_DECODE, "--to-panel", relay.to_panel_tap().slave_path(), "--from-panel",
                     relay.from_panel_tap().slave_path(), "--save", saved},
                    out);
        ASSERT_TRUE(eventually([&] { return held_by_tap(relay.to_panel_tap()) && held_by_tap(relay.from_panel_tap()); },
                               10s));

        ASSERT_NO_FATAL_FAILURE(start());
        press(kMenuKey, BUTTON_MENU_DATA);
        ASSERT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_70_DATA_LIST; }, 10s)) << console();
        ASSERT_TRUE(eventually(
            [&] { return read_file(out).find("to-panel write 0x0084 switch to page 70") != std::string::npos; }, 10s))
            << "the tap prints while the unit runs:\n"
            << read_file(out);
        EXPECT_EQ(tap.stop(SIGINT), 0);

        const std::vector<std::string> printed = printed_lines(read_file(out));
        const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (to-panel|from-panel) .*)");
        for (const std::string& l : printed) EXPECT_TRUE(std::regex_match(l, stamped)) << l;
        for (size_t i = 1; i < printed.size(); ++i) EXPECT_LE(printed[i - 1].substr(0, 23), printed[i].substr(0, 23));
        // Bring-up first: the jump to the menu, then the technician's touch and the jump it asked for.
        const size_t menu = first_line_with(printed, "to-panel write 0x0084 switch to page 20");
        const size_t touch = first_line_with(printed, "from-panel data 0x64FF key_menu_info (page 20) = 1", menu);
        const size_t jump = first_line_with(printed, "to-panel write 0x0084 switch to page 70", touch);
        EXPECT_LT(menu, touch);
        EXPECT_LT(touch, jump);
        EXPECT_LT(jump, printed.size());
        // Every page reply comes after its request.
        for (size_t i = first_line_with(printed, "from-panel data 0x0014 current page"); i < printed.size();
             i = first_line_with(printed, "from-panel data 0x0014 current page", i + 1)) {
            EXPECT_LT(first_line_with(printed, "to-panel read 0x0014"), i) << printed[i];
        }

        const linedecodetest::Decoded again = linedecodetest::run_decoder(logs, {saved});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(printed_lines(again.out), printed) << "the saved capture decodes to what the tap printed";
        EXPECT_EQ(relay.from_taps(), 0u) << "the tap wrote to the cable";
    }
    close(panel_end);
}

}  // namespace
