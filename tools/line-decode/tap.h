#pragma once
// The live tap: one or two USB-serial adapters listening on the panel cable,
// opened for reading only (serialport::serial_port_open, SerialAccess::ReadOnly:
// raw, echo off, locked for this program), so nothing the tap does reaches
// the line. Each read is a chunk stamped with the wall clock (the capture's
// time) and the monotonic clock (for the merge and the stale bound) and goes
// to a Follower. An adapter that fails (unplugged) is marked line-lost and
// opened again every second; line-back marks its return.
#include "tools/line-decode/follower.h"
#include "tools/line-decode/stop_signal.h"

#include <string>
#include <vector>

namespace linedecode {

struct TapPort {
    std::string path;
    Direction dir = Direction::Unknown;  // Unknown: one adapter whose wire is not known
};

class Tap {
public:
    Tap(std::vector<TapPort> ports, unsigned baud);
    ~Tap();
    Tap(const Tap&) = delete;
    Tap& operator=(const Tap&) = delete;

    // Opens every port; false with the first refusal in *error (the same
    // messages as the page's program), and none left open. A port that other
    // programs have open too adds a line to *warnings.
    bool open(std::string* error, std::vector<std::string>* warnings);
    // Reads until a stop is asked for, then finishes `follower`.
    void run(Follower& follower, const StopSignal& stop);

    // The stale bound the tap cuts partial frames by at its rate.
    uint32_t stale_ms() const;

private:
    struct Port {
        TapPort tap;
        int fd = -1;
        uint64_t retry_ms = 0;  // when a lost port is opened again
    };

    void lost(Port& port, const std::string& why, Follower& follower);
    void retry(Port& port, Follower& follower, uint64_t now);
    // A line-lost or line-back mark of `port`'s wire, `text` its word and reason.
    void put_mark(const Port& port, const std::string& text, Follower& follower, uint64_t now);

    std::vector<Port> ports_;
    const unsigned baud_;
};

// The clocks of a read: CLOCK_MONOTONIC in milliseconds.
uint64_t monotonic_ms();
// The capture's time of now.
std::string capture_time_now();

}  // namespace linedecode
