/*
 * Filters the panel's frames by the request written last and queues its answers. expect() sets the
 * filter, offer() queues what passes it and wakes wait(), which leaves the frame for take() to
 * remove.
 */
#include "kestrim7/reply_mailbox.h"

#include <chrono>
#include <cstring>

bool ReplyMailbox::expect(const uint8_t* request, std::size_t size)
{
    const UartExpectedReply expected = uart_expected_reply(request, size);
    std::lock_guard<std::mutex> hold(mutex_);
    // Compared before expected_ is overwritten below, as it still describes the request before
    // this one.
    const bool asked_again = expected.any && expected_.any && !answered_ && expected.cmd == expected_.cmd &&
                             expected.addr_high == expected_.addr_high && expected.addr_low == expected_.addr_low;
    expected_ = expected;
    answered_ = false;
    return asked_again;
}

bool ReplyMailbox::offer(const uint8_t* frame, std::size_t size)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!uart_answers(expected_, frame, size)) return false;
        // Set before the size and room checks: an answer too long or one too many is not queued,
        // yet the same request written next does not count as asked again.
        answered_ = true;
        if (size > kUartMailboxFrameMax || frames_.size() >= kFrames) return false;
        frames_.emplace_back(frame, frame + size);
    }
    // Outside the lock, so a woken wait() need not block on the mutex.
    arrival_.notify_all();
    return true;
}

int ReplyMailbox::take(uint8_t* buffer, uint16_t* size)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (frames_.empty()) return 2;
    const std::vector<uint8_t>& frame = frames_.front();
    *size = static_cast<uint16_t>(frame.size());
    std::memcpy(buffer, frame.data(), frame.size());
    frames_.pop_front();
    return 0;
}

int ReplyMailbox::wait(uint32_t timeout_ms)
{
    std::unique_lock<std::mutex> hold(mutex_);
    const bool arrived =
        arrival_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [this] { return !frames_.empty(); });
    return arrived ? 0 : 2;
}

int ReplyMailbox::read_flag() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return frames_.empty() ? 0 : 1;
}

int ReplyMailbox::write_flag(int flag)
{
    if (flag == 0) clear();
    return flag;
}

void ReplyMailbox::clear()
{
    std::lock_guard<std::mutex> hold(mutex_);
    frames_.clear();
}
