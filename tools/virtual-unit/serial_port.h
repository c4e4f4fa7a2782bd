#pragma once
// A real serial port for the panel emulator: a USB-serial adapter wired to a
// unit's panel UART, opened, checked and taken for this program alone.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tools/panel-emulator/panel_emulator.h"

namespace vunit {

// The rates the panel's display settings page offers, lowest first.
extern const unsigned kSerialBaudRates[7];

// True for one of kSerialBaudRates.
bool serial_baud_supported(unsigned long baud);

// Opens the terminal device at `path` (a symbolic link such as a
// /dev/serial/by-id/ name is followed) for reading and writing.
//  - The open itself is O_NOCTTY | O_NONBLOCK, so that it neither waits for a
//    carrier nor makes the port this program's controlling terminal; the
//    descriptor is made blocking again afterwards.
//  - flock(LOCK_EX | LOCK_NB) keeps out every program that locks its ports;
//    TIOCEXCL keeps out later opens by programs that do not.
//  - Raw 8N1 at `baud` (one of kSerialBaudRates), no flow control, modem
//    lines ignored; what was pending either way is discarded.
// Returns the descriptor (close-on-exec; the caller owns it), or -1 with
// *error holding a message that starts with `path`: missing, not a terminal,
// already held by another program, or the system's reason.
// Any thread.
int serial_port_open(const std::string& path, unsigned baud, std::string* error);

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
    // every loss, every return and every new reason the port cannot be
    // opened again, on the keeper's own thread. `panel` must outlive the keeper.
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
