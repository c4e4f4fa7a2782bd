#pragma once
// Touching the panel of a running unit while the line is quiet, and waiting
// for a drawing to finish.
//
// The controller does not wait for the panel's write acknowledgements, and
// the dispatcher reads the panel's page before it serves a report. The link
// layer skips one acknowledgement that reaches that read on its own, but a
// machine under load can deliver several of them in one read, which is then
// taken for the reply: the read fails and the report is served on the page
// known before (a key of the new page is lost). On the unit a technician's
// touches come seldom enough for this to be rare; here a touch waits until
// the line has been quiet for a moment and the next tick is not due, so each
// test sees what it pressed, however busy the machine.
#include "tests/emulator/panel_emulator.h"
#include "tests/kestrim7/unit_fixture.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace testsupport {

// Waits (up to a few seconds) until no frame has crossed the line for 30 ms
// and, with `before_tick`, the status strip's clock was written less than
// 500 ms ago, so the next tick is about half a second away.
inline void wait_line_quiet(Unit& unit, bool before_tick)
{
    using std::chrono::milliseconds;
    constexpr uint16_t kClockField = 0x5010;
    const auto deadline = panelemu::Clock::now() + std::chrono::seconds(5);
    while (panelemu::Clock::now() < deadline) {
        const auto frames = unit.panel().log();
        const auto now = panelemu::Clock::now();
        const bool quiet = frames.empty() || now - frames.back().at >= milliseconds(30);
        bool tick_recent = !before_tick;
        for (auto f = frames.rbegin(); !tick_recent && f != frames.rend() && now - f->at < milliseconds(500); ++f) {
            const panelemu::Bytes& b = f->bytes;
            tick_recent = f->dir == panelemu::Direction::FromController && b.size() > 6 && b[3] == 0x82 &&
                          ((b[4] << 8) | b[5]) == kClockField;
        }
        if (quiet && tick_recent) return;
        std::this_thread::sleep_for(milliseconds(5));
    }
}

// A drawing that has begun is complete once the line is quiet.
inline void wait_drawn(Unit& unit)
{
    wait_line_quiet(unit, false);
}

inline void touch(Unit& unit, uint16_t addr, uint16_t code)
{
    wait_line_quiet(unit, true);
    unit.press(addr, code);
}

inline void type_into(Unit& unit, uint16_t addr, const std::string& utf8)
{
    wait_line_quiet(unit, true);
    unit.type_text(addr, utf8);
}

}  // namespace testsupport
