#pragma once
// An in-memory far end for the display library: while a FakeLink lives, the
// library's serial hooks and its clock are served here instead of by the
// controller. Time is fake: the library's sleeps and waits advance `now_ms`
// and return at once, so the 200-attempt and 50-second paths run in
// microseconds. The reply mailbox is the controller's own (ReplyMailbox):
// each arriving frame is routed by the controller's rules (uart_rx_rules.h)
// and offered to it, and it holds the frames answering the request written
// last that arrived since it was emptied; a wait polls it on the fake clock. The port has an output queue that empties at
// `baud`: what is written leaves it one wire time later, and the panel's
// answers are sent from then on.
//
// The test binaries link with -Wl,--wrap for the seven iface_ hooks; without a
// live FakeLink the wrappers hand each call to the controller's real hooks,
// so the same binary also runs the library over a pseudo-terminal.
#include "kestrim7/reply_mailbox.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace dwintest {

using Bytes = std::vector<uint8_t>;

// Bytes on the wire, printed as hex when an expectation fails.
struct Wire {
    Bytes bytes;
    bool operator==(const Wire& other) const { return bytes == other.bytes; }
};
void PrintTo(const Wire& wire, std::ostream* os);
// A row of a case table prints as its name. Test files bring this into the
// anonymous namespace where their rows live (using dwintest::operator<<).
template <typename Case>
auto operator<<(std::ostream& os, const Case& row) -> decltype(row.name, os)
{
    return os << row.name;
}
Wire wire(std::initializer_list<int> bytes);
std::string hex(const Bytes& bytes);

class FakeLink {
public:
    FakeLink();
    ~FakeLink();
    FakeLink(const FakeLink&) = delete;
    FakeLink& operator=(const FakeLink&) = delete;

    // The panel: frames it sends back for one frame that went out whole, each
    // arriving `answer_delay_ms` of fake time later. Default: silent.
    std::function<std::vector<Bytes>(const Bytes& frame)> answer;
    uint32_t answer_delay_ms = 2;
    // That many next writes go out one byte short.
    int short_writes = 0;
    // The rate the port runs at, for the output queue and iface_uart_baud.
    uint32_t baud = 115200;

    // `bytes` already in the port's output queue, ahead of what is written next.
    void queue_output(uint32_t bytes);

    // A whole frame from the panel arriving `after_ms` from now.
    void arrive(const Bytes& frame, uint32_t after_ms);
    // Runs `event` once the fake time reaches `due_ms`, while the library
    // sleeps or waits (or at the next hook call after it).
    void at(uint64_t due_ms, std::function<void()> event);

    // Every write attempt, whole or not, in order, and the fake time of each.
    std::vector<Wire> sent;
    std::vector<uint64_t> sent_at_ms;
    uint64_t now_ms = 0;
    int sleeps = 0;
    int receive_polls = 0;
    int waits = 0;

    // Hook and clock entry points (called through the wrappers).
    int send(const uint8_t* buffer, uint16_t size);
    int receive(uint8_t* buffer, uint16_t* size);
    int wait(uint32_t timeout_ms);
    int read_flag();
    int write_flag(int flag);
    int out_queued();
    void sleep(uint32_t ms);

private:
    struct Pending {
        uint64_t due_ms;
        Bytes frame;
        std::function<void()> event;
    };
    void schedule(Pending item);
    // Moves the fake time to `until_ms`, delivering what falls due on the way.
    void advance(uint64_t until_ms);
    void deliver_due();

    std::deque<Pending> pending_;  // in due order
    // The fake time in microseconds at which the output queue is empty.
    uint64_t out_empty_at_us_ = 0;
    ReplyMailbox mailbox_;
    void (*saved_sleep_)(uint32_t) = nullptr;
    uint64_t (*saved_now_)() = nullptr;
};

// A variable read reply or touch report: 5A A5, 2N + 4, 83, addr, N, words.
Bytes var_report(uint16_t addr, const std::vector<uint16_t>& words);

// Answers every variable read of `addr` with `words`, and nothing else.
std::function<std::vector<Bytes>(const Bytes&)> answer_reads(uint16_t addr, std::vector<uint16_t> words);

// Puts the library back to its state at load and runs dwin_init (quietly):
// each test starts with no pages, no widgets and the parses registered once.
void fresh_library();

}  // namespace dwintest
