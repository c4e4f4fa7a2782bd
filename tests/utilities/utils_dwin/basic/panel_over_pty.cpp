/*
 * Joins the real controller and the panel emulator over a pseudo-terminal for one test. The
 * library is reset and the controller started before the emulator begins serving the master side;
 * frames the controller queues stay there until the test takes or dispatches them.
 */
#include "tests/utilities/utils_dwin/basic/panel_over_pty.h"

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "utilities/utils_dwin/basic/dwin_parse.h"

namespace dwintest {

PanelOverPty::PanelOverPty()
{
    fresh_library();
    rig.start_on_pty();
    gKestrim7 = rig.controller.get();
    panelemu::Options options;
    options.line = panelemu::line_from_environment();
    panel = std::make_unique<panelemu::PanelEmulator>(rig.pty.master_fd(), options);
}

PanelOverPty::~PanelOverPty()
{
    // The emulator works on the rig's master descriptor, so it goes first, while the rig still
    // stands.
    panel.reset();
    gKestrim7 = nullptr;
}

std::optional<Bytes> PanelOverPty::take_queued(std::chrono::milliseconds wait)
{
    std::optional<Bytes> frame;
    FrameQueue& queue = rig.controller->frame_queue();
    testsupport::eventually(
        [&] {
            // The test is the display thread here, the queue's one consumer.
            if (queue.size() == 0) return false;
            // The bytes go into `frame` before the pop, so they outlive the queue's entry.
            frame = queue.wait_front()->bytes;
            queue.pop_front();
            return true;
        },
        wait);
    return frame;
}

bool PanelOverPty::wait_answered(std::chrono::milliseconds wait)
{
    return panel->flush(wait);
}

bool PanelOverPty::dispatch_next(std::chrono::milliseconds wait)
{
    std::optional<Bytes> frame = take_queued(wait);
    if (!frame) return false;
    dwin_parse_exe(frame->data(), static_cast<uint8_t>(frame->size()));
    return true;
}

}  // namespace dwintest
