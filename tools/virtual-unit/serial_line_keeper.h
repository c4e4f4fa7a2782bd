#pragma once
// The page's panel on a real serial port that may be unplugged and plugged in
// again.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tools/panel-emulator/panel_emulator.h"

namespace vunit {

// Keeps a panel emulator on the serial port at one path while its adapter is
// unplugged and plugged in again. The emulator lets go of a line that hangs
// up or fails (Options::let_go_on_hangup); the keeper then closes the port at
// once and opens the same path again every `retry` until it is back, and
// attaches it. A stable name (/dev/serial/by-id/...) finds the adapter again
// even when it comes back as another ttyUSB.
class SerialLineKeeper {
public:
    // `fd`: the port opened at `path` with serial_port_open() and attached to
    // `panel`; the keeper owns it from now on. `report` gets one line for
    // every loss, every return (and one more when other programs have the
    // port open too) and every new reason the port cannot be opened again,
    // on the keeper's own thread. `panel` must outlive the keeper.
    SerialLineKeeper(panelemu::PanelEmulator& panel, std::string path, unsigned baud, int fd,
                     std::function<void(const std::string&)> report,
                     std::chrono::milliseconds retry = std::chrono::milliseconds(200));
    // Detaches the port from the panel and closes it.
    ~SerialLineKeeper();
    SerialLineKeeper(const SerialLineKeeper&) = delete;
    SerialLineKeeper& operator=(const SerialLineKeeper&) = delete;

private:
    void run();
    bool stopping();

    panelemu::PanelEmulator& panel_;
    const std::string path_;
    const unsigned baud_;
    const std::function<void(const std::string&)> report_;
    const std::chrono::milliseconds retry_;
    int fd_;  // the keeper's thread only, once started
    std::mutex mu_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vunit
