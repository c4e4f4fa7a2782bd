// Opening a real serial port for the field tools: a pseudo-terminal stands
// for the adapter. What is not a free terminal is refused with a message
// naming it.
#include "tests/support/port_holder.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"
#include "tools/serial-port/serial_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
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

// Two programs reading one port each get part of its bytes: the one holding
// it is named in the refusal, one that merely has it open in a warning.
TEST(SerialPort, NamesTheProgramHoldingThePortAndWarnsOfOneThatHasItOpen)
{
    using testsupport::PortHolder;
    testsupport::Pty adapter;
    const std::string& path = adapter.slave_path();
    std::string error;
    std::string warning = "stale";
    {
        const PortHolder locker(path, PortHolder::Hold::Locked);
        EXPECT_EQ(serialport::serial_port_open(path, 115200, &error, serialport::SerialAccess::ReadWrite, &warning), -1);
        EXPECT_EQ(error, path + ": already held by another program (" + std::to_string(locker.pid()) + " sleep)");
        EXPECT_EQ(warning, "");
    }
    {
        const PortHolder reader(path, PortHolder::Hold::OpenOnly);
        const int fd = serialport::serial_port_open(path, 115200, &error, serialport::SerialAccess::ReadOnly, &warning);
        EXPECT_GE(fd, 0) << error;
        EXPECT_EQ(warning, path + ": also open in " + std::to_string(reader.pid()) +
                               " sleep: two programs reading one port split its bytes");
        if (fd >= 0) close(fd);
    }
    // The pair's other end is another device: a program serving the panel on
    // it (here a child keeping only the master side) shares nothing.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t far_end = fork();
    ASSERT_GE(far_end, 0);
    if (far_end == 0) {
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != adapter.master_fd() && fd != ready[1]) close(fd);
        close(ready[1]);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 0) << "the far end's child closes the rest first";
    close(ready[0]);
    const int fd = serialport::serial_port_open(path, 115200, &error, serialport::SerialAccess::ReadWrite, &warning);
    EXPECT_GE(fd, 0) << error;
    EXPECT_EQ(warning, "") << "this process's own ends and the far end are no other reader";
    if (fd >= 0) close(fd);
    kill(far_end, SIGKILL);
    waitpid(far_end, nullptr, 0);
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
