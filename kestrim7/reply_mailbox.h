#pragma once
// The reply mailbox between the panel's line and the display library's link
// layer: the panel's read frames that answer the request written last
// (uart_rx_rules.h), in arrival order. The controller fills it from its read
// completion on the host's event-loop thread and the display thread takes
// from it through the serial hooks; the test fakes of the hooks hold one
// too, so they answer as the controller does. No port and no thread of its
// own. Its functions answer in the hooks' terms (0, or 2 for nothing there).
#include "kestrim7/uart_rx_rules.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class ReplyMailbox {
public:
    // Frames the mailbox holds at most. It is emptied before every request
    // and takes only frames with the request's command and address, which
    // the link layer takes as soon as they land: only answers to copies of
    // one request sent again during a silence can pile up, and the oldest
    // are kept.
    static constexpr std::size_t kFrames = 8;

    // Records what answers the `size` bytes about to be written
    // (uart_expected_reply): from then on only frames with a read request's
    // command and address are taken, and none after a write. Frames already
    // held stay. Called before the bytes go out: a fast panel's reply can
    // land while the write returns. Returns true when the bytes are the
    // read request written last again (its command and address), with no
    // answer to it offered since: the link layer asks again into a silence.
    // Any thread.
    bool expect(const uint8_t* request, std::size_t size);
    // Takes a copy of the whole frame of `size` bytes when it answers the
    // request written last (uart_answers), is at most kUartMailboxFrameMax
    // bytes and fewer than kFrames are held; wakes a wait() then. True when
    // taken. Any thread.
    bool offer(const uint8_t* frame, std::size_t size);
    // 2 when empty; otherwise copies the oldest frame into `buffer` (room
    // for kUartMailboxFrameMax bytes), stores its length in *size, removes
    // it and returns 0. Any thread.
    int take(uint8_t* buffer, uint16_t* size);
    // Waits up to `timeout_ms` of real time for a frame: 0 as soon as one is
    // held (at once when one already is), 2 when the time is up. A caller on
    // a clock of its own polls read_flag() instead. Any thread.
    int wait(uint32_t timeout_ms);
    // 1 while a frame is held, else 0. Any thread.
    int read_flag() const;
    // 0 empties the mailbox (the link layer does so before each request);
    // any other value leaves it alone. Returns `flag`. Any thread.
    int write_flag(int flag);
    // Empties the mailbox: nothing held belongs to a port opened anew. Any thread.
    void clear();

private:
    // Guards expected_, answered_ and frames_.
    mutable std::mutex mutex_;
    // Wakes a wait() when a frame is taken in.
    std::condition_variable arrival_;
    UartExpectedReply expected_;
    // A frame answering expected_ was offered since it was set.
    bool answered_ = false;
    std::deque<std::vector<uint8_t>> frames_;
};
