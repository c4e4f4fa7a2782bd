// A panel that stops answering, for hours of simulated time: every dispatch
// then waits out its page read while the tick keeps coming. The display
// library runs on the in-memory far end with its fake clock; the frame queue
// and the display loop are the controller's own.
#include "kestrim7/Kestrim7.h"

#include "tests/utilities/utils_dwin/basic/fake_link.h"
#include "utilities/utils_dwin/dwin.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using dwintest::Bytes;
using dwintest::FakeLink;

std::vector<int> ticks_seen;
std::vector<int> results_seen;
std::vector<uint32_t> keys_seen;

// The payload's first byte numbers the tick or the result.
void on_tick(uint8_t* data, uint8_t len)
{
    ticks_seen.push_back(len > 9 ? data[9] : -1);
}
void on_result(uint8_t* data, uint8_t len)
{
    results_seen.push_back(len > 9 ? data[9] : -1);
}
void on_key(uint32_t value)
{
    keys_seen.push_back(value);
}

size_t queue_length(Kestrim7& controller)
{
    return controller.frame_queue().size();
}

void inject(Kestrim7& controller, uint16_t addr, uint16_t reg, size_t size, int n, FrameSource source)
{
    std::vector<uint8_t> record(size, 0);
    record[0] = static_cast<uint8_t>(n);
    controller.dgus_interface_send(addr, reg, record.data(), static_cast<uint16_t>(size), source);
}

TEST(SilentPanel, QueueStaysBoundedNoResultIsLostAndThePanelIsServedWhenBack)
{
    constexpr uint64_t kSilentMs = 2ull * 3600 * 1000;
    constexpr int kResults = 12;  // one every ten minutes
    ticks_seen.clear();
    results_seen.clear();
    keys_seen.clear();

    boost::asio::io_context io;
    Kestrim7 controller(nullptr, io, {});
    FakeLink link;  // answers nothing
    dwintest::fresh_library();
    dwin_page_t menu = dwin_page_create(70);
    dwin_interface_create(DWIN_ALL_PAGE, 0x2000, on_tick);
    dwin_interface_create(DWIN_ALL_PAGE, 0x2001, on_result);
    dwin_button_create(menu, 0x96FF, on_key);

    testing::internal::CaptureStdout();
    size_t longest = 0;
    int ticks_sent = 0;
    for (uint64_t at = 0; at < kSilentMs; at += 1000) {
        link.at(at, [&] {
            inject(controller, 0x2000, 0, 116, ticks_sent++ % 256, FrameSource::Tick);
            longest = std::max(longest, queue_length(controller));
        });
    }
    for (int n = 0; n < kResults; ++n) {
        link.at(600'000ull * static_cast<uint64_t>(n) + 300, [&controller, n] {
            inject(controller, 0x2001, 1, 140, n, FrameSource::Process);
        });
    }
    // The display loop, as the display thread runs it; the fake time only
    // moves while the library waits, so an empty queue moves it on by hand.
    while (link.now_ms < kSilentMs) {
        if (queue_length(controller) == 0) {
            link.sleep(1000);
            continue;
        }
        controller.parse_next_frame();
    }
    const std::string console = testing::internal::GetCapturedStdout();

    // Without the merging, each 50 s page read would leave 50 ticks behind.
    EXPECT_LE(longest, 3u) << "the front being parsed, one waiting tick and a result at most";
    std::vector<int> all_results(kResults);
    for (int n = 0; n < kResults; ++n) all_results[static_cast<size_t>(n)] = n;
    EXPECT_EQ(results_seen, all_results) << "every result, once, in order";
    // Each dispatch waits out its 50 s page read: the ticks that came
    // meanwhile are handled as one.
    EXPECT_GE(ticks_seen.size() + results_seen.size(), kSilentMs / 50'000 - 1);
    EXPECT_LE(ticks_seen.size() + results_seen.size(), kSilentMs / 50'000 + 1);
    EXPECT_EQ(console.find("frame queue full"), std::string::npos);

    // The panel is back on page 70 and the technician touches row 3.
    link.answer = dwintest::answer_reads(0x0014, {70});
    const uint64_t back_at = link.now_ms;
    const uint8_t touch[] = {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12};
    controller.msg_ui_send(touch, sizeof touch, FrameSource::Panel);
    while (queue_length(controller) > 0) controller.parse_next_frame();
    EXPECT_EQ(keys_seen, std::vector<uint32_t>{0x12});
    EXPECT_LT(link.now_ms - back_at, 1000u) << "served without waiting out a read";
}

}  // namespace
