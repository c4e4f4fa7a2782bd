#pragma once
// The display library as the unit runs it: the controller's serial hooks on a
// Kestrim7 whose port is a pseudo-terminal, the panel emulator on the far
// side, and the library's own clock (real sleeps). The test body plays the
// display thread: it calls the library and, for touch reports, takes the
// frames the controller queued and hands them to dwin_parse_exe.
#include <chrono>
#include <memory>
#include <optional>

#include "tools/panel-emulator/panel_emulator.h"
#include "tests/kestrim7/controller_rig.h"
#include "tests/utilities/utils_dwin/basic/fake_link.h"

namespace dwintest {

class PanelOverPty {
public:
    // A fresh library (fresh_library), the controller started on the pty and
    // made the hooks' controller, the emulator serving the master side.
    PanelOverPty();
    ~PanelOverPty();

    // Waits up to `wait` for a frame in the controller's frame queue and
    // removes it from the front.
    std::optional<Bytes> take_queued(std::chrono::milliseconds wait = std::chrono::seconds(3));
    // Takes the next queued frame and dispatches it as the display thread
    // does. False when none came within `wait`.
    bool dispatch_next(std::chrono::milliseconds wait = std::chrono::seconds(3));

    // Waits until the panel has answered everything sent so far. False when
    // the panel still had output after `wait`.
    bool wait_answered(std::chrono::milliseconds wait = std::chrono::seconds(3));

    testsupport::ControllerRig rig;
    std::unique_ptr<panelemu::PanelEmulator> panel;
};

}  // namespace dwintest
