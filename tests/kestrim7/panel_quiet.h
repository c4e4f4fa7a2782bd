#pragma once
// Waiting for the controller to finish a drawing on a running unit: a test
// that sees the first field of a page change must not read the others while
// the display thread is still writing them.
#include "tests/emulator/panel_emulator.h"
#include "tests/kestrim7/unit_fixture.h"

#include <chrono>
#include <thread>

namespace testsupport {

// Waits (up to a few seconds) until no frame has crossed the line for 30 ms:
// a drawing that has begun is then complete.
inline void wait_drawn(Unit& unit)
{
    using std::chrono::milliseconds;
    const auto deadline = panelemu::Clock::now() + std::chrono::seconds(5);
    while (panelemu::Clock::now() < deadline) {
        const auto frames = unit.panel().log();
        if (frames.empty() || panelemu::Clock::now() - frames.back().at >= milliseconds(30)) return;
        std::this_thread::sleep_for(milliseconds(5));
    }
}

}  // namespace testsupport
