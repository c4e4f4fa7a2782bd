/*
 * Opens a serial port for exclusive raw use and keeps a panel on it across unplugging.
 * serial_port_open() changes the port's settings only after it has proved the path a terminal and
 * locked it, so a port refused as held keeps the settings its holder made. SerialLineKeeper's
 * thread calls it again every retry_ while fd_ is -1, attaches the new descriptor to the panel and
 * returns to watching the line.
 */
#include "tools/virtual-unit/serial_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

namespace vunit {

const unsigned kSerialBaudRates[7] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};

namespace {

// Keep in step with kSerialBaudRates: a rate added only to that table would pass the check and
// then run at 115200 through the default case.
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

// Callers build `message` before the call, so an errno quoted in it is read before close() can
// change it.
int refuse(int fd, std::string* error, const std::string& message)
{
    if (fd >= 0) close(fd);
    *error = message;
    return -1;
}

}  // namespace

bool serial_baud_supported(unsigned long baud)
{
    return std::find(std::begin(kSerialBaudRates), std::end(kSerialBaudRates), baud) != std::end(kSerialBaudRates);
}

int serial_port_open(const std::string& path, unsigned baud, std::string* error)
{
    if (!serial_baud_supported(baud)) return refuse(-1, error, path + ": unsupported baud rate " + std::to_string(baud));
    // O_NONBLOCK keeps the open from waiting for a carrier signal; it is taken off again at the
    // end.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT) return refuse(-1, error, path + ": no such device (is the adapter plugged in?)");
        // A port another program put into exclusive use.
        if (e == EBUSY) return refuse(-1, error, path + ": already held by another program");
        return refuse(-1, error, path + ": " + std::strerror(e));
    }
    struct stat info {};
    termios settings{};
    // The mode check turns away regular files, tcgetattr() character devices such as /dev/null.
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || tcgetattr(fd, &settings) != 0) {
        return refuse(fd, error, path + ": not a terminal device");
    }
    // The advisory lock stops only programs that lock too, such as another caller of this
    // function; TIOCEXCL then makes later unprivileged opens fail with EBUSY.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return refuse(fd, error, path + ": already held by another program");
        return refuse(fd, error, path + ": cannot lock it: " + std::strerror(errno));
    }
    if (ioctl(fd, TIOCEXCL) != 0) return refuse(fd, error, path + ": cannot take it: " + std::strerror(errno));

    cfmakeraw(&settings);
    // cfmakeraw() leaves stop bits, CRTSCTS, IXOFF and IXANY as the last user set them. CLOCAL
    // ignores the modem lines, so an adapter without carrier detect still works.
    settings.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speed_of(baud));
    cfsetospeed(&settings, speed_of(baud));
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        return refuse(fd, error, path + ": cannot set " + std::to_string(baud) + " baud 8N1: " + std::strerror(errno));
    }
    // Drops bytes that were queued before the new settings took effect.
    tcflush(fd, TCIOFLUSH);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return refuse(fd, error, path + ": " + std::strerror(errno));
    }
    return fd;
}

SerialLineKeeper::SerialLineKeeper(panelemu::PanelEmulator& panel, std::string path, unsigned baud, int fd,
                                   std::function<void(const std::string&)> report, std::chrono::milliseconds retry)
    : panel_(panel), path_(std::move(path)), baud_(baud), report_(std::move(report)), retry_(retry), fd_(fd)
{
    thread_ = std::thread([this] { run(); });
}

SerialLineKeeper::~SerialLineKeeper()
{
    {
        std::lock_guard<std::mutex> hold(mu_);
        stopping_ = true;
    }
    stop_.notify_all();
    // Can take up to about kWatch while a port is open, since stop_ wakes only the retry wait.
    thread_.join();
    panel_.detach_line();
    if (fd_ >= 0) close(fd_);
}

bool SerialLineKeeper::stopping()
{
    std::lock_guard<std::mutex> hold(mu_);
    return stopping_;
}

void SerialLineKeeper::run()
{
    // How often a wait for the panel's line change looks at stopping.
    constexpr std::chrono::milliseconds kWatch{100};
    std::string last_error;
    while (!stopping()) {
        if (fd_ >= 0) {
            if (panel_.wait_until([&] { return !panel_.line_attached(); }, kWatch)) {
                panel_.detach_line();
                close(fd_);
                fd_ = -1;
                report_("line lost on " + path_ + ": port closed, opening it again when it returns");
            }
            continue;
        }
        {
            std::unique_lock<std::mutex> hold(mu_);
            // True only when stopping; a timeout gives false and goes on to the next open.
            if (stop_.wait_for(hold, retry_, [&] { return stopping_; })) return;
        }
        std::string error;
        const int fd = serial_port_open(path_, baud_, &error);
        if (fd < 0) {
            if (error != last_error) report_("still waiting: " + error);
            last_error = error;
            continue;
        }
        last_error.clear();
        fd_ = fd;
        panel_.attach_line(fd);
        report_("line back on " + path_);
    }
}

}  // namespace vunit
