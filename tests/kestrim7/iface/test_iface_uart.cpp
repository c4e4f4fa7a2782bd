#include "utilities/utils_dwin/basic/dwin_iface.h"

#include "kestrim7/Kestrim7.h"
#include "tests/kestrim7/controller_rig.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

namespace {

using testsupport::bytes_of;
using testsupport::ControllerRig;
using testsupport::eventually;

// A rig whose controller is the one the hooks reach, reading the pty.
class IfaceUart : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.start_on_pty();
        gKestrim7 = rig.controller.get();
    }
    void TearDown() override { gKestrim7 = nullptr; }

    ControllerRig rig;
};

TEST(IfaceUartWithoutController, ReportsAnEmptyClosedLine)
{
    ASSERT_EQ(gKestrim7, nullptr);
    uint8_t frame[] = {0x5A, 0xA5};
    uint8_t buffer[64] = {};
    uint16_t size = 99;
    EXPECT_EQ(iface_uart_send(frame, sizeof frame), 0);
    EXPECT_EQ(iface_uart_receive(buffer, &size), 2);
    EXPECT_EQ(size, 99);
    EXPECT_EQ(iface_uart_wait(10), 2);
    EXPECT_EQ(iface_read_rx_flag(), 0);
    EXPECT_EQ(iface_write_rx_flag(1), 1);
}

TEST_F(IfaceUart, HooksReachThePortAndTheReplyMailbox)
{
    uint8_t request[] = {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01};
    EXPECT_EQ(iface_uart_send(request, sizeof request), 7);
    EXPECT_EQ(rig.pty.read(std::chrono::seconds(2), 7), std::vector<uint8_t>(request, request + 7));

    const auto reply = bytes_of({0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x46});
    rig.pty.write(reply);
    ASSERT_EQ(iface_uart_wait(5000), 0);
    EXPECT_EQ(iface_read_rx_flag(), 1);
    uint8_t buffer[64] = {};
    uint16_t size = 0;
    ASSERT_EQ(iface_uart_receive(buffer, &size), 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + size), reply);
    EXPECT_EQ(iface_read_rx_flag(), 0);
    EXPECT_EQ(iface_uart_receive(buffer, &size), 2);

    // Clearing the flag discards a frame nobody took.
    rig.pty.write(reply);
    ASSERT_TRUE(eventually([] { return iface_read_rx_flag() == 1; }));
    EXPECT_EQ(iface_write_rx_flag(0), 0);
    EXPECT_EQ(iface_uart_receive(buffer, &size), 2);
}

// The handoff test's frames all answer one two-word read of 0x1000 (above
// the system variables, whose page reply is never queued), so each enters the
// mailbox as well as the queue; frame `n` carries its number and, inverted,
// the number again, so a frame assembled wrongly shows.
const std::vector<uint8_t> kNumberedRead = {0x5A, 0xA5, 0x04, 0x83, 0x10, 0x00, 0x02};

std::vector<uint8_t> numbered_frame(int n)
{
    const auto hi = static_cast<uint8_t>(n >> 8);
    const auto lo = static_cast<uint8_t>(n);
    return {0x5A, 0xA5, 0x08, 0x83, 0x10, 0x00, 0x02, hi, lo, static_cast<uint8_t>(~hi), static_cast<uint8_t>(~lo)};
}

// The number of a whole numbered frame, or -1.
int number_of(const uint8_t* bytes, size_t size)
{
    if (size != 11) return -1;
    const int n = bytes[7] << 8 | bytes[8];
    return numbered_frame(n) == std::vector<uint8_t>(bytes, bytes + size) ? n : -1;
}

// The display thread takes replies through the hooks and frames from the
// queue while the event-loop thread keeps filling both from the pty, and
// the pty's writes are cut and joined at random, as a UART's reads are.
TEST_F(IfaceUart, DisplayThreadSeesEveryFrameWholeOnceInOrder)
{
    constexpr int kFrames = 600;
    std::atomic<bool> done{false};
    std::atomic<int> broken{0};
    std::atomic<int> queued_next{0};   // number the queue must hand out next
    std::atomic<int> mailbox_last{-1};
    std::vector<uint8_t> request = kNumberedRead;
    ASSERT_EQ(iface_uart_send(request.data(), static_cast<uint16_t>(request.size())), 7);

    std::thread display([&] {
        uint8_t buffer[64];
        while (!done.load()) {
            uint16_t size = 0;
            if (iface_uart_wait(1) == 0 && iface_uart_receive(buffer, &size) == 0) {
                const int n = number_of(buffer, size);
                // The mailbox keeps frames in order and leaves out the newest when full.
                if (n <= mailbox_last.load()) broken.fetch_add(1);
                mailbox_last.store(n);
            }
            FrameQueue& queue = gKestrim7->frame_queue();
            if (queue.size() > 0) {
                const auto front = queue.wait_front();
                if (number_of(front->bytes.data(), front->bytes.size()) != queued_next.load()) broken.fetch_add(1);
                queued_next.fetch_add(1);
                queue.pop_front();
            }
        }
    });

    std::mt19937 random(12);
    std::vector<uint8_t> line;
    for (int n = 0; n < kFrames; ++n) {
        const auto frame = numbered_frame(n);
        line.insert(line.end(), frame.begin(), frame.end());
    }
    for (size_t at = 0; at < line.size();) {
        const size_t piece = std::min<size_t>(line.size() - at, 1 + random() % 30);
        rig.pty.write(std::vector<uint8_t>(line.begin() + static_cast<long>(at),
                                           line.begin() + static_cast<long>(at + piece)));
        at += piece;
        if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(random() % 3));
    }
    EXPECT_TRUE(eventually([&] { return queued_next.load() == kFrames; }));
    done.store(true);
    display.join();

    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(queued_next.load(), kFrames);
}

}  // namespace
