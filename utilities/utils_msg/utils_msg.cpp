/*
 * Passes byte messages between threads through one deque guarded by a single mutex. Posting
 * appends a copy under the lock and then wakes a sleeping receiver. The polling and the sleeping
 * receive share one removal step, which must run with the lock held and takes the front message
 * out before it looks at the caller's buffer.
 */
#include "utilities/utils_msg/utils_msg.h"

#include <cstring>

UtilMsg msg_queue;

UtilMsg::~UtilMsg()
{
    std::lock_guard<std::mutex> hold(mqTickMutex);  // a late poster must not see a half-destroyed queue
    mqTick.clear();
}

void UtilMsg::send_message(const void* data, size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    {
        std::lock_guard<std::mutex> hold(mqTickMutex);
        mqTick.emplace_back(bytes, bytes + length);
    }
    mqTickPosted.notify_one();
}

bool UtilMsg::receive_message(void* buffer, size_t buffer_size, size_t* received_size)
{
    std::lock_guard<std::mutex> hold(mqTickMutex);
    return take_front(buffer, buffer_size, received_size);
}

bool UtilMsg::wait_message(void* buffer, size_t buffer_size, size_t* received_size)
{
    std::unique_lock<std::mutex> hold(mqTickMutex);
    // The condition is tested again under the lock after a wake-up, so neither a spurious wake nor
    // a message already taken by a poll ends the wait.
    mqTickPosted.wait(hold, [this] { return !mqTick.empty(); });
    return take_front(buffer, buffer_size, received_size);
}

bool UtilMsg::is_tick_queue_empty()
{
    std::lock_guard<std::mutex> hold(mqTickMutex);
    return mqTick.empty();
}

size_t UtilMsg::get_tick_queue_size()
{
    std::lock_guard<std::mutex> hold(mqTickMutex);
    return mqTick.size();
}

// Caller holds mqTickMutex.
bool UtilMsg::take_front(void* buffer, size_t buffer_size, size_t* received_size)
{
    if (mqTick.empty()) return false;
    const std::vector<uint8_t> message = std::move(mqTick.front());
    mqTick.pop_front();
    if (buffer == nullptr || buffer_size < message.size()) return false;
    // data() of an empty vector may be null, which memcpy does not accept even for zero bytes.
    if (!message.empty()) std::memcpy(buffer, message.data(), message.size());
    if (received_size != nullptr) *received_size = message.size();
    return true;
}
