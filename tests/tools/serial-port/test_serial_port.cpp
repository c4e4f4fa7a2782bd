// Opening a real serial port for the field tools: a pseudo-terminal stands
// for the adapter. What is not a free terminal is refused with a message
// naming it.
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"
#include "tools/serial-port/serial_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

namespace {

struct Refusal {
    const char* what;
    std::string path;
    std::string message;
};

TEST(SerialPort, RefusesWhatIsNotAFreeTerminal)
{
    testsupport::TempDir dir;
    testsupport::Pty adapter;
    std::string error;
    const int holder = serialport::serial_port_open(adapter.slave_path(), 115200, &error);
    ASSERT_GE(holder, 0) << error;

    const Refusal cases[] = {
        {"missing path", dir.file("ttyUSB9"), "no such device"},
        {"regular file", dir.write("capture.bin", "\x5A\xA5"), "not a terminal device"},
        {"character device that is no terminal", "/dev/null", "not a terminal device"},
        {"port already held", adapter.slave_path(), "already held by another program"},
        {"rate the panel does not offer", adapter.slave_path(), "unsupported baud rate"},
    };
    for (const Refusal& c : cases) {
        error.clear();
        const unsigned baud = c.message == "unsupported baud rate" ? 14400 : 9600;
        EXPECT_EQ(serialport::serial_port_open(c.path, baud, &error), -1) << c.what;
        EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << c.what << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
    close(holder);
    // Closing releases it for the next program.
    const int again = serialport::serial_port_open(adapter.slave_path(), 115200, &error);
    EXPECT_GE(again, 0) << error;
    if (again >= 0) close(again);
}

TEST(SerialPort, OpensRawEightNOneAtTheRateGivenAndBlocking)
{
    testsupport::TempDir dir;
    testsupport::Pty adapter;
    // A stable name for the port, as /dev/serial/by-id/ gives one.
    const std::string by_id = dir.file("usb-FTDI_FT232R-if00-port0");
    ASSERT_EQ(symlink(adapter.slave_path().c_str(), by_id.c_str()), 0);
    const std::pair<unsigned, speed_t> rates[] = {{2400, B2400},   {4800, B4800},   {9600, B9600},    {19200, B19200},
                                                  {38400, B38400}, {57600, B57600}, {115200, B115200}};
    ASSERT_EQ(std::size(rates), std::size(serialport::kSerialBaudRates));
    for (const auto& [baud, speed] : rates) {
        std::string error;
        const int fd = serialport::serial_port_open(by_id, baud, &error);
        ASSERT_GE(fd, 0) << baud << ": " << error;
        termios t{};
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), speed) << baud;
        EXPECT_EQ(cfgetispeed(&t), speed) << baud;
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8)) << baud;
        EXPECT_TRUE(t.c_cflag & CLOCAL);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        close(fd);
    }
}

// A tap listens only: its descriptor cannot write, and the port is raw with
// echo off, so nothing it reads goes back out on the line.
TEST(SerialPort, ReadOnlyForATapRawWithoutEchoAndUnableToWrite)
{
    testsupport::Pty adapter;
    std::string error;
    const int fd = serialport::serial_port_open(adapter.slave_path(), 9600, &error, serialport::SerialAccess::ReadOnly);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(cfgetispeed(&t), speed_t(B9600));
    const char byte = 'x';
    EXPECT_EQ(write(fd, &byte, 1), -1);
    // Held like any other open: the page's panel cannot take it meanwhile.
    EXPECT_EQ(serialport::serial_port_open(adapter.slave_path(), 9600, &error), -1);
    EXPECT_NE(error.find("already held by another program"), std::string::npos) << error;
    close(fd);
}

// A user outside the port's group is told which group gives access. Run as
// root, the child becomes nobody, a stranger to the pseudo-terminal; run as
// its owner, the child takes the owner's rights away from it.
TEST(SerialPort, PermissionDeniedNamesTheGroupThatGivesAccess)
{
    testsupport::Pty adapter;
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_fds[0]);
        std::string error;
        const bool dropped = geteuid() == 0 ? setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0
                                            : chmod(adapter.slave_path().c_str(), 0060) == 0;
        if (!dropped) error = "cannot drop rights";
        else if (serialport::serial_port_open(adapter.slave_path(), 115200, &error) >= 0) error = "opened";
        (void)!write(pipe_fds[1], error.data(), error.size());
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string message;
    char buf[256];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<size_t>(n));
    close(pipe_fds[0]);
    waitpid(child, nullptr, 0);
    ASSERT_NE(message, "cannot drop rights");
    EXPECT_EQ(message.rfind(adapter.slave_path() + ": permission denied: the group ", 0), 0u) << message;
    EXPECT_NE(message.find("log in again"), std::string::npos) << message;
}

}  // namespace
