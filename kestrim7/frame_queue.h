#pragma once
// The controller's one frame queue: every frame the display thread parses,
// whether the panel sent it or the tick or process thread injected it, in
// arrival order. It stays bounded while the display thread is held up (a
// silent panel makes every dispatch wait out a read), and the frame being
// parsed stays where it is while it is parsed without the lock. No port and
// no thread of its own: the read completion and the controller's threads
// call it.
#include <boost/shared_ptr.hpp>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// Where a queued frame comes from, which decides what a full or busy queue
// may do with it.
enum class FrameSource {
    Panel,    // read from the panel's UART
    Tick,     // the tick thread's status: only the latest one matters
    Process,  // a process request's result: never merged or dropped
};

struct QueuedFrame {
    FrameSource source;
    std::vector<uint8_t> bytes;
};

class FrameQueue {
public:
    // Longest the queue grows, and what a full queue is cut back to.
    static constexpr std::size_t kCap = 256;
    static constexpr std::size_t kAfterDrop = 192;

    // Appends a copy of `size` bytes from `source` and wakes the display
    // thread. A tick frame replaces the tick frame still waiting in the
    // queue where it stands; a frame that would make the queue longer than
    // kCap first drops the oldest panel frames, down to kAfterDrop frames,
    // with one WARNING. Process results are never merged or dropped, and the
    // front handed out by wait_front() is never touched. Any thread.
    void push(const uint8_t* bytes, std::size_t size, FrameSource source);
    // Waits, without a timer, until the queue holds a frame and returns the
    // front one, which stays in the queue, left alone by push(), until
    // pop_front(). Display thread only (the one consumer).
    boost::shared_ptr<QueuedFrame> wait_front();
    // Removes the front that wait_front() returned. Display thread only.
    void pop_front();
    // Frames in the queue, the one being parsed included. Any thread.
    std::size_t size() const;

private:
    // Guards frames_ and parsing_front_; held only for one append, peek or
    // removal, never while a frame is parsed.
    mutable std::mutex mqMutex;
    // Wakes the display thread when a frame is queued.
    std::condition_variable arrival_;
    std::deque<boost::shared_ptr<QueuedFrame>> frames_;
    // True from wait_front() to pop_front(): the front is being parsed.
    bool parsing_front_ = false;
};
