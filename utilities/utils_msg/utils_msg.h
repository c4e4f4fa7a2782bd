#pragma once
// Request queue from the screens (display thread) to the process thread.
// Each message is a private copy of the poster's bytes; the queue owns it
// until a receiver takes it. Requests are handled strictly in posting order.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class UtilMsg {
public:
    UtilMsg() = default;
    ~UtilMsg();
    UtilMsg(const UtilMsg&) = delete;
    UtilMsg& operator=(const UtilMsg&) = delete;
    UtilMsg(UtilMsg&&) = delete;
    UtilMsg& operator=(UtilMsg&&) = delete;

    // Appends a copy of `length` bytes at `data`. Any thread.
    void send_message(const void* data, size_t length);

    // Takes the front message without waiting. False when the queue is empty.
    // Otherwise the message leaves the queue in every case: when `buffer` is
    // not null and `buffer_size` holds it, its bytes are copied, its length is
    // stored in `received_size` and the result is true; else it is dropped
    // and the result is false.
    bool receive_message(void* buffer, size_t buffer_size, size_t* received_size);

    // Like receive_message(), but sleeps until a message is there, so an idle
    // receiver costs no CPU and a posted request is taken at once.
    bool wait_message(void* buffer, size_t buffer_size, size_t* received_size);

    bool is_tick_queue_empty();
    size_t get_tick_queue_size();

private:
    bool take_front(void* buffer, size_t buffer_size, size_t* received_size);

    std::deque<std::vector<uint8_t>> mqTick;  // guarded by mqTickMutex
    std::mutex mqTickMutex;                   // posters on any thread, the process thread receives
    std::condition_variable mqTickPosted;     // signalled by send_message under mqTickMutex
};

// The one request queue: screens post, the process thread receives.
extern UtilMsg msg_queue;
