/*
 * Checks a queue that carries byte messages between threads, through both its polling call and its
 * blocking one. The single-threaded tests post and then poll, so each result depends only on the
 * queue's rules for order and size. The threaded tests block in the waiting call instead, so that
 * a message posted by one thread is received by another.
 */
#include "utilities/utils_msg/utils_msg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

TEST(UtilMsg, EmptyQueueGivesFalse)
{
    UtilMsg queue;
    uint8_t buffer[8];
    // 99 is a marker that an empty queue has no reason to produce; finding it afterwards shows
    // that the failed receive left the length alone.
    size_t got = 99;
    EXPECT_FALSE(queue.receive_message(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 99u);
    EXPECT_TRUE(queue.is_tick_queue_empty());
}

TEST(UtilMsg, MessagesComeOutInPostingOrderAsCopies)
{
    UtilMsg queue;
    std::string first = "first";
    queue.send_message(first.data(), first.size());
    first[0] = 'X';  // the queue keeps its own copy
    queue.send_message("second!", 7);
    EXPECT_EQ(queue.get_tick_queue_size(), 2u);

    char buffer[16] = {};
    size_t got = 0;
    ASSERT_TRUE(queue.receive_message(buffer, sizeof buffer, &got));
    EXPECT_EQ(std::string(buffer, got), "first");
    ASSERT_TRUE(queue.receive_message(buffer, sizeof buffer, &got));
    EXPECT_EQ(std::string(buffer, got), "second!");
    EXPECT_TRUE(queue.is_tick_queue_empty());
}

TEST(UtilMsg, MessageLargerThanBufferIsDropped)
{
    UtilMsg queue;
    queue.send_message("123456789", 9);
    queue.send_message("ok", 2);
    // Eight bytes are one too few for the first message but enough for the second. If the large
    // one stayed at the head, it would block everything behind it for a reader with this buffer.
    char small[8];
    size_t got = 0;
    EXPECT_FALSE(queue.receive_message(small, sizeof small, &got));
    EXPECT_EQ(queue.get_tick_queue_size(), 1u);  // the large one is gone, not retried
    ASSERT_TRUE(queue.receive_message(small, sizeof small, &got));
    EXPECT_EQ(std::string(small, got), "ok");
}

TEST(UtilMsg, NullBufferDropsTheMessage)
{
    UtilMsg queue;
    queue.send_message("x", 1);
    size_t got = 0;
    EXPECT_FALSE(queue.receive_message(nullptr, 0, &got));
    EXPECT_TRUE(queue.is_tick_queue_empty());
}

TEST(UtilMsgWait, WakesForAMessagePostedByAnotherThread)
{
    UtilMsg queue;
    // Atomic because this thread reads it while the receiver may be writing; text needs no such
    // care, as it is read only after join().
    std::atomic<bool> received{false};
    std::string text;
    std::thread receiver([&] {
        char buffer[1024];
        size_t got = 0;
        if (queue.wait_message(buffer, sizeof buffer, &got)) text.assign(buffer, got);
        received = true;
    });
    // Gives the receiver time to enter its wait, so that a call returning early would have set the
    // flag before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(received.load());  // it waits instead of returning false
    queue.send_message("type 4", 6);
    receiver.join();
    EXPECT_EQ(text, "type 4");
}

TEST(UtilMsgWait, ManyPostersOneReceiverLosesNothing)
{
    UtilMsg queue;
    constexpr int kPosters = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&queue, p] {
            for (int i = 0; i < kEach; ++i) {
                // Each poster sends its own block of numbers, poster 2 for example 400 to 599, so
                // together they cover 0 to 799 once each.
                const int value = p * kEach + i;
                queue.send_message(&value, sizeof value);
            }
        });
    }
    std::vector<int> seen(kPosters * kEach, 0);
    for (int n = 0; n < kPosters * kEach; ++n) {
        int value = -1;
        size_t got = 0;
        ASSERT_TRUE(queue.wait_message(&value, sizeof value, &got));
        ASSERT_EQ(got, sizeof value);
        // at() throws on a value outside 0 to 799, so a garbled message cannot write outside the
        // vector.
        ++seen.at(value);
    }
    for (auto& t : posters) t.join();
    // 0 would mean a lost message and 2 a repeated one. Arrival order is not checked, since the
    // posters interleave freely.
    for (int count : seen) EXPECT_EQ(count, 1);
}

}  // namespace
