/*
 * Opens a serial terminal, takes it for this program and sets it to raw 8N1. serial_port_open
 * checks the rate, opens the device, confirms it is a terminal, locks it, and only then changes
 * its settings, so a port whose lock is held elsewhere is refused with its line settings
 * untouched. Failing steps leave through refuse, which closes the descriptor and stores the
 * message. The process list from serial_port_holders only words messages; it does not decide
 * whether the port is taken.
 */
#include "tools/serial-port/serial_port.h"

#include "tools/serial-port/port_holders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

namespace serialport {

// offered_rates prints them in this order. A rate added here also needs a case in speed_of, or it
// would run at the default, 115200.
const unsigned kSerialBaudRates[7] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};

namespace {

// The default stands for 115200; serial_port_open has turned down unlisted rates before it calls
// this.
speed_t speed_of(unsigned baud)
{
    switch (baud) {
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    default: return B115200;
    }
}

// The group a device node belongs to, by name: on Debian, dialout for USB
// adapters and the on-board UARTs.
std::string group_of(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return "";
    group entry{};
    group* found = nullptr;
    char names[1024];
    // A group id without an entry returns 0 but leaves found null; the message then shows the
    // number.
    if (getgrgid_r(info.st_gid, &entry, names, sizeof names, &found) != 0 || found == nullptr) {
        return std::to_string(info.st_gid);
    }
    return found->gr_name;
}

// "2400, 4800, ... or 115200", as the panel's display settings page lists them.
std::string offered_rates()
{
    std::string list;
    for (size_t i = 0; i < std::size(kSerialBaudRates); ++i) {
        // With seven rates, " or " goes before index 6 and ", " before indexes 1 to 5.
        if (i > 0) list += i + 1 == std::size(kSerialBaudRates) ? " or " : ", ";
        list += std::to_string(kSerialBaudRates[i]);
    }
    return list;
}

int refuse(int fd, std::string* error, const std::string& message)
{
    // Callers build the message, strerror(errno) included, before this close can change errno. An
    // fd of -1 means nothing was opened.
    if (fd >= 0) close(fd);
    *error = message;
    return -1;
}

// The lock's holders when they can be seen, else everyone who has the
// device open: exclusive use taken without a lock is one of those.
std::string held_by(const std::string& path, dev_t rdev)
{
    // An rdev of 0 means the device is unknown, so no search is made and the message names nobody.
    const std::vector<PortHolder> holders = rdev != 0 ? serial_port_holders(rdev) : std::vector<PortHolder>{};
    std::vector<PortHolder> locking;
    std::copy_if(holders.begin(), holders.end(), std::back_inserter(locking),
                 [](const PortHolder& h) { return h.locked; });
    const std::string names = serial_port_holder_names(locking.empty() ? holders : locking);
    return path + ": already held by another program" + (names.empty() ? "" : " (" + names + ")");
}

// A device that does not open has no descriptor to ask, so its node is.
dev_t device_of(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) ? info.st_rdev : 0;
}

}  // namespace

bool serial_baud_supported(unsigned long baud)
{
    return std::find(std::begin(kSerialBaudRates), std::end(kSerialBaudRates), baud) != std::end(kSerialBaudRates);
}

int serial_port_open(const std::string& path, unsigned baud, std::string* error, SerialAccess access,
                     std::string* warning)
{
    // Emptied before the first check, so a refused call leaves no text from an earlier one.
    if (warning != nullptr) warning->clear();
    if (!serial_baud_supported(baud)) {
        return refuse(-1, error, path + ": unsupported baud rate " + std::to_string(baud) + " (the panel offers " +
                                     offered_rates() + ")");
    }
    const int mode = access == SerialAccess::ReadOnly ? O_RDONLY : O_RDWR;
    const int fd = open(path.c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Copied at once, since the calls that build the messages may overwrite errno.
        const int e = errno;
        if (e == ENOENT) return refuse(-1, error, path + ": no such device (is the adapter plugged in?)");
        if (e == EACCES) {
            const std::string group = group_of(path);
            return refuse(-1, error,
                          path + ": permission denied: the group " + group + " gives access (sudo adduser " +
                              "$USER " + group + ", then log in again)");
        }
        // A port another program put into exclusive use.
        if (e == EBUSY) return refuse(-1, error, held_by(path, device_of(path)));
        return refuse(-1, error, path + ": " + std::strerror(e));
    }
    struct stat info {};
    termios settings{};
    // tcgetattr does two jobs: it fails on a character device that is no terminal, and it loads
    // the settings edited below.
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || tcgetattr(fd, &settings) != 0) {
        return refuse(fd, error, path + ": not a terminal device");
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return refuse(fd, error, held_by(path, info.st_rdev));
        return refuse(fd, error, path + ": cannot lock it: " + std::strerror(errno));
    }
    if (ioctl(fd, TIOCEXCL) != 0) return refuse(fd, error, path + ": cannot take it: " + std::strerror(errno));

    cfmakeraw(&settings);
    // CSIZE is a mask of several bits, so it is cleared before CS8 is set.
    settings.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    // cfmakeraw turns off IXON but leaves IXOFF and IXANY as they were.
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Once the descriptor is blocking again, a read waits without a time limit for at least one
    // byte.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speed_of(baud));
    cfsetospeed(&settings, speed_of(baud));
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        return refuse(fd, error, path + ": cannot set " + std::to_string(baud) + " baud 8N1: " + std::strerror(errno));
    }
    // A read-only tap drops pending input only and leaves the output queue alone.
    tcflush(fd, access == SerialAccess::ReadOnly ? TCIFLUSH : TCIOFLUSH);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return refuse(fd, error, path + ": " + std::strerror(errno));
    }
    // Looked up after the lock is taken, so those named have the device open without having
    // stopped this open. Without a warning pointer, the walk through /proc is skipped.
    if (warning != nullptr) {
        const std::string others = serial_port_holder_names(serial_port_holders(info.st_rdev));
        if (!others.empty()) *warning = path + ": also open in " + others + ": two programs reading one port split its bytes";
    }
    return fd;
}

}  // namespace serialport
