#pragma once
// A real serial port for the field tools: a USB-serial adapter wired to a
// unit's panel UART (the page's panel) or listening on one wire of the panel
// cable (the line decoder's tap), opened, checked and taken for this program
// alone.
#include <string>

namespace serialport {

// The rates the panel's display settings page offers, lowest first.
extern const unsigned kSerialBaudRates[7];

// True for one of kSerialBaudRates.
bool serial_baud_supported(unsigned long baud);

// How a tool uses the port: the page's panel answers on it; a tap only
// listens, so that nothing it does can reach the line.
enum class SerialAccess { ReadWrite, ReadOnly };

// Opens the terminal device at `path` (a symbolic link such as a
// /dev/serial/by-id/ name is followed) for reading and writing, or for
// reading only.
//  - The open itself is O_NOCTTY | O_NONBLOCK, so that it neither waits for a
//    carrier nor makes the port this program's controlling terminal; the
//    descriptor is made blocking again afterwards.
//  - flock(LOCK_EX | LOCK_NB) keeps out every program that locks its ports;
//    TIOCEXCL keeps out later opens by programs that do not.
//  - Raw 8N1 at `baud` (one of kSerialBaudRates), no flow control, modem
//    lines ignored; what was pending either way is discarded.
// Returns the descriptor (close-on-exec; the caller owns it), or -1 with
// *error holding a message that starts with `path`: missing, not a terminal,
// already held by another program (followed by the holders, "(PID NAME)",
// when they can be seen), not open to this user (naming the group that gives
// access), or the system's reason.
// Other programs that have the same device open without its lock do not stop
// the open (the far end of a pseudo-terminal pair is often held that way),
// but they split what arrives on the port with this one: when `warning` is
// given it is set to "PATH: also open in PID NAME: two programs reading one
// port split its bytes", or emptied when there are none. The caller says it
// where its user sees it.
// Any thread.
int serial_port_open(const std::string& path, unsigned baud, std::string* error,
                     SerialAccess access = SerialAccess::ReadWrite, std::string* warning = nullptr);

}  // namespace serialport
