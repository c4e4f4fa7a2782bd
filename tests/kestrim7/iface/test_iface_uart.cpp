#include "utilities/utils_dwin/basic/dwin_iface.h"

#include "kestrim7/Kestrim7.h"
#include "tests/kestrim7/controller_rig.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <atomic>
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
    EXPECT_EQ(iface_read_rx_flag(), 0);
    EXPECT_EQ(iface_write_rx_flag(1), 1);
}

TEST_F(IfaceUart, HooksReachThePortAndTheReplySlot)
{
    uint8_t request[] = {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01};
    EXPECT_EQ(iface_uart_send(request, sizeof request), 7);
    EXPECT_EQ(rig.pty.read(std::chrono::seconds(2), 7), std::vector<uint8_t>(request, request + 7));

    const auto reply = bytes_of({0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x46});
    rig.pty.write(reply);
    ASSERT_TRUE(eventually([] { return iface_read_rx_flag() == 1; }));
    uint8_t buffer[64] = {};
    uint16_t size = 0;
    ASSERT_EQ(iface_uart_receive(buffer, &size), 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + size), reply);
    EXPECT_EQ(iface_read_rx_flag(), 0);
    EXPECT_EQ(iface_uart_receive(buffer, &size), 2);

    // Clearing the flag discards a chunk nobody took.
    rig.pty.write(reply);
    ASSERT_TRUE(eventually([] { return iface_read_rx_flag() == 1; }));
    EXPECT_EQ(iface_write_rx_flag(0), 0);
    EXPECT_EQ(iface_uart_receive(buffer, &size), 2);
}

// Chunk `n` of the handoff test: eight bytes that carry their own number
// twice, so a chunk assembled from two reads shows.
std::vector<uint8_t> numbered_chunk(int n)
{
    const auto hi = static_cast<uint8_t>(n >> 8);
    const auto lo = static_cast<uint8_t>(n);
    return {0xC3, hi, lo, static_cast<uint8_t>(~hi), static_cast<uint8_t>(~lo), hi, lo, 0x3C};
}

// True when `bytes` is a run of whole numbered chunks in rising order.
bool whole_chunks(const uint8_t* bytes, size_t size)
{
    if (size == 0 || size % 8 != 0) return false;
    int previous = -1;
    for (size_t at = 0; at < size; at += 8) {
        const int n = bytes[at + 1] << 8 | bytes[at + 2];
        if (n <= previous || numbered_chunk(n) != std::vector<uint8_t>(bytes + at, bytes + at + 8)) return false;
        previous = n;
    }
    return true;
}

// The display thread takes replies through the hooks and frames from the
// queue while the event-loop thread keeps filling both from the pty.
TEST_F(IfaceUart, DisplayThreadSeesOnlyWholeChunks)
{
    constexpr int kChunks = 300;
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::atomic<int> broken{0};
    std::atomic<int> last_seen{-1};

    std::thread display([&] {
        uint8_t buffer[64];
        while (!done.load()) {
            uint16_t size = 0;
            if (iface_read_rx_flag() == 1 && iface_uart_receive(buffer, &size) == 0) {
                if (!whole_chunks(buffer, size)) broken.fetch_add(1);
                taken.fetch_add(1);
            }
            boost::shared_ptr<Kestrim7::Frame> front;
            {
                std::lock_guard<std::mutex> hold(gKestrim7->mqMutex);
                if (!gKestrim7->write_msgs_.empty()) front = gKestrim7->write_msgs_.front();
            }
            if (front) {
                if (whole_chunks(front->data(), front->size())) {
                    // Every read is queued as well: the queue sees the last chunk for sure.
                    last_seen.store((*front)[front->size() - 7] << 8 | (*front)[front->size() - 6]);
                } else {
                    broken.fetch_add(1);
                }
                std::lock_guard<std::mutex> hold(gKestrim7->mqMutex);
                gKestrim7->write_msgs_.pop_front();
            }
            std::this_thread::yield();
        }
    });

    // First half: one chunk per read, each waited for. Second half: as fast
    // as the line takes them, so reads merge and chunks replace untaken ones.
    for (int n = 0; n < kChunks / 2; ++n) {
        rig.pty.write(numbered_chunk(n));
        EXPECT_TRUE(eventually([&] { return last_seen.load() == n && taken.load() == n + 1; })) << "chunk " << n;
    }
    for (int n = kChunks / 2; n < kChunks; ++n) rig.pty.write(numbered_chunk(n));
    EXPECT_TRUE(eventually([&] { return last_seen.load() == kChunks - 1; }));
    done.store(true);
    display.join();

    EXPECT_EQ(broken.load(), 0);
    EXPECT_GE(taken.load(), kChunks / 2);
}

}  // namespace
