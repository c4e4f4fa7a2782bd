// Opening a real serial port for the panel: a pseudo-terminal stands for the
// adapter. What is not a free terminal is refused with a message naming it;
// an adapter unplugged and plugged in again is found again at its path.
#include "tools/panel-emulator/dgus_frames.h"
#include "tools/panel-emulator/panel_emulator.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"
#include "tools/virtual-unit/serial_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
    const int holder = vunit::serial_port_open(adapter.slave_path(), 115200, &error);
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
        EXPECT_EQ(vunit::serial_port_open(c.path, baud, &error), -1) << c.what;
        EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << c.what << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
    close(holder);
    // Closing releases it for the next program.
    const int again = vunit::serial_port_open(adapter.slave_path(), 115200, &error);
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
    ASSERT_EQ(std::size(rates), std::size(vunit::kSerialBaudRates));
    for (const auto& [baud, speed] : rates) {
        std::string error;
        const int fd = vunit::serial_port_open(by_id, baud, &error);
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

// The keeper's messages, as the program prints them.
class Reports {
public:
    std::function<void(const std::string&)> sink()
    {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> hold(mu_);
            lines_.push_back(line);
        };
    }
    bool has(const std::string& part)
    {
        return testsupport::eventually(
            [&] {
                std::lock_guard<std::mutex> hold(mu_);
                for (const auto& l : lines_) {
                    if (l.find(part) != std::string::npos) return true;
                }
                return false;
            },
            std::chrono::seconds(5));
    }

private:
    std::mutex mu_;
    std::vector<std::string> lines_;
};

// What the unit's side of the line receives, all chunks joined.
std::string answers(const testsupport::Pty& unit, size_t bytes)
{
    return panelemu::to_hex(unit.read(std::chrono::milliseconds(3000), bytes));
}

TEST(SerialLineKeeper, ServesCutAndJoinedFramesAndFindsTheAdapterAgainAtItsPath)
{
    using panelemu::Bytes;
    const Bytes jump70 = {0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x46};
    const Bytes read_page = {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01};
    const std::string ack = "5A A5 03 82 4F 4B";
    const std::string page70 = "5A A5 06 83 00 14 01 00 46";

    testsupport::TempDir dir;
    const std::string path = dir.file("usb-adapter");
    auto adapter = std::make_unique<testsupport::Pty>();
    ASSERT_EQ(symlink(adapter->slave_path().c_str(), path.c_str()), 0);
    std::string error;
    const int fd = vunit::serial_port_open(path, 115200, &error);
    ASSERT_GE(fd, 0) << error;
    panelemu::Options options;
    options.let_go_on_hangup = true;
    panelemu::PanelEmulator panel(fd, options);
    Reports reports;
    vunit::SerialLineKeeper keeper(panel, path, 115200, fd, reports.sink(), std::chrono::milliseconds(20));

    // A UART hands over bytes in any chunking: a frame cut across two
    // writes, then two frames in one.
    adapter->write(Bytes(jump70.begin(), jump70.begin() + 4));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    adapter->write(Bytes(jump70.begin() + 4, jump70.end()));
    Bytes joined = read_page;
    joined.insert(joined.end(), jump70.begin(), jump70.end());
    adapter->write(joined);
    EXPECT_EQ(answers(*adapter, 6 + 9 + 6), ack + " " + page70 + " " + ack);

    // Unplugged: the port is let go and closed, the path disappears.
    adapter.reset();
    ASSERT_TRUE(reports.has("line lost on " + path));
    EXPECT_FALSE(panel.line_attached());
    unlink(path.c_str());
    ASSERT_TRUE(reports.has("no such device"));

    // Plugged in again, as another terminal behind the same name, which some
    // other program holds for a moment.
    testsupport::Pty again;
    std::string held_error;
    const int other = vunit::serial_port_open(again.slave_path(), 115200, &held_error);
    ASSERT_GE(other, 0) << held_error;
    ASSERT_EQ(symlink(again.slave_path().c_str(), path.c_str()), 0);
    EXPECT_TRUE(reports.has("already held by another program"));
    close(other);
    ASSERT_TRUE(reports.has("line back on " + path));
    EXPECT_TRUE(panel.line_attached());
    again.write(read_page);
    EXPECT_EQ(answers(again, 9), page70) << "the panel's memory survives the gap";
}

}  // namespace
