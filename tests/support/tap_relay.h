#pragma once
// A tap cable for tests: a relay between the unit's end and the panel's end
// of the panel line that also copies each direction to a pseudo-terminal of
// its own, where a tap's adapter listens (to_panel_tap() hears what the unit
// sends, from_panel_tap() what the panel sends). Whatever arrives from the
// taps' side is counted and dropped: a tap must never reach the line. A tap
// that does not read loses bytes, as an adapter's full buffer would; the
// line never waits for it.
#include "tests/support/pty.h"

#include <atomic>
#include <cstddef>
#include <thread>

namespace testsupport {

class TapRelay {
public:
    // `unit_fd` is the far side of the port the unit opens, `panel_fd` that
    // of the panel's (an emulator's) port; the relay neither owns nor closes them.
    TapRelay(int unit_fd, int panel_fd);
    ~TapRelay();
    TapRelay(const TapRelay&) = delete;
    TapRelay& operator=(const TapRelay&) = delete;

    const Pty& to_panel_tap() const { return to_panel_; }
    const Pty& from_panel_tap() const { return from_panel_; }
    // Bytes that came from the taps' ports.
    size_t from_taps() const { return from_taps_.load(); }

private:
    void run();

    const int unit_fd_;
    const int panel_fd_;
    Pty to_panel_;
    Pty from_panel_;
    int stop_[2] = {-1, -1};
    std::atomic<size_t> from_taps_{0};
    std::thread thread_;
};

}  // namespace testsupport
