/*
 * Runs a Kestrim7 controller against pseudo-terminals that play the panel's serial port, and
 * checks it from outside through its log, its return codes, the queue of frames for the display
 * thread and the mailbox that a waiting read polls. A typical test sets the port and baud keys,
 * starts the controller, pushes bytes in from the panel side and compares whole frames. The keys
 * have to be in place before the start, because a running controller is expected to keep the port
 * and rate it was started with. The frame constants come in request and reply pairs, since routing
 * depends on the request written last. The reopen tests take the device behind the path away, or
 * lock it, while the controller keeps retrying, and the last tests queue frames without any panel
 * traffic.
 */
#include "kestrim7/Kestrim7.h"

#include "tests/kestrim7/controller_rig.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <boost/make_shared.hpp>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <thread>

namespace {

using testsupport::bytes_of;
using testsupport::ControllerRig;
using testsupport::joined;
using testsupport::Pty;
using testsupport::set_config;

speed_t line_speed(const std::string& tty)
{
    // Line settings belong to the terminal, not to one descriptor, so this second open sees the
    // speed the controller set. O_NOCTTY keeps the pseudo-terminal from becoming the test's
    // controlling terminal.
    const int fd = open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Zeroed first, so that a terminal that cannot be opened or queried reads as speed 0, which is
    // B0.
    termios t{};
    tcgetattr(fd, &t);
    close(fd);
    return cfgetospeed(&t);
}

std::vector<uint8_t> counting(size_t n, uint8_t first = 0x10)
{
    std::vector<uint8_t> v(n);
    // The values differ from byte to byte, so a lost or shifted byte shows up in a comparison.
    // They wrap after 0xFF: starting at 0x10, the byte at index 240 is 0x00 again.
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(Kestrim7Construction, LogsAndListsTheHostsDevices)
{
    auto meter = boost::make_shared<device>();
    meter->device_name = "Meter A";
    meter->data_id = 41;
    ControllerRig rig({meter});
    // Counting to exactly one, rather than searching, also catches a line logged twice.
    EXPECT_EQ(rig.out.count("[I/2025] Kestrim7.so init success ..."), 1);
    EXPECT_EQ(rig.out.count("device_name:Meter A data_id:41\n"), 1);
}

TEST(Kestrim7Construction, HostOperationsAnswerAsAgreed)
{
    ControllerRig rig;
    uint8_t data[2] = {1, 2};
    EXPECT_TRUE(rig.controller->SendDeviceData(7, 1, 2, data, 2));
    // The id is above the 32-bit range, so the log line below matches only if the full 64-bit
    // value gets through.
    EXPECT_EQ(rig.controller->DeviceIoControl(12345678901LL, 3, "go"), 0);
    EXPECT_EQ(rig.out.count("[D/2025] Kestrim7::DeviceIoControl,data_id:12345678901 action:3 str:go"), 1);
}

TEST(Kestrim7Start, EmptyKeysGiveTheDefaultPortAt115200)
{
    set_config(kestrim7_port, "");
    set_config(kestrim7_baud, "");
    // The port key is empty, yet the log must name the rig's own pseudo-terminal: the second
    // argument makes that the default port. Without it, as in the next test, the default is
    // /dev/quorixSP001.
    ControllerRig rig({}, true);
    rig.start();
    const std::string log = rig.out.text();
    EXPECT_NE(log.find("[I/2025] Start --- Kestrim7 Device"), std::string::npos);
    EXPECT_NE(log.find("[E/2025] display_port is empty"), std::string::npos);
    EXPECT_NE(log.find("[I/2025] Start --- >display_port:" + rig.pty.slave_path()), std::string::npos);
    EXPECT_NE(log.find("[E/2025] display_baud is empty"), std::string::npos);
    EXPECT_NE(log.find("[I/2025] Start --- >display_baud str:115200 val:115200"), std::string::npos);
    EXPECT_EQ(log.find("in SPDev open dc failed"), std::string::npos);
    EXPECT_EQ(line_speed(rig.pty.slave_path()), static_cast<speed_t>(B115200));
}

TEST(Kestrim7Start, BuiltInDefaultIsTheUnitsPanelPort)
{
    // Only meaningful where that device does not exist: never open a real UART.
    struct stat st {};
    if (stat("/dev/quorixSP001", &st) == 0) GTEST_SKIP() << "/dev/quorixSP001 exists here";
    set_config(kestrim7_port, "");
    set_config(kestrim7_baud, "");
    ControllerRig rig;
    rig.start();
    const std::string log = rig.out.text();
    EXPECT_NE(log.find("[I/2025] Start --- >display_port:/dev/quorixSP001"), std::string::npos);
    EXPECT_NE(log.find("[I/2025] Start --- >display_baud str:115200 val:115200"), std::string::npos);
    // A missing device is reported and start still finishes; writes then fail.
    EXPECT_NE(log.find("in SPDev open dc failed "), std::string::npos);
    const uint8_t frame[] = {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01};
    // Uart_Send() returns the number of bytes written, so 0 is the answer when no port is open.
    EXPECT_EQ(rig.controller->Uart_Send(frame, sizeof frame), 0);
}

// One configured baud text and its outcome. The logged text doubles as the number expected from
// Uart_Baud(), and speed is compared only for accepted rows, so a refused row leaves it 0.
struct BaudCase {
    const char* text;
    const char* logged;  // the val:%d part
    bool accepted;       // false: the port refuses the rate
    speed_t speed;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BaudCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const BaudCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class Kestrim7Baud : public ::testing::TestWithParam<BaudCase> {};

TEST_P(Kestrim7Baud, ConfiguredTextSetsTheLine)
{
    const BaudCase& c = GetParam();
    ControllerRig rig;
    rig.start_on_pty(c.text);
    const std::string log = rig.out.text();
    EXPECT_EQ(log.find("display_port is empty"), std::string::npos);
    EXPECT_NE(log.find("[I/2025] Start --- >display_port:" + rig.pty.slave_path()), std::string::npos);
    EXPECT_NE(log.find(std::string("Start --- >display_baud str:") + c.text + " val:" + c.logged), std::string::npos);
    // The link layer times its waits at the rate asked for, opened or not.
    EXPECT_EQ(rig.controller->Uart_Baud(), std::atoi(c.logged));
    if (c.accepted) {
        EXPECT_EQ(log.find("in SPDev open dc failed"), std::string::npos);
        EXPECT_EQ(line_speed(rig.pty.slave_path()), c.speed);
    } else {
        EXPECT_EQ(rig.out.count("in SPDev open dc failed "), 1);
        // A port that refused its rate is closed: nothing goes out at a wrong speed.
        const uint8_t frame[] = {0x5A, 0xA5};
        EXPECT_EQ(rig.controller->Uart_Send(frame, sizeof frame), 0);
    }
}

// Leading digits decide the rate: "19200 baud" gives 19200, and "fast" has none and gives 0, which
// is accepted as B0. 12345 parses but has no termios constant, so it is the refused row.
const BaudCase kBauds[] = {
    {"9600", "9600", true, B9600},
    {"19200 baud", "19200", true, B19200},
    {"12345", "12345", false, 0},
    {"fast", "0", true, B0},
};

INSTANTIATE_TEST_SUITE_P(Texts, Kestrim7Baud, ::testing::ValuesIn(kBauds));

// One read from the panel and where its frames must end up.
struct ChunkCase {
    // Also used as the GoogleTest parameter name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<uint8_t> request;  // written before the read; empty: nothing written
    std::vector<uint8_t> chunk;
    std::vector<std::vector<uint8_t>> mailbox;  // the frames a pending read is offered
    std::vector<std::vector<uint8_t>> queued;   // the frames the display thread gets
};

void PrintTo(const ChunkCase& c, std::ostream* os)
{
    *os << c.name;
}

// A register read reply of `size` bytes for 0x5000 (any size from 7 to 258).
std::vector<uint8_t> read_frame(size_t size)
{
    // The third byte counts what follows it, hence size - 3, and the last header byte counts the
    // data, hence size - 7. For 64 bytes these are 61 and 57, the latter being the 0x39 that
    // kReadOf5000 asks for. At 258 the length byte is 255, the most it can hold; at 7 there is no
    // data.
    std::vector<uint8_t> frame =
        bytes_of({0x5A, 0xA5, static_cast<int>(size - 3), 0x81, 0x50, 0x00, static_cast<int>(size - 7)});
    const std::vector<uint8_t> data = counting(size - frame.size());
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
}

const std::vector<uint8_t> kAck = bytes_of({0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B});
// Has the same 0x83 command as kPageReply. Only the address, 0x96FF against 0x0014, tells this
// report from the answer to a page read.
const std::vector<uint8_t> kTouch = bytes_of({0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12});
const std::vector<uint8_t> kPageReply = bytes_of({0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x46});
// The count 0x02 is in words, so four data bytes follow. One of them is 0x5A, the byte that also
// opens a frame, so the end of the frame has to come from the length byte and not from the next
// 0x5A.
const std::vector<uint8_t> kTwoWordReply = bytes_of({0x5A, 0xA5, 0x08, 0x83, 0x00, 0x84, 0x02, 0x5A, 0x01, 0x00, 0x14});

// Asks for one word at 0x0014. kPageReply repeats the command, address and count before its data,
// and the command and address are what a reply is matched on.
const std::vector<uint8_t> kPageRead = bytes_of({0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01});
// The register read that read_frame() answers.
const std::vector<uint8_t> kReadOf5000 = bytes_of({0x5A, 0xA5, 0x04, 0x81, 0x50, 0x00, 0x39});
const std::vector<uint8_t> kTwoWordRead = bytes_of({0x5A, 0xA5, 0x04, 0x83, 0x00, 0x84, 0x02});
// A write to the same address 0x0084 that kTwoWordRead reads. Its length byte 0x07 plus the three
// bytes up to and including it make a 10-byte frame.
const std::vector<uint8_t> kPageJump = bytes_of({0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x14});

// The size rows sit on two limits: up to 64 bytes a matching reply reaches the mailbox, and up to
// 255 bytes a frame can be queued, so 65 is queued only and 256 goes nowhere. The two destinations
// are independent: the replies for 0x5000 and 0x0084 go to both, a 0x83 reply for 0x0014 is never
// queued even when nobody asked for it, and 0x82 acknowledgements reach neither.
const ChunkCase kChunks[] = {
    {"TouchReportDuringARead", kPageRead, kTouch, {}, {kTouch}},
    {"ReadFrameOf64Bytes", kReadOf5000, read_frame(64), {read_frame(64)}, {read_frame(64)}},
    {"ReadFrameOf65Bytes", kReadOf5000, read_frame(65), {}, {read_frame(65)}},
    {"FrameOf255Bytes", kReadOf5000, read_frame(255), {}, {read_frame(255)}},
    // The dispatcher's 8-bit length could not name these.
    {"FrameOf256Bytes", kReadOf5000, read_frame(256), {}, {}},
    {"LongestFrame", kReadOf5000, read_frame(258), {}, {}},
    {"WriteAck", kPageJump, kAck, {}, {}},
    {"PageReadReply", kPageRead, kPageReply, {kPageReply}, {}},
    // Only the request written last is answered: a write expects nothing,
    // a read only frames with its own command and address.
    {"PageReplyAfterAWrite", kPageJump, kPageReply, {}, {}},
    {"PageReplyBeforeAnyRequest", {}, kPageReply, {}, {}},
    {"PageReplyDuringAnotherRead", kReadOf5000, kPageReply, {}, {}},
    {"RegisterReplyForTheVariableReadsAddress", kPageRead,
     bytes_of({0x5A, 0xA5, 0x05, 0x81, 0x00, 0x14, 0x01, 0x46}), {}, {bytes_of({0x5A, 0xA5, 0x05, 0x81, 0x00, 0x14, 0x01, 0x46})}},
    // Several whole frames in one read are routed one by one.
    {"AckThenFiveWordReply", kTwoWordRead, joined({kAck, kTwoWordReply}), {kTwoWordReply}, {kTwoWordReply}},
    {"ReplyThenTouch", kPageRead, joined({kPageReply, kTouch}), {kPageReply}, {kTouch}},
    {"AcksThenTouch", kPageRead, joined({kAck, kAck, kTouch}), {}, {kTouch}},
    {"NoiseThenTouch", kPageRead, joined({bytes_of({0x4F, 0x4B, 0x00}), kTouch}), {}, {kTouch}},
    {"NoFrameAtAll", kPageRead, counting(40), {}, {}},
};

class Kestrim7Receive : public ::testing::TestWithParam<ChunkCase> {};

// What the mailbox holds, oldest first, taken through Uart_Receive.
std::vector<std::vector<uint8_t>> take_mailbox(Kestrim7& controller)
{
    // Uart_Receive() returns 0 for as long as it has a frame to hand out, so this loop empties the
    // mailbox. A second call sees only what arrived in between.
    std::vector<std::vector<uint8_t>> frames;
    // Sized for the longest frame the mailbox is expected to take, 64 bytes, as the
    // ReadFrameOf64Bytes and ReadFrameOf65Bytes rows check.
    uint8_t taken[64] = {};
    uint16_t size = 0;
    while (controller.Uart_Receive(taken, &size) == 0) frames.emplace_back(taken, taken + size);
    return frames;
}

TEST_P(Kestrim7Receive, RoutesEveryFrameOfTheRead)
{
    const ChunkCase& c = GetParam();
    ControllerRig rig;
    rig.start_on_pty();
    // The request goes out before the panel's bytes because the mailbox takes only answers to the
    // last request. An empty one leaves the controller as it is right after the start, with
    // nothing asked.
    if (!c.request.empty()) {
        ASSERT_EQ(rig.controller->Uart_Send(c.request.data(), static_cast<uint16_t>(c.request.size())),
                  static_cast<int>(c.request.size()));
    }

    ASSERT_TRUE(rig.panel_sends(c.chunk));
    EXPECT_EQ(rig.queued_frames(), c.queued);
    EXPECT_EQ(take_mailbox(*rig.controller), c.mailbox);
}

INSTANTIATE_TEST_SUITE_P(Chunks, Kestrim7Receive, ::testing::ValuesIn(kChunks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Kestrim7Receive, SkippedBytesAreLoggedAsAWarning)
{
    ControllerRig rig;
    rig.start_on_pty();
    ASSERT_TRUE(rig.panel_sends(joined({bytes_of({0x4F, 0x4B, 0x00}), kTouch})));
    // The three stray bytes are expected in a single warning with their total, not in one warning
    // each.
    EXPECT_EQ(rig.out.count("[W/2025] panel UART " + rig.pty.slave_path() + ": 3 bytes outside frames skipped"), 1);
}

TEST(Kestrim7Receive, FrameTooLongToDispatchIsDroppedWithAWarningAndTheNextServed)
{
    ControllerRig rig;
    rig.start_on_pty();
    // At 257 bytes the length byte is still valid (254), so the frame is well formed and only too
    // long to queue. The touch in the same read shows that parsing resumes right behind the
    // dropped frame.
    ASSERT_TRUE(rig.panel_sends(joined({read_frame(257), kTouch})));
    EXPECT_EQ(rig.queued_frames(), std::vector<std::vector<uint8_t>>{kTouch});
    EXPECT_EQ(rig.out.count("[W/2025] panel UART " + rig.pty.slave_path() +
                            ": frame of 257 bytes for 0x5000 dropped, over 255"),
              1);
}

TEST(Kestrim7Receive, FrameCutAcrossReadsIsQueuedOnceAndAStaleHalfIsDropped)
{
    ControllerRig rig;
    rig.start_on_pty();
    // Well within the bound at 115200 baud (68 ms): one frame.
    rig.pty.write(std::vector<uint8_t>(kTouch.begin(), kTouch.begin() + 4));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(rig.panel_sends(std::vector<uint8_t>(kTouch.begin() + 4, kTouch.end())));
    EXPECT_EQ(rig.queued_frames(), std::vector<std::vector<uint8_t>>{kTouch});

    // A half that gets nothing more for longer is given up; the next touch is whole.
    rig.forget_queued();
    // Five bytes of a nine-byte frame. If they were kept, the first four bytes of the next touch
    // would complete them into a false frame, 5A A5 06 83 96 5A A5 06 83, and the real touch would
    // be lost.
    rig.pty.write(std::vector<uint8_t>(kTouch.begin(), kTouch.begin() + 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(rig.panel_sends(kTouch));
    EXPECT_EQ(rig.queued_frames(), std::vector<std::vector<uint8_t>>{kTouch});
}

// A backlog of touches in the driver while a technician taps: nine reports
// joined in front of the read's reply in one read.
TEST(Kestrim7Receive, NineTouchReportsInFrontOfTheReplyLeaveTheReplyInTheMailbox)
{
    ControllerRig rig;
    rig.start_on_pty();
    ASSERT_EQ(rig.controller->Uart_Send(kPageRead.data(), static_cast<uint16_t>(kPageRead.size())), 7);
    std::vector<std::vector<uint8_t>> reports;
    // The last byte runs from 0 to 8, so the comparison with the queue checks the order of the
    // reports as well as their number.
    for (int n = 0; n < 9; ++n) reports.push_back(bytes_of({0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, n}));
    std::vector<std::vector<uint8_t>> line = reports;
    line.push_back(kPageReply);
    // Ten frames of nine bytes make a 90-byte read, more than the 64 bytes the mailbox takes for
    // one frame. The limit applies to each frame, not to the read.
    ASSERT_TRUE(rig.panel_sends(joined(line)));
    EXPECT_EQ(rig.controller->read_rx_flag(), 1);
    EXPECT_EQ(take_mailbox(*rig.controller), std::vector<std::vector<uint8_t>>{kPageReply});
    EXPECT_EQ(rig.queued_frames(), reports) << "every report is still dispatched";

    ASSERT_TRUE(rig.panel_sends(kPageReply));
    // Clearing the flag must also discard the waiting reply: take_mailbox() finds nothing
    // afterwards, so an old answer cannot be taken for that of a later request.
    EXPECT_EQ(rig.controller->write_rx_flag(0), 0);
    EXPECT_EQ(rig.controller->read_rx_flag(), 0);
    EXPECT_TRUE(take_mailbox(*rig.controller).empty());
}

TEST(Kestrim7Reopen, EndOfFileClosesThePortAndOpensTheSamePathAgain)
{
    ControllerRig rig;
    rig.start_on_pty();

    // With the line in canonical mode the panel side's EOF character makes
    // the controller's read end with "End of file", as a hung-up terminal's
    // read does. Opening the port again makes the line raw again.
    const int line = open(rig.pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios canonical{};
    tcgetattr(line, &canonical);
    canonical.c_lflag |= ICANON;
    canonical.c_cc[VEOF] = 0x04;
    // TCSANOW applies the change at once, so canonical mode is on before the 0x04 is written. In
    // raw mode that byte would arrive as ordinary data.
    tcsetattr(line, TCSANOW, &canonical);
    close(line);

    const std::string lost =
        "[E/2025] panel UART " + rig.pty.slave_path() + " lost: End of file; opening it again every second";
    const std::string back = "[I/2025] panel UART " + rig.pty.slave_path() + " open again";
    // With no other input pending, the EOF character ends the read with zero bytes instead of
    // being delivered.
    rig.pty.write({0x04});
    ASSERT_TRUE(rig.out.wait_for(lost));
    ASSERT_TRUE(rig.out.wait_for(back));
    ASSERT_TRUE(rig.panel_sends(kTouch));
    EXPECT_EQ(rig.queued_frames(), std::vector<std::vector<uint8_t>>{kTouch});
    EXPECT_EQ(rig.out.count(lost), 1);
    EXPECT_EQ(rig.out.count(back), 1);
    EXPECT_EQ(rig.out.count("read failed"), 0);
}

// The panel's port as a link the test points at one pseudo-terminal after
// another: the same path, a new device behind it, as when a USB adapter is
// plugged in again.
class PortLink {
    // Declared before path, whose initializer calls dir_.file(): members are initialized in the
    // order of their declaration.
    testsupport::TempDir dir_;

public:
    const std::string path = dir_.file("ttyPANEL");

    // symlink() fails if the path exists, so remove() has to come before pointing the link at
    // another device. A failed ASSERT leaves only this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void point_at(const Pty& far) { ASSERT_EQ(symlink(far.slave_path().c_str(), path.c_str()), 0); }
    // Removed before its device goes, so it never names a pseudo-terminal
    // that another program gets next.
    void remove() { ASSERT_EQ(unlink(path.c_str()), 0); }
};

// Builds the complete line, reason included, so that counting it shows both why the port was lost
// and that the loss was reported once.
std::string lost_line(const std::string& port, const std::string& why)
{
    return "[E/2025] panel UART " + port + " lost: " + why + "; opening it again every second";
}

TEST(Kestrim7Reopen, FarEndClosedThenBackOnTheSamePathAtTheRateStartOpened)
{
    ControllerRig rig;
    PortLink link;
    auto far = std::make_unique<Pty>();
    ASSERT_NO_FATAL_FAILURE(link.point_at(*far));
    set_config(kestrim7_port, link.path);
    set_config(kestrim7_baud, "9600");
    rig.start();
    const auto page_read = bytes_of({0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01});
    ASSERT_EQ(rig.controller->Uart_Send(page_read.data(), static_cast<uint16_t>(page_read.size())), 7);
    ASSERT_TRUE(rig.panel_sends(*far, kPageReply));
    // Puts a reply in the mailbox before the loss. Without it, the check for a cleared flag after
    // the reopening would prove nothing.
    ASSERT_EQ(rig.controller->read_rx_flag(), 1);
    // What the display settings page changes is for the next start only.
    display_port = rig.pty.slave_path();
    display_baud = "115200";

    const std::string lost = lost_line(link.path, "End of file");
    const std::string back = "[I/2025] panel UART " + link.path + " open again";
    // The link goes first, so the retries that follow the hang-up find no path at all until
    // point_at() makes a new one.
    ASSERT_NO_FATAL_FAILURE(link.remove());
    far->hang_up();
    ASSERT_TRUE(rig.out.wait_for(lost));
    const auto frame = bytes_of({0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x14});
    EXPECT_EQ(rig.controller->Uart_Send(frame.data(), static_cast<uint16_t>(frame.size())), 0);
    // Tried again every second while the path is missing, quietly.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // The 2.5 seconds leave room for about two retries, so a message for each failed attempt would
    // push this count above one.
    EXPECT_EQ(rig.out.count(lost), 1);
    EXPECT_EQ(rig.out.count(back), 0);

    far = std::make_unique<Pty>();
    ASSERT_NO_FATAL_FAILURE(link.point_at(*far));
    ASSERT_TRUE(rig.out.wait_for(back));
    // 9600 is the rate from the start. Had the reopening read display_baud again, the line would
    // be at 115200.
    EXPECT_EQ(line_speed(far->slave_path()), B9600);
    EXPECT_EQ(rig.controller->read_rx_flag(), 0) << "a reply from before the loss answers nothing now";
    ASSERT_TRUE(rig.panel_sends(*far, kTouch));
    EXPECT_EQ(rig.queued_frames(), std::vector<std::vector<uint8_t>>{kTouch});
    EXPECT_EQ(rig.controller->Uart_Send(frame.data(), static_cast<uint16_t>(frame.size())), 10);
    EXPECT_EQ(far->read(std::chrono::seconds(2), frame.size()), frame);
    // display_port names this pseudo-terminal by now, so any byte here would mean that the
    // controller had moved to the new setting.
    EXPECT_TRUE(rig.pty.read(std::chrono::milliseconds(100)).empty());
    EXPECT_EQ(rig.out.count(lost), 1);
    EXPECT_EQ(rig.out.count(back), 1);
}

TEST(Kestrim7Reopen, PortMissingAtStartIsOpenedOnceItAppears)
{
    ControllerRig rig;
    PortLink link;
    set_config(kestrim7_port, link.path);
    set_config(kestrim7_baud, "115200");
    rig.start();
    EXPECT_EQ(rig.out.count("in SPDev open dc failed "), 1);
    // The reason is the system's text for a missing path, where the tests with a hung-up or ended
    // terminal expect "End of file".
    const std::string lost = lost_line(link.path, "No such file or directory");
    EXPECT_EQ(rig.out.count(lost), 1);
    const uint8_t frame[] = {0x5A, 0xA5};
    EXPECT_EQ(rig.controller->Uart_Send(frame, sizeof frame), 0);

    // Longer than the one-second retry interval, so an attempt fails before the link appears. The
    // counts at the end show that it failed without another message.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Pty far;
    ASSERT_NO_FATAL_FAILURE(link.point_at(far));
    ASSERT_TRUE(rig.out.wait_for("[I/2025] panel UART " + link.path + " open again"));
    ASSERT_TRUE(rig.panel_sends(far, kTouch));
    EXPECT_EQ(rig.queued_frames(), std::vector<std::vector<uint8_t>>{kTouch});
    EXPECT_EQ(rig.out.count(lost), 1);
    EXPECT_EQ(rig.out.count("in SPDev open dc failed "), 1);
}

// A second controller must never take a panel over from the one drawing on
// it: a port another program holds is waited for like a missing one.
TEST(Kestrim7Reopen, PortAnotherProgramHoldsIsWaitedForAndTakenOnceFree)
{
    ControllerRig rig;
    testsupport::TempDir dir;
    const std::string port = rig.pty.slave_path();
    // flock() locks belong to an open description: one of this process's
    // own keeps the controller out as another program's would.
    const int other = open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // LOCK_NB makes flock() fail at once instead of blocking the test if the lock is already
    // taken.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    rig.start_on_pty();
    const std::string held = "[E/2025] panel UART " + port + " is held by another program; trying again every second";
    const std::string back = "[I/2025] panel UART " + port + " open again";
    EXPECT_EQ(rig.out.count(held), 1);
    const uint8_t frame[] = {0x5A, 0xA5};
    EXPECT_EQ(rig.controller->Uart_Send(frame, sizeof frame), 0);
    // This wait does two jobs: it shows that the two bytes never reached the line, and it gives
    // the controller time for retries that must not repeat the message.
    EXPECT_TRUE(rig.pty.read(std::chrono::milliseconds(2500)).empty()) << "written to a port it does not hold";
    EXPECT_EQ(rig.out.count(held), 1);
    EXPECT_EQ(rig.out.count(back), 0);
    // A held port has its own message and must not be reported as a lost one too.
    EXPECT_EQ(rig.out.count(" lost: "), 0);

    // This is the only descriptor of that open description, so closing it releases the lock.
    close(other);
    // With a try every second, one falls within 1.5 seconds of the release.
    ASSERT_TRUE(rig.out.wait_for(back, std::chrono::milliseconds(1500)));
    ASSERT_TRUE(rig.panel_sends(kTouch));
    EXPECT_EQ(rig.queued_frames(), std::vector<std::vector<uint8_t>>{kTouch});
    // Held now: the next program is kept out, and a command the unit runs
    // does not inherit the port (nor, with it, the lock).
    const int next = open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_NE(flock(next, LOCK_EX | LOCK_NB), 0);
    // EWOULDBLOCK shows that flock() failed because the lock is held, not because of a bad
    // descriptor, for example.
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(next);
    // The shell prints the target of each descriptor it has open, so an inherited port would show
    // up under its path.
    testsupport::Process command({"bash", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done"},
                                 dir.file("fds.log"));
    ASSERT_NE(command.wait(std::chrono::seconds(10)), -1);
    // The newline makes the match cover the end of the path: without it, /dev/pts/1 would also be
    // found in /dev/pts/12.
    EXPECT_EQ(dir.read("fds.log").find(port + "\n"), std::string::npos) << dir.read("fds.log");
    EXPECT_EQ(rig.out.count(held), 1);
}

TEST(Kestrim7Receive, ClosingThePortEndsTheReadChainQuietly)
{
    ControllerRig rig;
    rig.start_on_pty();
    rig.close_port();
    rig.pty.write(kTouch);
    // Longer than the one-second retry interval, so a controller that reopened the port after a
    // deliberate close would have time to pick up the touch.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(rig.out.count("read failed"), 0);
    EXPECT_TRUE(rig.queued_frames().empty());
}

TEST(Kestrim7Send, WritesTheWholeFrameToThePanel)
{
    ControllerRig rig;
    rig.start_on_pty();
    const auto frame = bytes_of({0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x14});
    // Ten bytes are the three up to the length byte plus the seven it counts. The read below then
    // checks the bytes themselves, which the return value cannot show.
    EXPECT_EQ(rig.controller->Uart_Send(frame.data(), static_cast<uint16_t>(frame.size())), 10);
    EXPECT_EQ(rig.pty.read(std::chrono::seconds(2), frame.size()), frame);
}

// One record to be queued as a frame. The length is in bytes and should be even, because the frame
// states it in words.
struct InjectCase {
    const char* name;
    uint16_t addr_iface;
    uint16_t addr_reg;
    uint16_t len;
};

// The header takes nine bytes, so 246 bytes of payload make a 255-byte frame, the longest that can
// be queued.
const InjectCase kInjects[] = {
    {"TickStatus", 0x2000, 0x0000, 116},
    {"ProcessResult", 0x2001, 0x0001, 140},
    {"LargestPayload", 0x1234, 0xABCD, 246},
};

class Kestrim7Inject : public ::testing::TestWithParam<InjectCase> {};

TEST_P(Kestrim7Inject, QueuesAFrameShapedLikeAReadReply)
{
    const InjectCase& c = GetParam();
    // The controller is not started here: queuing a frame this way needs no open port.
    ControllerRig rig;
    const std::vector<uint8_t> payload = counting(c.len, 0x01);
    ASSERT_EQ(rig.controller->dgus_interface_send(c.addr_iface, c.addr_reg, payload.data(), c.len,
                                                  FrameSource::Process),
              0);

    // The length byte covers the command, address, count and register as well as the payload,
    // hence len + 6. The count covers the payload alone, without the register word in front of it.
    // For 116 bytes these are 122 and 58.
    std::vector<uint8_t> expected = {0x5A,
                                     0xA5,
                                     static_cast<uint8_t>(c.len + 6),
                                     0x83,
                                     static_cast<uint8_t>(c.addr_iface >> 8),
                                     static_cast<uint8_t>(c.addr_iface),
                                     static_cast<uint8_t>(c.len / 2),
                                     static_cast<uint8_t>(c.addr_reg >> 8),
                                     static_cast<uint8_t>(c.addr_reg)};
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(rig.queued_frames(), std::vector<std::vector<uint8_t>>{expected});
}

INSTANTIATE_TEST_SUITE_P(Records, Kestrim7Inject, ::testing::ValuesIn(kInjects),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Kestrim7Inject, TickFrameStartsWithItsHeader)
{
    ControllerRig rig;
    const std::vector<uint8_t> record(116, 0);
    rig.controller->dgus_interface_send(0x2000, 0, record.data(), 116, FrameSource::Tick);
    const auto frames = rig.queued_frames();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 125u);
    // Spelled out as constants, so it does not share the arithmetic of the parameterized test:
    // 0x7A is 116 + 6 and 0x3A is 116 / 2.
    EXPECT_EQ(std::vector<uint8_t>(frames[0].begin(), frames[0].begin() + 9),
              bytes_of({0x5A, 0xA5, 0x7A, 0x83, 0x20, 0x00, 0x3A, 0x00, 0x00}));
}

TEST(Kestrim7Inject, PayloadTooLargeForAFrameIsRefused)
{
    ControllerRig rig;
    // 247 bytes and the header make 256, which the dispatcher's length cannot name.
    const std::vector<uint8_t> payload(247, 0x55);
    // One byte more than the LargestPayload row, and the result is 1 instead of 0. The frame is
    // refused whole, not shortened, so the queue stays empty.
    EXPECT_EQ(rig.controller->dgus_interface_send(0x2001, 1, payload.data(), 247, FrameSource::Process), 1);
    EXPECT_TRUE(rig.queued_frames().empty());
    EXPECT_EQ(rig.out.count("[E/2025] dgus_interface_send: 247 bytes for 0x2001 do not fit a frame"), 1);
}

TEST(Kestrim7Inject, FramesKeepTheirOrderBehindPanelFrames)
{
    ControllerRig rig;
    rig.start_on_pty();
    // Has to succeed before the next send, so that the touch is already in the queue and the
    // expected order is fixed.
    ASSERT_TRUE(rig.panel_sends(kTouch));
    const uint8_t raw[] = {0xAA, 0xBB};
    // These two bytes have no frame header and are expected back unchanged, so msg_ui_send() adds
    // none, unlike dgus_interface_send().
    rig.controller->msg_ui_send(raw, 2, FrameSource::Process);
    EXPECT_EQ(rig.queued_frames(), (std::vector<std::vector<uint8_t>>{kTouch, bytes_of({0xAA, 0xBB})}));
}

}  // namespace
