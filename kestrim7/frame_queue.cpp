/*
 * Hands copied frames from the pushing threads to one consumer through a deque under a single
 * mutex. The consumer calls wait_front(), works on the frame without the lock, then calls
 * pop_front(). Between the two calls a flag makes push() skip the first element when it merges or
 * drops.
 */
#include "kestrim7/frame_queue.h"

#include "kestrim7/log/cc_log.h"

#include <boost/make_shared.hpp>

#include <algorithm>

void FrameQueue::push(const uint8_t* bytes, std::size_t size, FrameSource source)
{
    // The bytes are copied before the lock is taken, so a large frame does not hold up the
    // consumer.
    auto frame = boost::make_shared<QueuedFrame>(QueuedFrame{source, std::vector<uint8_t>(bytes, bytes + size)});
    std::size_t dropped = 0;
    {
        std::lock_guard<std::mutex> hold(mqMutex);
        // The front is left alone while the display thread parses it.
        const auto waiting = frames_.begin() + (parsing_front_ && !frames_.empty() ? 1 : 0);
        if (source == FrameSource::Tick) {
            const auto earlier = std::find_if(waiting, frames_.end(), [](const auto& queued) {
                return queued->source == FrameSource::Tick;
            });
            if (earlier != frames_.end()) {
                // Only the latest status matters; its place keeps the order
                // with the frames around it.
                *earlier = std::move(frame);
                return;
            }
        }
        // With 256 frames queued, panel frames go from the oldest on until 192 are left, so up to
        // 64 are dropped. Frames of other sources are stepped over.
        if (frames_.size() >= kCap) {
            for (auto it = waiting; it != frames_.end() && frames_.size() > kAfterDrop;) {
                if ((*it)->source == FrameSource::Panel) {
                    it = frames_.erase(it);
                    ++dropped;
                } else {
                    ++it;
                }
            }
        }
        frames_.push_back(std::move(frame));
    }
    arrival_.notify_one();
    if (dropped > 0) {
        cc::Logger("2025").log(cc::WARNING, "frame queue full: %zu oldest panel frames dropped", dropped);
    }
}

boost::shared_ptr<QueuedFrame> FrameQueue::wait_front()
{
    std::unique_lock<std::mutex> hold(mqMutex);
    arrival_.wait(hold, [this] { return !frames_.empty(); });
    parsing_front_ = true;
    return frames_.front();
}

void FrameQueue::pop_front()
{
    std::lock_guard<std::mutex> hold(mqMutex);
    if (!frames_.empty()) frames_.pop_front();
    parsing_front_ = false;
}

std::size_t FrameQueue::size() const
{
    std::lock_guard<std::mutex> hold(mqMutex);
    return frames_.size();
}
