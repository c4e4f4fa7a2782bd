/*
 * Runs PanelEmulator on one end of a pseudo-terminal, plays the controller on the other, and
 * compares reply bytes, their division into reads, and the panel's memory and log. The fixture
 * joins the pseudo-terminal, panel and controller, and derived fixtures change only the starting
 * Options. The emulator answers in its own time, so tests wait for a reply or use wait_until()
 * before looking at state, and take a quiet spell as no answer. The line tests use Adapter
 * instead, with the emulator on the slave side of a line that can be hung up and replaced.
 */
#include "tools/panel-emulator/panel_emulator.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "tools/panel-emulator/gbk_text.h"
#include "tests/support/pty.h"

namespace panelemu {
namespace {

using std::chrono::milliseconds;

const Bytes kAck = {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B};
const Bytes kJump70 = {0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x46};
const Bytes kReadPage = {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01};
const Bytes kPage70Reply = {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x46};

// The controller's end of the line: the pty slave opened like a UART. Every
// chunk is what one read() returned, because the controller's receive side
// sees reads, not frames.
class Controller {
public:
    explicit Controller(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        // Raw mode is needed for binary frames. A terminal in its usual mode echoes input back to
        // the panel, holds bytes until a newline and translates some of them.
        termios raw{};
        tcgetattr(fd_, &raw);
        cfmakeraw(&raw);
        tcsetattr(fd_, TCSANOW, &raw);
    }
    ~Controller() { close(fd_); }

    // ASSERT_EQ returns from the function it stands in, so this must return void, and a failure
    // ends send() but not the calling test.
    void send(const Bytes& bytes) const { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    // Reads until `count` chunks came or `wait` ran out.
    std::vector<Bytes> chunks(size_t count, milliseconds wait = milliseconds(2000)) const
    {
        std::vector<Bytes> out;
        const auto deadline = Clock::now() + wait;
        while (out.size() < count && Clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            // The deadline can pass between the loop's check and this line. The clamp to 0 below
            // matters because poll() takes a negative timeout as waiting forever. A timeout or an
            // interrupted poll goes back to the loop, which checks the clock again.
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
            if (poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) continue;
            uint8_t buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) out.emplace_back(buf, buf + n);
        }
        return out;
    }
    // One chunk, or an empty one when nothing came.
    Bytes chunk(milliseconds wait = milliseconds(2000)) const
    {
        const auto got = chunks(1, wait);
        return got.empty() ? Bytes{} : got[0];
    }

private:
    int fd_;
};

// Members are built in declaration order: the panel needs the master descriptor and the controller
// the slave path, so pty comes first. They are destroyed in reverse, so the pseudo-terminal
// outlives both users.
class PanelEmulatorTest : public ::testing::Test {
protected:
    explicit PanelEmulatorTest(Options options = {}) : panel(pty.master_fd(), options), controller(pty.slave_path()) {}

    testsupport::Pty pty;
    PanelEmulator panel;
    Controller controller;
};

// One string per chunk keeps the borders between reads in the comparison and makes a mismatch
// readable.
std::vector<std::string> hex(const std::vector<Bytes>& chunks)
{
    std::vector<std::string> out;
    for (const auto& c : chunks) out.push_back(to_hex(c));
    return out;
}

TEST_F(PanelEmulatorTest, JumpIsAckedThenThePageReadIsAnswered)
{
    controller.send(kJump70);
    EXPECT_EQ(to_hex(controller.chunk()), to_hex(kAck));
    EXPECT_EQ(panel.page(), 70);
    controller.send(kReadPage);
    EXPECT_EQ(to_hex(controller.chunk()), to_hex(kPage70Reply));
}

TEST_F(PanelEmulatorTest, ThePopupWritesAreAckedAndTracked)
{
    controller.send({0x5A, 0xA5, 0x07, 0x82, 0x00, 0xE8, 0x5A, 0x01, 0x00, 0x07});
    EXPECT_EQ(to_hex(controller.chunk()), to_hex(kAck));
    EXPECT_TRUE(panel.popup_open());
    EXPECT_EQ(panel.popup_page(), 7);
    controller.send({0x5A, 0xA5, 0x04, 0x82, 0x00, 0xE8, 0x00});
    EXPECT_EQ(to_hex(controller.chunk()), to_hex(kAck));
    EXPECT_FALSE(panel.popup_open());
}

// The count of an 0x81 read is in bytes: 02 brings the two bytes 07 08. In an 0x83 read it is in
// words, so a count of 1 already brings two bytes.
TEST_F(PanelEmulatorTest, RegisterReadIsAnsweredFromRegisterMemory)
{
    panel.write_regs(0x0001, {0x07, 0x08});
    controller.send({0x5A, 0xA5, 0x04, 0x81, 0x00, 0x01, 0x02});
    EXPECT_EQ(to_hex(controller.chunk()), "5A A5 06 81 00 01 02 07 08");
}

TEST_F(PanelEmulatorTest, FramesSentTogetherAreAnsweredInOrderInSeparateReads)
{
    // A read, a write and a read in one chunk: three answers, each its own
    // read, and the short ack does not overtake the longer reply before it.
    Bytes burst = kReadPage;
    burst.insert(burst.end(), kJump70.begin(), kJump70.end());
    burst.insert(burst.end(), kReadPage.begin(), kReadPage.end());
    controller.send(burst);
    // The first read reports page 0 and the last one page 70, so the replies also show that the
    // jump was applied between them.
    EXPECT_EQ(hex(controller.chunks(3)), hex({{0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x00}, kAck, kPage70Reply}));
}

TEST_F(PanelEmulatorTest, GarbageOnTheLineIsSkippedAndTheFrameBehindItServed)
{
    Bytes line = {0x00, 0x5A, 0x13};
    line.insert(line.end(), kJump70.begin(), kJump70.end());
    controller.send(line);
    EXPECT_EQ(to_hex(controller.chunk()), to_hex(kAck));
    EXPECT_EQ(panel.garbage_skipped(), 3u);
    EXPECT_EQ(panel.received(), std::vector<Bytes>{kJump70});
}

TEST_F(PanelEmulatorTest, InjectedTouchesGoOutAsSeparateReportsAndLandInMemory)
{
    panel.inject_key(0x96FF, 18);
    panel.inject_text(0x6E90, {'A', 'B'});
    panel.inject_number(0x8680, 42);
    // 18 goes out as the word 0x0012. The two text bytes are followed by FF FF, making a count of
    // 2 words. 42 fills two words, high word first, as 0000 002A. Memory then holds the same
    // words, the text's FF FF included.
    EXPECT_EQ(hex(controller.chunks(3)), (std::vector<std::string>{"5A A5 06 83 96 FF 01 00 12",
                                                                   "5A A5 08 83 6E 90 02 41 42 FF FF",
                                                                   "5A A5 08 83 86 80 02 00 00 00 2A"}));
    EXPECT_EQ(panel.var(0x96FF), 18);
    EXPECT_EQ(panel.vars(0x6E90, 2), (std::vector<uint16_t>{0x4142, 0xFFFF}));
    EXPECT_EQ(panel.vars(0x8680, 2), (std::vector<uint16_t>{0x0000, 0x002A}));
}

TEST_F(PanelEmulatorTest, TextFieldIsDecodedFromGbk)
{
    // "正在关闭 ETH0 网卡..." cut off by the field's zero padding.
    Bytes gbk = utf8_to_gbk("正在关闭 ETH0 网卡...");
    // The text is 21 bytes in GBK: 8 for the first four characters, 6 for ETH0 with its spaces, 4
    // for the next two characters and 3 dots. Padding to 32 gives the 16 words read back below,
    // and the even size keeps gbk[i + 1] within bounds.
    gbk.resize(32, 0);
    std::vector<uint16_t> words;
    for (size_t i = 0; i < gbk.size(); i += 2) words.push_back(static_cast<uint16_t>(gbk[i] << 8 | gbk[i + 1]));
    controller.send(frame_var_write(0x7000, words));
    ASSERT_EQ(to_hex(controller.chunk()), to_hex(kAck));
    EXPECT_EQ(panel.text(0x7000, 16), "正在关闭 ETH0 网卡...");
}

TEST_F(PanelEmulatorTest, LogHoldsBothDirectionsInOrderWithTimes)
{
    controller.send(kReadPage);
    ASSERT_FALSE(controller.chunk().empty());
    const auto log = panel.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].dir, Direction::FromController);
    EXPECT_EQ(log[0].bytes, kReadPage);
    EXPECT_EQ(log[1].dir, Direction::ToController);
    EXPECT_EQ(log[1].bytes, (Bytes{0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x00}));
    EXPECT_LE(log[0].at, log[1].at);
    // The argument is an index, not a count to skip from the end: the two entries are 0 and 1, and
    // only entry 1 qualifies. Clearing the log does not restart the numbering, so the next entry
    // is 2.
    EXPECT_EQ(panel.log_since(1).size(), 1u);
    panel.clear_log();
    controller.send(kReadPage);
    ASSERT_FALSE(controller.chunk().empty());
    ASSERT_EQ(panel.log().size(), 2u);
    EXPECT_EQ(panel.log()[0].index, 2u);
}

class ShortLogTest : public PanelEmulatorTest {
protected:
    ShortLogTest() : PanelEmulatorTest(short_log()) {}
    // Static because it runs to make the base constructor's argument, before the object's base
    // exists.
    static Options short_log()
    {
        Options o;
        o.log_limit = 3;
        return o;
    }
};

TEST_F(ShortLogTest, DropsTheOldestFramesBeyondItsLimit)
{
    controller.send(kReadPage);
    ASSERT_FALSE(controller.chunk().empty());
    controller.send(kJump70);
    ASSERT_FALSE(controller.chunk().empty());
    const auto log = panel.log();
    ASSERT_EQ(log.size(), 3u);
    // Two requests and two answers make entries 0 to 3. A limit of 3 drops entry 0, while
    // frames_logged still counts the dropped one and gives 4.
    EXPECT_EQ(log[0].index, 1u);
    EXPECT_EQ(log[2].bytes, kAck);
    EXPECT_EQ(panel.snapshot().frames_logged, 4u);
}

TEST_F(PanelEmulatorTest, ObserverSeesThePageAndPopupChangesInOrder)
{
    std::mutex mu;
    std::vector<std::pair<ChangeKind, uint32_t>> seen;
    panel.set_observer([&](const Change& c) {
        // Other kinds of change are left out so that the wait below can count on exactly two
        // entries. For these two kinds addr carries the page number.
        if (c.kind != ChangeKind::Page && c.kind != ChangeKind::Popup) return;
        std::lock_guard<std::mutex> hold(mu);
        seen.emplace_back(c.kind, c.addr);
    });
    const uint64_t before = panel.change_seq();
    controller.send(kJump70);
    ASSERT_FALSE(controller.chunk().empty());
    controller.send({0x5A, 0xA5, 0x07, 0x82, 0x00, 0xE8, 0x5A, 0x01, 0x00, 0x07});
    ASSERT_FALSE(controller.chunk().empty());
    EXPECT_TRUE(panel.wait_until([&] {
        std::lock_guard<std::mutex> hold(mu);
        return seen.size() == 2;
    }));
    // Locked only after wait_until() has returned, because its predicate takes the same mutex and
    // std::mutex cannot be taken twice.
    std::lock_guard<std::mutex> hold(mu);
    EXPECT_EQ(seen, (std::vector<std::pair<ChangeKind, uint32_t>>{{ChangeKind::Page, 70}, {ChangeKind::Popup, 7}}));
    const Snapshot snap = panel.snapshot();
    EXPECT_GT(snap.seq, before);
    EXPECT_EQ(snap.page, 70);
    EXPECT_TRUE(snap.popup_open);
    EXPECT_EQ(snap.variables.size(), 0x10000u);
    // The jump writes two words from 0x0084 on: 0x5A01 goes there and the page number 70 into
    // 0x0085.
    EXPECT_EQ(snap.variables[0x0085], 70);
    EXPECT_EQ(snap.frames_logged, 4u);
}

// The page stays 0 because a silent panel does not apply the write, yet both frames still show up
// in received(). The read after clear_faults() confirms page 0 over the line.
TEST_F(PanelEmulatorTest, SilentPanelAnswersNothingAndKeepsItsState)
{
    panel.set_fault(Fault::Silent);
    controller.send(kJump70);
    controller.send(kReadPage);
    EXPECT_TRUE(controller.chunks(1, milliseconds(300)).empty());
    EXPECT_EQ(panel.page(), 0);
    EXPECT_EQ(panel.received(), (std::vector<Bytes>{kJump70, kReadPage}));
    panel.clear_faults();
    controller.send(kReadPage);
    EXPECT_EQ(to_hex(controller.chunk()), "5A A5 06 83 00 14 01 00 00");
}

TEST_F(PanelEmulatorTest, NoAckAppliesTheWriteQuietly)
{
    panel.set_fault(Fault::NoAck);
    controller.send(kJump70);
    // With no ack to wait for, the quiet 300 ms also give the panel time to apply the write before
    // its page is checked.
    EXPECT_TRUE(controller.chunks(1, milliseconds(300)).empty());
    EXPECT_EQ(panel.page(), 70);
}

// The sound reply is 5A A5 06 83 00 14 01 00 00. The address becomes 0x0015 in the first case. In
// the second the length becomes 7 with one extra byte behind it, while the count stays 1. In the
// third the count becomes 2, with a second word and length 8 to match. Clearing between cases
// keeps one bend from showing in the next.
TEST_F(PanelEmulatorTest, WrongAnswersBendAddressLengthOrCount)
{
    panel.set_fault(Fault::WrongAddress);
    controller.send(kReadPage);
    EXPECT_EQ(to_hex(controller.chunk()), "5A A5 06 83 00 15 01 00 00");
    panel.clear_faults();
    panel.set_fault(Fault::BadLength);
    controller.send(kReadPage);
    EXPECT_EQ(to_hex(controller.chunk()), "5A A5 07 83 00 14 01 00 00 00");
    panel.clear_faults();
    panel.set_fault(Fault::WrongCount);
    controller.send(kReadPage);
    EXPECT_EQ(to_hex(controller.chunk()), "5A A5 08 83 00 14 02 00 00 00 00");
}

TEST_F(PanelEmulatorTest, SplitFrameArrivesInTwoReads)
{
    panel.set_fault(Fault::SplitFrame);
    controller.send(kReadPage);
    EXPECT_EQ(hex(controller.chunks(2)), (std::vector<std::string>{"5A A5 06 83", "00 14 01 00 00"}));
    // Logged once, whole.
    EXPECT_EQ(panel.log().back().bytes, (Bytes{0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x00}));
}

TEST_F(PanelEmulatorTest, JoinFramesPutsTheAckAndTheReplyInOneSeventeenByteRead)
{
    panel.set_fault(Fault::JoinFrames);
    Bytes write_then_read = frame_var_write(0x1000, {0x0102, 0x0304});
    const Bytes read = frame_var_read(0x1000, 2);
    controller.send(write_then_read);
    controller.send(read);
    // The ack is 6 bytes and the reply 11, its length 8 plus three, which makes 17 in a single
    // read.
    EXPECT_EQ(hex(controller.chunks(1)),
              (std::vector<std::string>{"5A A5 03 82 4F 4B 5A A5 08 83 10 00 02 01 02 03 04"}));
}

class LatePanelTest : public PanelEmulatorTest {
protected:
    LatePanelTest() : PanelEmulatorTest(late_options()) {}
    static Options late_options()
    {
        Options o;
        o.late_by = milliseconds(300);
        return o;
    }
};

TEST_F(LatePanelTest, LateAnswerComesAfterTheSetDelay)
{
    panel.set_fault(Fault::LateAnswer);
    const auto sent = Clock::now();
    controller.send(kReadPage);
    // This window closes before the 300 ms delay ends, so an answer seen here would have come too
    // early.
    EXPECT_TRUE(controller.chunks(1, milliseconds(200)).empty());
    EXPECT_EQ(to_hex(controller.chunk()), "5A A5 06 83 00 14 01 00 00");
    EXPECT_GE(Clock::now() - sent, milliseconds(300));
}

TEST_F(LatePanelTest, TouchIsNotHeldUpByALateAnswer)
{
    panel.set_fault(Fault::LateAnswer);
    controller.send(kReadPage);
    // The touch may be injected only after the panel has taken in the read. Otherwise it could go
    // out before any answer was pending, and the order of the two chunks would prove nothing.
    ASSERT_TRUE(panel.wait_until([&] { return panel.received().size() == 1; }));
    panel.inject_key(0x96FF, 18);
    EXPECT_EQ(hex(controller.chunks(2)),
              (std::vector<std::string>{"5A A5 06 83 96 FF 01 00 12", "5A A5 06 83 00 14 01 00 00"}));
}

TEST_F(PanelEmulatorTest, JoinWithoutASecondFrameSendsTheFirstAloneLater)
{
    panel.set_fault(Fault::JoinFrames);
    panel.inject_key(0x96FF, 1);
    // The held frame has no partner to join, so it comes alone after a while; the wait is longer
    // than the default 2 s to leave room for that.
    EXPECT_EQ(to_hex(controller.chunk(milliseconds(3000))), "5A A5 06 83 96 FF 01 00 01");
    EXPECT_TRUE(panel.flush());
}

TEST_F(PanelEmulatorTest, InjectRawGoesOutAsGiven)
{
    panel.inject_raw({0x5A, 0xA5, 0xFF});
    EXPECT_EQ(to_hex(controller.chunk()), "5A A5 FF");
}

TEST_F(PanelEmulatorTest, AnswersFollowTheRequestByTheirWireTime)
{
    // 9 bytes at 115200 baud take 781 us; the answer cannot come sooner.
    const auto sent = Clock::now();
    controller.send(kReadPage);
    ASSERT_FALSE(controller.chunk().empty());
    // A byte takes 10 bits on the wire with its start and stop bits, so 9 bytes are 90 bits, and
    // 90 / 115200 s is about 781 us.
    EXPECT_GE(Clock::now() - sent, std::chrono::microseconds(781));
}

TEST_F(PanelEmulatorTest, PoweredOffPanelIsDeadButLogsWhatReachesIt)
{
    controller.send(kJump70);
    ASSERT_EQ(to_hex(controller.chunk()), to_hex(kAck));
    panel.power_off();
    EXPECT_FALSE(panel.powered());
    const Bytes write = frame_var_write(0x1000, {0x1234});
    controller.send(write);
    controller.send(kReadPage);
    // Without power a touch makes no frame, hence the empty result, and leaves memory alone, as
    // the 0 at 0x96FF shows below. The page number 70 stays readable, since only switching on
    // again resets it.
    EXPECT_TRUE(panel.inject_key(0x96FF, 18).empty());
    panel.inject_raw({0x5A, 0xA5});
    EXPECT_TRUE(controller.chunks(1, milliseconds(300)).empty());
    EXPECT_EQ(panel.var(0x1000), 0);
    EXPECT_EQ(panel.var(0x96FF), 0);
    EXPECT_EQ(panel.page(), 70);
    EXPECT_EQ(panel.received(), (std::vector<Bytes>{kJump70, write, kReadPage}));
}

TEST_F(PanelEmulatorTest, PowerOnStartsAfreshOnPageZeroWithTheProjectsBacklight)
{
    controller.send(kJump70);
    controller.send(frame_var_write(0x00E8, {0x5A01, 0x0007}));
    controller.send(frame_var_write(0x0082, {0x6400, 0x1770}));
    panel.write_regs(0x0010, {0xAB});
    // The acks are not read here, so the state itself tells when the writes are done. The
    // brightness write was sent last, and waiting for it keeps a late write from landing after the
    // power cycle.
    ASSERT_TRUE(panel.wait_until([&] { return panel.popup_open() && panel.var(0x0082) == 0x6400; }));
    std::vector<uint32_t> power;
    panel.set_observer([&](const Change& c) {
        if (c.kind == ChangeKind::Power) power.push_back(c.addr);
    });

    panel.power_cycle(milliseconds(100));
    EXPECT_TRUE(panel.powered());
    EXPECT_EQ(panel.page(), 0);
    EXPECT_FALSE(panel.popup_open());
    EXPECT_EQ(panel.vars(0x0080, 4), (std::vector<uint16_t>{0, PanelModel::kPowerUpBacklightCtrl,
                                                              PanelModel::kPowerUpBrightness,
                                                              PanelModel::kPowerUpDimDelay}));
    EXPECT_EQ(panel.var(0x0031), PanelModel::kPowerUpBacklightLevel);
    EXPECT_EQ(panel.var(0x0085), 0);
    EXPECT_EQ(panel.regs(0x0010, 1), Bytes{0});
    EXPECT_EQ(power, (std::vector<uint32_t>{0, 1}));  // off, then on

    // Without emptying the line first, the next chunk could be one of the three old acks instead
    // of the reply.
    controller.chunks(10, milliseconds(300));  // what answered before the loss
    controller.send(kReadPage);
    EXPECT_EQ(to_hex(controller.chunk()), "5A A5 06 83 00 14 01 00 00");
    panel.inject_key(0x96FF, 18);
    EXPECT_EQ(to_hex(controller.chunk()), "5A A5 06 83 96 FF 01 00 12");
}

TEST_F(LatePanelTest, WhatWaitedToGoOutIsGoneAfterAPowerCycle)
{
    panel.set_fault(Fault::LateAnswer);
    controller.send(kReadPage);
    ASSERT_TRUE(panel.wait_until([&] { return panel.received().size() == 1; }));
    panel.power_cycle(milliseconds(10));
    // 600 ms is twice the set delay, so an answer that had survived the cycle would show up within
    // it.
    EXPECT_TRUE(controller.chunks(1, milliseconds(600)).empty());
    EXPECT_TRUE(panel.flush());
}

class UnpoweredPanelTest : public PanelEmulatorTest {
protected:
    UnpoweredPanelTest() : PanelEmulatorTest(unpowered()) {}
    static Options unpowered()
    {
        Options o;
        o.powered_at_start = false;
        return o;
    }
};

TEST_F(UnpoweredPanelTest, APanelWiredInLaterAnswersOnlyOnceSwitchedOn)
{
    EXPECT_FALSE(panel.powered());
    controller.send(kJump70);
    EXPECT_TRUE(controller.chunks(1, milliseconds(300)).empty());
    EXPECT_EQ(panel.page(), 0);
    panel.power_on();
    EXPECT_EQ(panel.var(0x0082), PanelModel::kPowerUpBrightness);
    controller.send(kJump70);
    EXPECT_EQ(to_hex(controller.chunk()), to_hex(kAck));
    EXPECT_EQ(panel.page(), 70);
}

// The emulator on a serial port: here the terminal side of a pseudo-terminal,
// whose master stands for the unit. Unplugging ends the pair and leaves the
// emulator's descriptor hung up, until whoever opened it closes it.
class Adapter {
public:
    Adapter() : pty_(std::make_unique<testsupport::Pty>()), fd_(open(pty_->slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Adapter() { close(fd_); }
    int fd() const { return fd_; }
    // Valid only until unplug(), which leaves pty_ null.
    const testsupport::Pty& unit() const { return *pty_; }
    void unplug() { pty_.reset(); }

private:
    // Declared before fd_ because members are set up in this order and opening fd_ needs the slave
    // path.
    std::unique_ptr<testsupport::Pty> pty_;
    int fd_;
};

Options serial_port()
{
    Options o;
    o.let_go_on_hangup = true;
    return o;
}

Options serial_port(LineKind kind)
{
    Options o = serial_port();
    o.line.kind = kind;
    return o;
}

// Runs the same expectations on both kinds of line. Replies are read by byte count and not by
// chunk, since a Uart line may deliver one frame in pieces.
class PanelEmulatorLine : public ::testing::TestWithParam<LineKind> {};

INSTANTIATE_TEST_SUITE_P(Lines, PanelEmulatorLine, ::testing::Values(LineKind::WholeFrames, LineKind::Uart),
                         [](const ::testing::TestParamInfo<LineKind>& info) {
                             return info.param == LineKind::Uart ? "Uart" : "WholeFrames";
                         });

TEST_P(PanelEmulatorLine, LetsGoOfAHungUpLineAndServesTheNextWithMemoryAndLogKept)
{
    // Both adapters are declared before the panel, so the panel is destroyed first and their
    // descriptors are still open while it shuts down.
    Adapter first;
    Adapter second;
    PanelEmulator panel(first.fd(), serial_port(GetParam()));
    first.unit().write(kJump70);
    ASSERT_EQ(to_hex(first.unit().read(milliseconds(2000), kAck.size())), to_hex(kAck));
    // A read joined with the start of a frame that the unplugging cuts: its
    // rest never comes.
    Bytes joined = kReadPage;
    // The panel gets 7 bytes of a whole read and 6 of the 10 bytes of a jump. If those 6 were
    // kept, the first 4 bytes of the next line's request would complete the jump, and the read
    // would be lost.
    joined.insert(joined.end(), kJump70.begin(), kJump70.begin() + 6);
    first.unit().write(joined);
    ASSERT_EQ(to_hex(first.unit().read(milliseconds(2000), kPage70Reply.size())), to_hex(kPage70Reply));
    first.unplug();
    ASSERT_TRUE(panel.wait_until([&] { return !panel.line_attached(); }));
    panel.detach_line();

    // A touch without a line changes the panel, but reaches no one.
    panel.inject_key(0x96FF, 18);
    EXPECT_TRUE(panel.flush());
    EXPECT_EQ(panel.var(0x96FF), 18);

    panel.attach_line(second.fd());
    EXPECT_TRUE(panel.line_attached());
    second.unit().write(kReadPage);
    // The cut frame was dropped with the old line; the page survived it.
    EXPECT_EQ(to_hex(second.unit().read(milliseconds(2000), kPage70Reply.size())), to_hex(kPage70Reply));

    std::vector<Direction> dirs;
    for (const auto& f : panel.log()) dirs.push_back(f.dir);
    const auto out = Direction::FromController;
    const auto in = Direction::ToController;
    // The touch made between the two lines has no entry, since nothing was sent. The line's loss
    // and return are entries of their own, the loss without bytes.
    EXPECT_EQ(dirs, (std::vector<Direction>{out, in, out, in, Direction::LineLost, Direction::LineBack, out, in}));
    EXPECT_TRUE(panel.log()[4].bytes.empty());
    // The 6 bytes of the cut jump are counted as skipped garbage.
    EXPECT_EQ(panel.garbage_skipped(), 6u);
}

TEST_P(PanelEmulatorLine, DetachedLineIsNoLongerTouchedAndCanBeClosed)
{
    Adapter adapter;
    PanelEmulator panel(adapter.fd(), serial_port(GetParam()));
    panel.detach_line();
    EXPECT_FALSE(panel.line_attached());
    adapter.unit().write(kReadPage);
    EXPECT_TRUE(adapter.unit().read(milliseconds(300)).empty());
    // The same descriptor is used again, which works because detach_line() leaves it open: it
    // belongs to the adapter, which closes it.
    panel.attach_line(adapter.fd());
    // What the unit sent during the gap waited in the line: served now.
    EXPECT_EQ(to_hex(adapter.unit().read(milliseconds(2000), 9)), "5A A5 06 83 00 14 01 00 00");
}

TEST(PanelEmulatorLineChange, TheNextLineIsCutAsTheOneBefore)
{
    // A cut share of 1 and a join share of 0 leave nothing to chance: the reply has to come in
    // pieces. The options are given only once, for the first line, so the cut on the second shows
    // that they carry over.
    Options o = serial_port(LineKind::Uart);
    o.line.cut_share = 1;
    o.line.join_share = 0;
    // Long enough for the test to see the first piece alone.
    o.line.rx_timeout = milliseconds(300);
    Adapter first;
    Adapter second;
    PanelEmulator panel(first.fd(), o);
    first.unplug();
    ASSERT_TRUE(panel.wait_until([&] { return !panel.line_attached(); }));
    panel.detach_line();
    panel.attach_line(second.fd());

    second.unit().write(kReadPage);
    const std::string reply = "5A A5 06 83 00 14 01 00 00";
    // 150 ms is half the pause set above, so only the first piece can have come; the second read
    // then asks for just the bytes still missing from the 9.
    Bytes got = second.unit().read(milliseconds(150));
    ASSERT_FALSE(got.empty());
    EXPECT_LT(got.size(), 9u) << to_hex(got);
    const Bytes rest = second.unit().read(milliseconds(2000), 9 - got.size());
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(to_hex(got), reply);
}

}  // namespace
}  // namespace panelemu
