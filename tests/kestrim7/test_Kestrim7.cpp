#include "kestrim7/Kestrim7.h"

#include "tests/kestrim7/controller_rig.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <boost/make_shared.hpp>

#include <cstdlib>
#include <numeric>
#include <thread>

namespace {

using testsupport::bytes_of;
using testsupport::ControllerRig;
using testsupport::joined;
using testsupport::set_config;

speed_t line_speed(const std::string& tty)
{
    const int fd = open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    tcgetattr(fd, &t);
    close(fd);
    return cfgetospeed(&t);
}

std::vector<uint8_t> counting(size_t n, uint8_t first = 0x10)
{
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(Kestrim7Construction, LogsAndListsTheHostsDevices)
{
    auto meter = boost::make_shared<device>();
    meter->device_name = "Meter A";
    meter->data_id = 41;
    ControllerRig rig({meter});
    EXPECT_EQ(rig.out.count("[I/2025] Kestrim7.so init success ..."), 1);
    EXPECT_EQ(rig.out.count("device_name:Meter A data_id:41\n"), 1);
}

TEST(Kestrim7Construction, HostOperationsAnswerAsAgreed)
{
    ControllerRig rig;
    uint8_t data[2] = {1, 2};
    EXPECT_TRUE(rig.controller->SendDeviceData(7, 1, 2, data, 2));
    EXPECT_EQ(rig.controller->DeviceIoControl(12345678901LL, 3, "go"), 0);
    EXPECT_EQ(rig.out.count("[D/2025] Kestrim7::DeviceIoControl,data_id:12345678901 action:3 str:go"), 1);
}

TEST(Kestrim7Start, EmptyKeysGiveTheDefaultPortAt115200)
{
    set_config(kestrim7_port, "");
    set_config(kestrim7_baud, "");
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
    EXPECT_EQ(rig.controller->Uart_Send(frame, sizeof frame), 0);
}

struct BaudCase {
    const char* text;
    const char* logged;  // the val:%d part
    bool accepted;       // false: the port refuses the rate
    speed_t speed;
};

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

const BaudCase kBauds[] = {
    {"9600", "9600", true, B9600},
    {"19200 baud", "19200", true, B19200},
    {"12345", "12345", false, 0},
    {"fast", "0", true, B0},
};

INSTANTIATE_TEST_SUITE_P(Texts, Kestrim7Baud, ::testing::ValuesIn(kBauds));

// One read from the panel and where its frames must end up.
struct ChunkCase {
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

// A variable read frame of `size` bytes for 0x5000.
std::vector<uint8_t> read_frame(size_t size)
{
    std::vector<uint8_t> frame = bytes_of({0x5A, 0xA5, static_cast<int>(size - 3), 0x83, 0x50, 0x00});
    const std::vector<uint8_t> data = counting(size - frame.size());
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
}

const std::vector<uint8_t> kAck = bytes_of({0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B});
const std::vector<uint8_t> kTouch = bytes_of({0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12});
const std::vector<uint8_t> kPageReply = bytes_of({0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x46});
const std::vector<uint8_t> kTwoWordReply = bytes_of({0x5A, 0xA5, 0x08, 0x83, 0x00, 0x84, 0x02, 0x5A, 0x01, 0x00, 0x14});

const std::vector<uint8_t> kPageRead = bytes_of({0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01});
const std::vector<uint8_t> kReadOf5000 = bytes_of({0x5A, 0xA5, 0x04, 0x83, 0x50, 0x00, 0x1C});
const std::vector<uint8_t> kTwoWordRead = bytes_of({0x5A, 0xA5, 0x04, 0x83, 0x00, 0x84, 0x02});
const std::vector<uint8_t> kPageJump = bytes_of({0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x14});

const ChunkCase kChunks[] = {
    {"TouchReportDuringARead", kPageRead, kTouch, {}, {kTouch}},
    {"ReadFrameOf64Bytes", kReadOf5000, read_frame(64), {read_frame(64)}, {read_frame(64)}},
    {"ReadFrameOf65Bytes", kReadOf5000, read_frame(65), {}, {read_frame(65)}},
    {"LongestFrame", kReadOf5000, read_frame(258), {}, {read_frame(258)}},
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
    std::vector<std::vector<uint8_t>> frames;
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
    EXPECT_EQ(rig.out.count("[W/2025] panel UART " + rig.pty.slave_path() + ": 3 bytes outside frames skipped"), 1);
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
    rig.on_loop([&] { rig.controller->write_msgs_.clear(); });
    rig.pty.write(std::vector<uint8_t>(kTouch.begin(), kTouch.begin() + 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(rig.panel_sends(kTouch));
    EXPECT_EQ(rig.queued_frames(), std::vector<std::vector<uint8_t>>{kTouch});
}

std::vector<uint8_t> concatenated(const std::vector<std::vector<uint8_t>>& frames)
{
    std::vector<uint8_t> line;
    for (const auto& frame : frames) line.insert(line.end(), frame.begin(), frame.end());
    return line;
}

// A backlog of touches in the driver while a technician taps: nine reports
// joined in front of the read's reply in one read.
TEST(Kestrim7Receive, NineTouchReportsInFrontOfTheReplyLeaveTheReplyInTheMailbox)
{
    ControllerRig rig;
    rig.start_on_pty();
    ASSERT_EQ(rig.controller->Uart_Send(kPageRead.data(), static_cast<uint16_t>(kPageRead.size())), 7);
    std::vector<std::vector<uint8_t>> reports;
    for (int n = 0; n < 9; ++n) reports.push_back(bytes_of({0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, n}));
    std::vector<std::vector<uint8_t>> line = reports;
    line.push_back(kPageReply);
    ASSERT_TRUE(rig.panel_sends(concatenated(line)));
    EXPECT_EQ(rig.controller->read_rx_flag(), 1);
    EXPECT_EQ(take_mailbox(*rig.controller), std::vector<std::vector<uint8_t>>{kPageReply});
    EXPECT_EQ(rig.queued_frames(), reports) << "every report is still dispatched";

    ASSERT_TRUE(rig.panel_sends(kPageReply));
    EXPECT_EQ(rig.controller->write_rx_flag(0), 0);
    EXPECT_EQ(rig.controller->read_rx_flag(), 0);
    EXPECT_TRUE(take_mailbox(*rig.controller).empty());
}

// Answers to copies of one request sent again during a silence: the oldest
// are kept up to the bound.
TEST(Kestrim7Receive, MailboxKeepsTheOldestAnswersUpToItsBound)
{
    ControllerRig rig;
    rig.start_on_pty();
    ASSERT_EQ(rig.controller->Uart_Send(kPageRead.data(), static_cast<uint16_t>(kPageRead.size())), 7);
    std::vector<std::vector<uint8_t>> replies;
    for (int n = 0; n < 10; ++n) replies.push_back(bytes_of({0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, n}));
    ASSERT_TRUE(rig.panel_sends(concatenated(replies)));
    EXPECT_EQ(take_mailbox(*rig.controller),
              std::vector<std::vector<uint8_t>>(replies.begin(), replies.begin() + 8));
}

TEST(Kestrim7Receive, WaitReturnsAsSoonAsAFrameArrives)
{
    ControllerRig rig;
    rig.start_on_pty();
    ASSERT_EQ(rig.controller->Uart_Send(kPageRead.data(), static_cast<uint16_t>(kPageRead.size())), 7);
    EXPECT_EQ(rig.controller->Uart_Wait(20), 2);
    std::thread panel([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rig.pty.write(kPageReply);
    });
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.controller->Uart_Wait(30'000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
    panel.join();
    EXPECT_EQ(rig.controller->Uart_Wait(30'000), 0) << "a frame already waiting ends the wait at once";
}

TEST(Kestrim7Receive, FailedReadIsLoggedOnceRetriedAndRecovers)
{
    ControllerRig rig;
    rig.start_on_pty();

    // With the line in canonical mode the panel side's EOF character makes
    // the controller's read end with "End of file": a read error that goes
    // away once the line is raw again.
    const int line = open(rig.pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    tcgetattr(line, &raw);
    termios canonical = raw;
    canonical.c_lflag |= ICANON;
    canonical.c_cc[VEOF] = 0x04;
    tcsetattr(line, TCSANOW, &canonical);

    const std::string failed = "[E/2025] panel UART " + rig.pty.slave_path() + " read failed: End of file";
    rig.pty.write({0x04});
    ASSERT_TRUE(rig.out.wait_for(failed));
    // The retry reads the second EOF and fails again, without a second line.
    rig.pty.write({0x04});
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(rig.out.count(failed), 1);

    tcsetattr(line, TCSANOW, &raw);
    close(line);
    ASSERT_TRUE(rig.panel_sends(kTouch));
    EXPECT_EQ(rig.out.count("[I/2025] panel UART " + rig.pty.slave_path() + " reads again"), 1);
    EXPECT_EQ(rig.queued_frames(), std::vector<std::vector<uint8_t>>{kTouch});
    EXPECT_EQ(rig.out.count(failed), 1);
}

TEST(Kestrim7Receive, ClosingThePortEndsTheReadChainQuietly)
{
    ControllerRig rig;
    rig.start_on_pty();
    rig.on_loop([&] { rig.controller->sp.close(); });
    rig.pty.write(kTouch);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(rig.out.count("read failed"), 0);
    EXPECT_TRUE(rig.queued_frames().empty());
}

TEST(Kestrim7Send, WritesTheWholeFrameToThePanel)
{
    ControllerRig rig;
    rig.start_on_pty();
    const auto frame = bytes_of({0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x14});
    EXPECT_EQ(rig.controller->Uart_Send(frame.data(), static_cast<uint16_t>(frame.size())), 10);
    EXPECT_EQ(rig.pty.read(std::chrono::seconds(2), frame.size()), frame);
}

struct InjectCase {
    const char* name;
    uint16_t addr_iface;
    uint16_t addr_reg;
    uint16_t len;
};

const InjectCase kInjects[] = {
    {"TickStatus", 0x2000, 0x0000, 116},
    {"ProcessResult", 0x2001, 0x0001, 140},
    {"LargestPayload", 0x1234, 0xABCD, 247},
};

class Kestrim7Inject : public ::testing::TestWithParam<InjectCase> {};

TEST_P(Kestrim7Inject, QueuesAFrameShapedLikeAReadReply)
{
    const InjectCase& c = GetParam();
    ControllerRig rig;
    const std::vector<uint8_t> payload = counting(c.len, 0x01);
    ASSERT_EQ(rig.controller->dgus_interface_send(c.addr_iface, c.addr_reg, payload.data(), c.len,
                                                  FrameSource::Process),
              0);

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
    EXPECT_EQ(std::vector<uint8_t>(frames[0].begin(), frames[0].begin() + 9),
              bytes_of({0x5A, 0xA5, 0x7A, 0x83, 0x20, 0x00, 0x3A, 0x00, 0x00}));
}

TEST(Kestrim7Inject, PayloadTooLargeForAFrameIsRefused)
{
    ControllerRig rig;
    const std::vector<uint8_t> payload(248, 0x55);
    EXPECT_EQ(rig.controller->dgus_interface_send(0x2001, 1, payload.data(), 248, FrameSource::Process), 1);
    EXPECT_TRUE(rig.queued_frames().empty());
    EXPECT_EQ(rig.out.count("[E/2025] dgus_interface_send: 248 bytes for 0x2001 do not fit a frame"), 1);
}

TEST(Kestrim7Inject, FramesKeepTheirOrderBehindPanelFrames)
{
    ControllerRig rig;
    rig.start_on_pty();
    ASSERT_TRUE(rig.panel_sends(kTouch));
    const uint8_t raw[] = {0xAA, 0xBB};
    rig.controller->msg_ui_send(raw, 2, FrameSource::Process);
    EXPECT_EQ(rig.queued_frames(), (std::vector<std::vector<uint8_t>>{kTouch, bytes_of({0xAA, 0xBB})}));
}

// Queues a two-byte frame {source tag, n}.
void queue(Kestrim7& controller, FrameSource source, int n)
{
    const uint8_t frame[] = {static_cast<uint8_t>(source), static_cast<uint8_t>(n)};
    controller.msg_ui_send(frame, 2, source);
}

std::vector<uint8_t> tagged(FrameSource source, int n)
{
    return {static_cast<uint8_t>(source), static_cast<uint8_t>(n)};
}

TEST(Kestrim7Queue, ATickReplacesTheWaitingTickWhereItStandsOthersAreKept)
{
    ControllerRig rig;
    queue(*rig.controller, FrameSource::Panel, 1);
    queue(*rig.controller, FrameSource::Tick, 1);
    queue(*rig.controller, FrameSource::Process, 1);
    queue(*rig.controller, FrameSource::Panel, 2);
    queue(*rig.controller, FrameSource::Tick, 2);
    queue(*rig.controller, FrameSource::Process, 2);
    queue(*rig.controller, FrameSource::Tick, 3);
    EXPECT_EQ(rig.queued_frames(),
              (std::vector<std::vector<uint8_t>>{tagged(FrameSource::Panel, 1), tagged(FrameSource::Tick, 3),
                                                 tagged(FrameSource::Process, 1), tagged(FrameSource::Panel, 2),
                                                 tagged(FrameSource::Process, 2)}));
}

TEST(Kestrim7Queue, AboveTheCapTheOldestPanelFramesAreDroppedWithOneWarning)
{
    ControllerRig rig;
    queue(*rig.controller, FrameSource::Panel, 0);
    queue(*rig.controller, FrameSource::Process, 0);
    for (int n = 1; n < 300; ++n) queue(*rig.controller, FrameSource::Panel, n);
    // At 256 the next frame cut the queue back to 192 (the 64 oldest panel
    // frames went), then it and the 44 after it were queued.
    const auto frames = rig.queued_frames();
    EXPECT_EQ(frames.size(), 192u + 1 + 44);
    EXPECT_EQ(frames.front(), tagged(FrameSource::Process, 0)) << "process results are never dropped";
    EXPECT_EQ(frames.at(1), tagged(FrameSource::Panel, 64));
    EXPECT_EQ(frames.back(), tagged(FrameSource::Panel, 299));
    EXPECT_EQ(rig.out.count("[W/2025] frame queue full: 64 oldest panel frames dropped"), 1);
}

}  // namespace
