// The page's panel on a real serial port: a pseudo-terminal stands for the
// adapter, which is unplugged and plugged in again and found at its path.
#include "tools/panel-emulator/dgus_frames.h"
#include "tools/panel-emulator/panel_emulator.h"
#include "tests/support/port_holder.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"
#include "tools/serial-port/serial_port.h"
#include "tools/virtual-unit/serial_line_keeper.h"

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
    const int fd = serialport::serial_port_open(path, 115200, &error);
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
    auto other = std::make_unique<testsupport::PortHolder>(again.slave_path(), testsupport::PortHolder::Hold::Locked);
    ASSERT_EQ(symlink(again.slave_path().c_str(), path.c_str()), 0);
    EXPECT_TRUE(reports.has(path + ": already held by another program (" + std::to_string(other->pid()) + " sleep)"));
    other.reset();
    ASSERT_TRUE(reports.has("line back on " + path));
    EXPECT_TRUE(panel.line_attached());
    again.write(read_page);
    EXPECT_EQ(answers(again, 9), page70) << "the panel's memory survives the gap";
}

}  // namespace
