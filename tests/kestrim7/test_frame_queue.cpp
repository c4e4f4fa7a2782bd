/*
 * Checks the order, merging, bound and blocking of the queue that feeds the display thread. Frames
 * go in through push() with their source; the consumer reads the front with wait_front(), works on
 * it in place and then removes it with pop_front(). Between those two calls the front is pinned,
 * and both the replacing of ticks and the dropping of panel frames have to leave it alone.
 */
#include "kestrim7/frame_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

// Queues a two-byte frame {source tag, n}.
void queue(FrameQueue& frames, FrameSource source, int n)
{
    // The number is cut to one byte, so 299 is queued as 43. tagged() cuts it the same way, which
    // keeps both sides of a comparison equal.
    const uint8_t frame[] = {static_cast<uint8_t>(source), static_cast<uint8_t>(n)};
    frames.push(frame, sizeof frame, source);
}

std::vector<uint8_t> tagged(FrameSource source, int n)
{
    return {static_cast<uint8_t>(source), static_cast<uint8_t>(n)};
}

// Everything queued, front first, taken as the display thread takes it.
Frames take_all(FrameQueue& frames)
{
    Frames taken;
    // wait_front() blocks on an empty queue, so the size is asked first. The bytes are copied out
    // before pop_front() removes the frame.
    while (frames.size() > 0) {
        taken.push_back(frames.wait_front()->bytes);
        frames.pop_front();
    }
    return taken;
}

TEST(FrameQueue, ATickReplacesTheWaitingTickWhereItStandsOthersAreKept)
{
    FrameQueue frames;
    queue(frames, FrameSource::Panel, 1);
    queue(frames, FrameSource::Tick, 1);
    queue(frames, FrameSource::Process, 1);
    queue(frames, FrameSource::Panel, 2);
    queue(frames, FrameSource::Tick, 2);
    queue(frames, FrameSource::Process, 2);
    queue(frames, FrameSource::Tick, 3);
    EXPECT_EQ(take_all(frames), (Frames{tagged(FrameSource::Panel, 1), tagged(FrameSource::Tick, 3),
                                        tagged(FrameSource::Process, 1), tagged(FrameSource::Panel, 2),
                                        tagged(FrameSource::Process, 2)}));
}

TEST(FrameQueue, AboveTheCapTheOldestPanelFramesAreDroppedWithOneWarning)
{
    FrameQueue frames;
    testing::internal::CaptureStdout();
    queue(frames, FrameSource::Panel, 0);
    queue(frames, FrameSource::Process, 0);
    // Panel frames 0 to 254 and the process frame make 256. Pushing 255 drops panel frames 0 to
    // 63, so the process frame, queued second, becomes the front.
    for (int n = 1; n < 300; ++n) queue(frames, FrameSource::Panel, n);
    const std::string console = testing::internal::GetCapturedStdout();
    // At 256 the next frame cut the queue back to 192 (the 64 oldest panel
    // frames went), then it and the 44 after it were queued.
    const Frames taken = take_all(frames);
    EXPECT_EQ(taken.size(), 192u + 1 + 44);
    EXPECT_EQ(taken.front(), tagged(FrameSource::Process, 0)) << "process results are never dropped";
    EXPECT_EQ(taken.at(1), tagged(FrameSource::Panel, 64));
    EXPECT_EQ(taken.back(), tagged(FrameSource::Panel, 299));
    const std::string warning = "[W/2025] frame queue full: 64 oldest panel frames dropped";
    EXPECT_NE(console.find(warning), std::string::npos);
    // First and last occurrence coincide, so the warning was printed once, not once per dropped
    // frame.
    EXPECT_EQ(console.find(warning), console.rfind(warning));
}

// The display thread parses the front without the lock: neither a newer
// tick nor a cut may reach it meanwhile.
TEST(FrameQueue, TheFrontBeingParsedIsNeitherReplacedNorDropped)
{
    FrameQueue frames;
    queue(frames, FrameSource::Tick, 1);
    // From here tick 1 counts as being parsed: tick 2 queues behind it, and tick 3 then replaces
    // tick 2.
    const auto parsed = frames.wait_front();
    queue(frames, FrameSource::Tick, 2);
    queue(frames, FrameSource::Tick, 3);
    EXPECT_EQ(parsed->bytes, tagged(FrameSource::Tick, 1));
    EXPECT_EQ(frames.size(), 2u) << "the later ticks merged behind it";
    frames.pop_front();
    EXPECT_EQ(take_all(frames), Frames{tagged(FrameSource::Tick, 3)});

    testing::internal::CaptureStdout();
    queue(frames, FrameSource::Panel, 0);
    const auto front = frames.wait_front();
    // Frames 0 to 255 fill the queue and 256 forces the cut. That leaves 0 and 65 to 255, 192
    // frames; 256 is added, and popping 0 brings the count back to 192.
    for (int n = 1; n <= static_cast<int>(FrameQueue::kCap); ++n) queue(frames, FrameSource::Panel, n);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(front->bytes, tagged(FrameSource::Panel, 0));
    frames.pop_front();
    const Frames rest = take_all(frames);
    ASSERT_EQ(rest.size(), FrameQueue::kAfterDrop);
    // Panel frames 1 to 64 went; 0 stayed while it was parsed.
    EXPECT_EQ(rest.front(), tagged(FrameSource::Panel, 65));
}

TEST(FrameQueue, AWaitingDisplayThreadWakesWhenAFrameIsQueued)
{
    FrameQueue frames;
    // Declared after the queue, so the future is destroyed first and its thread has ended before
    // the queue goes.
    auto taken = std::async(std::launch::async, [&] { return frames.wait_front()->bytes; });
    EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    queue(frames, FrameSource::Process, 7);
    ASSERT_EQ(taken.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(taken.get(), tagged(FrameSource::Process, 7));
}

}  // namespace
