/*
 * Runs the display library against an in-memory serial line on a fake clock. The __wrap_ functions
 * and the two clock hooks pass the library's calls to the live FakeLink. A write that goes out
 * whole is shown to `answer`, whose chunks join the scheduled frames and events in one list kept
 * in due order. Hooks that look at the mailbox or the output queue first deliver what is due, and
 * waits and sleeps move the clock so that later items fall due.
 */
#include "tests/utilities/utils_dwin/basic/fake_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "kestrim7/uart_rx_rules.h"
#include "utilities/utils_dwin/basic/dwin_core.h"
#include "utilities/utils_dwin/basic/dwin_iface.h"
#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/basic/dwin_trans.h"

namespace dwintest {
namespace {

// The clock hooks use this without a null check, so the constructor sets it before installing them
// and the destructor restores the saved ones before clearing it. One link may live at a time:
// destroying any link clears it.
FakeLink* active = nullptr;

void fake_sleep(uint32_t ms)
{
    active->sleep(ms);
}

uint64_t fake_now()
{
    return active->now_ms;
}

}  // namespace

void PrintTo(const Wire& wire, std::ostream* os)
{
    *os << "[" << hex(wire.bytes) << "]";
}

Wire wire(std::initializer_list<int> bytes)
{
    Wire w;
    for (int b : bytes) w.bytes.push_back(static_cast<uint8_t>(b));
    return w;
}

std::string hex(const Bytes& bytes)
{
    std::string out;
    // Room for a space, two digits and the terminator.
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
        out += digits;
    }
    return out;
}

FakeLink::FakeLink()
{
    active = this;
    // Its time restarts at 0: what an earlier read left owed means nothing here.
    dwin_link = dwin_link_t{};
    saved_sleep_ = dwin_clock.sleep_ms;
    saved_now_ = dwin_clock.now_ms;
    dwin_clock.sleep_ms = fake_sleep;
    dwin_clock.now_ms = fake_now;
}

FakeLink::~FakeLink()
{
    dwin_clock.sleep_ms = saved_sleep_;
    dwin_clock.now_ms = saved_now_;
    active = nullptr;
}

void FakeLink::arrive(const Bytes& frame, uint32_t after_ms)
{
    schedule({now_ms + after_ms, frame, nullptr});
}

void FakeLink::at(uint64_t due_ms, std::function<void()> event)
{
    schedule({due_ms, {}, std::move(event)});
}

void FakeLink::schedule(Pending item)
{
    // Due order, and in the order scheduled for the same time.
    const auto place = std::upper_bound(pending_.begin(), pending_.end(), item.due_ms,
                                        [](uint64_t due, const Pending& p) { return due < p.due_ms; });
    pending_.insert(place, std::move(item));
}

void FakeLink::queue_output(uint32_t bytes)
{
    const uint64_t now_us = now_ms * 1000;
    // A byte takes ten bit times on the wire, so 7 bytes at 115200 need 70'000'000 / 115200 = 607
    // us. Counting from the later of now and the old end makes writes queue behind each other,
    // while idle time earns nothing.
    out_empty_at_us_ = std::max(out_empty_at_us_, now_us) + uint64_t{bytes} * 10'000'000 / baud;
}

int FakeLink::send(const uint8_t* buffer, uint16_t size)
{
    // Frames already due are offered before the mailbox learns of the new request.
    deliver_due();
    sent.push_back(Wire{Bytes(buffer, buffer + size)});
    sent_at_ms.push_back(now_ms);
    // As the controller: what answers is known before the bytes go out.
    mailbox_.expect(buffer, size);
    // A short write leaves through the early return below, so `answer` never sees a frame the
    // panel did not get whole. The size check keeps an empty write from returning -1.
    const int taken = short_writes > 0 ? (size > 0 ? size - 1 : 0) : size;
    queue_output(static_cast<uint32_t>(taken));
    if (short_writes > 0) {
        --short_writes;
        return taken;
    }
    if (answer) {
        // The panel answers once the whole request has reached it (to the
        // fake clock's millisecond).
        const uint64_t left_ms = out_empty_at_us_ / 1000;
        // At 2400 baud a 7-byte request written at 0 leaves after 29166 us, cut to 29 ms, so with
        // the default delay its answer is due at 31. Chunks of one answer share that time and keep
        // their order.
        for (const Bytes& chunk : answer(sent.back().bytes))
            schedule({left_ms + answer_delay_ms, chunk, nullptr});
    }
    return size;
}

// Turns the time left back into bytes, rounding up to make good the microseconds cut off in
// queue_output: 607 us at 115200 baud would give 6 bytes when rounded down, and gives the 7 that
// were written.
int FakeLink::out_queued()
{
    deliver_due();
    const uint64_t now_us = now_ms * 1000;
    if (out_empty_at_us_ <= now_us) return 0;
    // Bytes not yet fully on the wire.
    return static_cast<int>(((out_empty_at_us_ - now_us) * baud + 9'999'999) / 10'000'000);
}

int FakeLink::receive(uint8_t* buffer, uint16_t* size)
{
    deliver_due();
    ++receive_polls;
    return mailbox_.take(buffer, size);
}

// Returns 0 as soon as the mailbox flag is set and 2 when the time runs out. With a timeout of 50
// and a reply due in 2 ms, the clock stops at 2; a flag already set costs no time.
int FakeLink::wait(uint32_t timeout_ms)
{
    ++waits;
    const uint64_t end = now_ms + timeout_ms;
    deliver_due();
    // The mailbox's own wait would take real time: the fake clock jumps to
    // the next delivery instead.
    while (mailbox_.read_flag() == 0 && now_ms < end) {
        // After a delivery, whatever is still pending lies in the future, so each pass moves the
        // clock. A frame that does not set the flag just leads to the next pass.
        advance(pending_.empty() ? end : std::min(end, pending_.front().due_ms));
    }
    return mailbox_.read_flag() != 0 ? 0 : 2;
}

int FakeLink::read_flag()
{
    deliver_due();
    return mailbox_.read_flag();
}

int FakeLink::write_flag(int flag)
{
    // A frame that has already arrived must reach the mailbox before the flag is overwritten, not
    // after.
    deliver_due();
    return mailbox_.write_flag(flag);
}

// Unlike wait(), this does not stop at a reply. The clock jumps to the end first, so an event
// falling due within the sleep reads the end time in `now_ms`.
void FakeLink::sleep(uint32_t ms)
{
    ++sleeps;
    advance(now_ms + ms);
}

void FakeLink::advance(uint64_t until_ms)
{
    if (until_ms > now_ms) now_ms = until_ms;
    deliver_due();
}

void FakeLink::deliver_due()
{
    // An event may schedule more, due at once: take the front each time.
    while (!pending_.empty() && pending_.front().due_ms <= now_ms) {
        // Taken out of the list before it runs, because an event may schedule more and so change
        // the list under a reference to its front.
        Pending item = std::move(pending_.front());
        pending_.pop_front();
        if (item.event) {
            item.event();
            continue;
        }
        // Frames the controller would not route to its mailbox are dropped here.
        const UartFrameRoute route = uart_frame_route(item.frame.data(), item.frame.size());
        if (route.mailbox) mailbox_.offer(item.frame.data(), item.frame.size());
    }
}

Bytes var_report(uint16_t addr, const std::vector<uint16_t>& words)
{
    // The length counts command, address, word count and data: one word gives 2 * 1 + 4 = 6. Being
    // a single byte, it can describe up to 125 words.
    Bytes out = {0x5A, 0xA5, static_cast<uint8_t>(2 * words.size() + 4), 0x83, static_cast<uint8_t>(addr >> 8),
                 static_cast<uint8_t>(addr), static_cast<uint8_t>(words.size())};
    for (uint16_t w : words) {
        out.push_back(static_cast<uint8_t>(w >> 8));
        out.push_back(static_cast<uint8_t>(w));
    }
    return out;
}

std::function<std::vector<Bytes>(const Bytes&)> answer_reads(uint16_t addr, std::vector<uint16_t> words)
{
    // Matches a 7-byte read by command and address but ignores the count asked for, so `words`
    // comes back whole. An empty result means the panel stays silent.
    return [addr, words](const Bytes& frame) -> std::vector<Bytes> {
        const bool is_read = frame.size() == 7 && frame[3] == 0x83 && (frame[4] << 8 | frame[5]) == addr;
        if (!is_read) return {};
        return {var_report(addr, words)};
    };
}

void fresh_library()
{
    std::memset(&dwin, 0, sizeof dwin);
    // GoogleTest allows one stdout capture at a time, so a test must not call this while it is
    // capturing.
    testing::internal::CaptureStdout();
    dwin_init();
    testing::internal::GetCapturedStdout();
}

}  // namespace dwintest

// The library's calls to the hooks land here (see the header).
extern "C" {
// C linkage keeps the names unmangled, as the linker's --wrap matches symbols by exact name.
int __real_iface_uart_send(uint8_t* buffer, uint16_t size);
int __real_iface_uart_receive(uint8_t* buffer, uint16_t* size);
int __real_iface_uart_wait(uint32_t timeout_ms);
int __real_iface_read_rx_flag(void);
int __real_iface_write_rx_flag(int flag);
int __real_iface_uart_baud(void);
int __real_iface_uart_out_queued(void);

int __wrap_iface_uart_send(uint8_t* buffer, uint16_t size)
{
    using dwintest::active;
    return active != nullptr ? active->send(buffer, size) : __real_iface_uart_send(buffer, size);
}

int __wrap_iface_uart_receive(uint8_t* buffer, uint16_t* size)
{
    using dwintest::active;
    return active != nullptr ? active->receive(buffer, size) : __real_iface_uart_receive(buffer, size);
}

int __wrap_iface_uart_wait(uint32_t timeout_ms)
{
    using dwintest::active;
    return active != nullptr ? active->wait(timeout_ms) : __real_iface_uart_wait(timeout_ms);
}

int __wrap_iface_read_rx_flag(void)
{
    using dwintest::active;
    return active != nullptr ? active->read_flag() : __real_iface_read_rx_flag();
}

int __wrap_iface_write_rx_flag(int flag)
{
    using dwintest::active;
    return active != nullptr ? active->write_flag(flag) : __real_iface_write_rx_flag(flag);
}

int __wrap_iface_uart_baud(void)
{
    using dwintest::active;
    return active != nullptr ? static_cast<int>(active->baud) : __real_iface_uart_baud();
}

int __wrap_iface_uart_out_queued(void)
{
    using dwintest::active;
    return active != nullptr ? active->out_queued() : __real_iface_uart_out_queued();
}
}
