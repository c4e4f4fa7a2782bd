// kestrim7-serial-check: is a serial port free for the controller?
//
//   kestrim7-serial-check DEVICE BAUD
//
// Opens DEVICE for reading and writing at BAUD exactly as the page's panel
// does (serial_port_open), then lets go of it again. Exit status 0 when the
// port could be taken; 1, with the reason on standard error, when it is
// refused (missing, no terminal, held by another program, a rate the panel
// does not offer, not open to this user); 2 on a wrong command line. Other
// programs that have the port open without holding it are named on standard
// error, and the port is still taken.
// scripts/run-unit.sh --serial asks it before it starts the unit, so both ends
// of a cable refuse the same ports in the same words.
#include "tools/serial-port/serial_port.h"
#include "tools/tool-cli/tool_cli.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    CLI::App app{"Is a serial port free for the panel's controller? Opens it as the page's panel does, then lets go.",
                 "kestrim7-serial-check"};
    toolcli::tool_cli_init(app);
    std::string device;
    unsigned baud = 0;
    app.add_option("DEVICE", device, "the serial port, e.g. /dev/serial/by-id/...")->required();
    toolcli::tool_cli_add_baud(app, "BAUD", &baud, "the line's rate")->required();
    int status = 0;
    if (!toolcli::tool_cli_parse(app, argc, argv, &status)) return status;

    // Exclusive use another program took is its own to end; root gets past
    // it, so look before taking the port.
    int held_exclusive = 0;
    const int probe = open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe >= 0) {
        if (ioctl(probe, TIOCGEXCL, &held_exclusive) != 0) held_exclusive = 0;
        close(probe);
    }
    std::string error;
    std::string warning;
    const int fd = serialport::serial_port_open(device, baud, &error, serialport::SerialAccess::ReadWrite, &warning);
    if (fd < 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
    // The exclusive mode outlives this descriptor while anyone else keeps the
    // terminal open; left set, it would keep the controller out.
    if (held_exclusive == 0) ioctl(fd, TIOCNXCL);
    close(fd);
    return 0;
}
