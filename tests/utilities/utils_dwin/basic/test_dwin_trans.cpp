// Link layer: frames on the wire, reply matching, retries and the deadline,
// and the refusal of transfers that cannot fit one frame.
#include "utilities/utils_dwin/basic/dwin_trans.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "tests/support/bytes.h"
#include "tests/utilities/utils_dwin/basic/fake_link.h"
#include "tests/utilities/utils_dwin/basic/panel_over_pty.h"
#include "utilities/utils_dwin/basic/dwin_port.h"

namespace dwintest {
namespace {

using testsupport::joined;
using testsupport::slice;

using dwintest::operator<<;

// The line a variable read prints for each second that passes without a reply. Tests compare
// captured console output with it, so the colour codes, the dashes and the closing \r\n have to
// match byte for byte.
const std::string kEmptyWait = "[\x1b[32mdwin\x1b[0m] dwin_uart_recv rx_len:0 ---------------------------\r\n";

// One write and the exact frame it must put on the wire. The write is stored as a callable because
// it may run only once the test body has a live FakeLink; called while the table is built, it
// would reach the controller's real hooks.
struct WriteCase {
    const char* name;
    std::function<cc_err_t()> call;
    Wire expected;
};

class DwinWriteFrame : public ::testing::TestWithParam<WriteCase> {};

// The link has no answer set, so the panel stays silent. RET_EOK therefore also shows that a write
// does not wait for the panel's acknowledgement.
TEST_P(DwinWriteFrame, GoesOutAsOneWholeFrame)
{
    FakeLink link;
    EXPECT_EQ(GetParam().call(), RET_EOK);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0], GetParam().expected);
}

const uint16_t kPageSwitch[] = {0x5A01, 0x0014};
const uint8_t kRegBytes[] = {0x01, 0x02, 0x03};

// The third byte counts everything after itself: one command byte, two address bytes and the data.
// Two words give 3 + 4 = 7. Three bytes written into a field of three words are padded to six,
// giving 3 + 6 = 9. With a null source and no bytes, a two-word field still goes out as four
// zeros, which blanks it on the panel.
INSTANTIATE_TEST_SUITE_P(
    Frames, DwinWriteFrame,
    ::testing::ValuesIn(std::vector<WriteCase>{
        {"VariableWriteWordsHighByteFirst", [] { return dwin_var_write(0x0084, kPageSwitch, 2); },
         wire({0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x14})},
        {"VariableWriteOfNoWords", [] { return dwin_var_write(0x5000, kPageSwitch, 0); },
         wire({0x5A, 0xA5, 0x03, 0x82, 0x50, 0x00})},
        {"RegisterWriteBytesInOrder", [] { return dwin_reg_write(0x0103, kRegBytes, 3); },
         wire({0x5A, 0xA5, 0x06, 0x80, 0x01, 0x03, 0x01, 0x02, 0x03})},
        {"VariableWriteOfBytesPadsToItsWords",
         [] { return dwin_var_write_bytes(0x2000, kRegBytes, 3, 3); },
         wire({0x5A, 0xA5, 0x09, 0x82, 0x20, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00})},
        {"VariableWriteOfNoBytesBlanksTheField", [] { return dwin_var_write_bytes(0x2000, nullptr, 0, 2); },
         wire({0x5A, 0xA5, 0x07, 0x82, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00})},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DwinVarRead, SendsTheRequestAndHandsBackTheReplyBytesInWireOrder)
{
    FakeLink link;
    link.answer = answer_reads(0x0014, {0x0046});
    // Starts at a value the reply does not contain, so a read that returned RET_EOK without
    // storing anything would be noticed.
    uint16_t out = 0xFFFF;
    EXPECT_EQ(dwin_var_read(0x0014, &out, 1), RET_EOK);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0], wire({0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01}));
    // The library copies the reply's data bytes as they came, high byte first, without converting
    // them to host order. On a little-endian machine the plain integer would read 0x4600, so
    // callers must go through dwin_word_get to get 0x0046.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&out);
    EXPECT_EQ(Wire{Bytes(bytes, bytes + 2)}, wire({0x00, 0x46}));
    EXPECT_EQ(dwin_word_get(&out, 0), 0x0046);
}

// A malformed reply and plain silence both end in RET_ETIMEOUT. Only the elapsed fake time and the
// number of requests tell them apart, which is what at_once selects.
struct ReplyCase {
    const char* name;
    Bytes chunk;
    cc_err_t result;
    bool at_once;  // false: passed over, the read asks again until its deadline
};

// Frames that reach a two-word read of 0x1000 first.
class DwinVarReadReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(DwinVarReadReply, FirstFrameForTheRequestDecides)
{
    FakeLink link;
    // Scheduled before the read starts, at fake time 0, so the frame lands 15 ms into the first
    // wait.
    link.arrive(GetParam().chunk, 15);
    // A marker for untouched memory: a reply has to pass its checks before anything is copied into
    // the caller's words.
    uint16_t out[2] = {0xEEEE, 0xEEEE};
    EXPECT_EQ(dwin_var_read(0x1000, out, 2), GetParam().result);
    if (GetParam().result == RET_EOK) {
        EXPECT_EQ(dwin_word_get(out, 0), 0x1234);
        EXPECT_EQ(dwin_word_get(out, 1), 0xABCD);
    } else {
        EXPECT_EQ(out[0], 0xEEEE) << "a rejected reply leaves the caller's words alone";
    }
    if (GetParam().at_once) {
        EXPECT_EQ(link.now_ms, 15u);
        EXPECT_EQ(link.sent.size(), 1u) << "decided by the first frame for the request";
    } else {
        // Nothing usable came, so the read asked once per fake second until its 50-second
        // deadline: 50 requests.
        EXPECT_EQ(link.now_ms, 50'000u);
        EXPECT_EQ(link.sent.size(), 50u);
    }
}

// A correct answer to a two-word read of 0x1000. Its length byte is 4 + 2 x 2 = 8, for command,
// address, count and four data bytes. The cases below change it by index: 2 is the length, 3 the
// command, 4 and 5 the address, 6 the word count.
const Bytes kReply = {0x5A, 0xA5, 0x08, 0x83, 0x10, 0x00, 0x02, 0x12, 0x34, 0xAB, 0xCD};

// Takes the frame by value, so the shared constant stays intact. The index is not checked and must
// lie inside the frame.
Bytes with(Bytes bytes, size_t index, uint8_t value)
{
    bytes[index] = value;
    return bytes;
}

// Command and address decide whether a frame belongs to the request; length and count decide
// whether it is accepted. A length of 6 allows for one word only, so it contradicts the count of 2
// and the read fails at once. A different command or address byte makes it someone else's frame,
// and waiting goes on.
INSTANTIATE_TEST_SUITE_P(
    Chunks, DwinVarReadReply,
    ::testing::ValuesIn(std::vector<ReplyCase>{
        {"Reply", kReply, RET_EOK, true},
        {"WrongLength", with(kReply, 2, 0x06), RET_ETIMEOUT, true},
        {"WrongCount", with(kReply, 6, 0x01), RET_ETIMEOUT, true},
        {"ShortReply", {0x5A, 0xA5, 0x06, 0x83, 0x10, 0x00, 0x02, 0x12, 0x34}, RET_ETIMEOUT, true},
        // Not for this request: passed over, the read waits out its deadline.
        {"OtherCommand", with(kReply, 3, 0x81), RET_ETIMEOUT, false},
        {"OtherAddressHigh", with(kReply, 4, 0x11), RET_ETIMEOUT, false},
        {"OtherAddressLow", with(kReply, 5, 0x01), RET_ETIMEOUT, false},
        {"TouchReportAndNothingMore", {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12}, RET_ETIMEOUT, false},
        {"WriteAckAndNothingMore", {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B}, RET_ETIMEOUT, false},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DwinVarReadReply, AFrameForTheRequestWithTheWrongCountFailsAtOnceAlsoAfterARepeat)
{
    // 15 ms: an answer to the first request; 1500 ms: to its repeat.
    for (const uint32_t arrival : {15u, 1500u}) {
        SCOPED_TRACE(arrival);
        FakeLink link;
        link.arrive(with(kReply, 6, 0x01), arrival);
        uint16_t out[2] = {};
        EXPECT_EQ(dwin_var_read(0x1000, out, 2), RET_ETIMEOUT);
        EXPECT_EQ(link.now_ms, arrival);
        // The repeat goes out about one second after the first request, so a frame at 1500 ms
        // finds two requests sent and one at 15 ms finds a single one.
        EXPECT_EQ(link.sent.size(), arrival < 1000 ? 1u : 2u);
    }
}

// What else arrives between the request and its reply is passed over, and
// the reply is taken the moment it lands.
struct MeanwhileCase {
    const char* name;
    std::vector<Bytes> before;  // arriving 5 ms after the request, in order
};

class DwinReadMeanwhile : public ::testing::TestWithParam<MeanwhileCase> {};

TEST_P(DwinReadMeanwhile, TheReplyIsStillTakenWhenItComes)
{
    FakeLink link;
    for (const Bytes& frame : GetParam().before) link.arrive(frame, 5);
    // 900 ms is still inside the first one-second wait. A single request is therefore expected,
    // and a second one would mean that an unrelated frame had cut the wait short.
    link.arrive(kReply, 900);
    uint16_t out[2] = {};
    EXPECT_EQ(dwin_var_read(0x1000, out, 2), RET_EOK);
    EXPECT_EQ(dwin_word_get(out, 1), 0xABCD);
    EXPECT_EQ(link.now_ms, 900u);
    EXPECT_EQ(link.sent.size(), 1u) << "what is passed over does not make the read ask again";
}

const Bytes kAck = {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B};
// A touch report carries the same command, 83, as a variable reply. Only its address, 0x96FF,
// keeps it from being taken for the answer to a read of 0x1000.
const Bytes kTouch = {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12};

// Each frame differs from the awaited reply in command, address or both. The register reply is the
// closest: it has the same address, 0x1000, but command 81 instead of 83.
INSTANTIATE_TEST_SUITE_P(
    Frames, DwinReadMeanwhile,
    ::testing::ValuesIn(std::vector<MeanwhileCase>{
        {"LateWriteAck", {kAck}},
        {"AcksOfTwoWrites", {kAck, kAck}},
        {"TouchReport", {kTouch}},
        {"LateReplyToAnotherRead", {{0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x46}}},
        {"RegisterReplyForTheSameAddress", {{0x5A, 0xA5, 0x06, 0x81, 0x10, 0x00, 0x02, 0x11, 0x22}}},
        {"ATouchStorm", std::vector<Bytes>(20, kTouch)},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// In a register frame the count is in bytes, not words: a count of 2 brings two data bytes and a
// length of 4 + 2 = 6. The write acknowledgement that lands first, at 5 ms, must not end the wait.
TEST(DwinRegRead, AcceptsItsReply)
{
    FakeLink link;
    link.arrive({0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B}, 5);
    link.arrive({0x5A, 0xA5, 0x06, 0x81, 0x00, 0x03, 0x02, 0x11, 0x22}, 20);
    uint8_t out[2] = {};
    EXPECT_EQ(dwin_reg_read(0x0003, out, 2), RET_EOK);
    EXPECT_EQ(link.sent.at(0), wire({0x5A, 0xA5, 0x04, 0x81, 0x00, 0x03, 0x02}));
    EXPECT_EQ(Wire{Bytes(out, out + 2)}, wire({0x11, 0x22}));
}

TEST(DwinWrite, RetriesAShortWriteFiveMillisecondsLater)
{
    FakeLink link;
    link.short_writes = 3;
    EXPECT_EQ(dwin_var_write(0x0084, kPageSwitch, 2), RET_EOK);
    // The attempts at 0, 5 and 10 ms go out short and the one at 15 ms goes out whole. The link
    // records short attempts too, hence four entries.
    EXPECT_EQ(link.sent.size(), 4u);
    EXPECT_EQ(link.now_ms, 15u);
}

TEST(DwinWrite, GivesUpAfterTwoHundredAttemptsOnADeadPort)
{
    FakeLink link;
    link.short_writes = 1000;
    EXPECT_EQ(dwin_var_write(0x0084, kPageSwitch, 2), RET_ETIMEOUT);
    EXPECT_EQ(link.sent.size(), 200u);
    // 200 attempts with 5 ms after each, the last one included; without that final pause the clock
    // would stop at 995.
    EXPECT_EQ(link.now_ms, 1000u);
}

const Wire kPageRead = wire({0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01});

// Gaps between the requests of one read, in fake milliseconds.
std::vector<uint64_t> gaps(const FakeLink& link)
{
    std::vector<uint64_t> out;
    // Starts at the second request. With fewer than two requests the result is empty and a loop
    // over it checks nothing, so callers assert the number of requests first.
    for (size_t i = 1; i < link.sent_at_ms.size(); ++i) out.push_back(link.sent_at_ms[i] - link.sent_at_ms[i - 1]);
    return out;
}

TEST(DwinRead, SilentPanelIsAskedAgainEverySecondUntilTheFiftySecondDeadline)
{
    FakeLink link;
    uint16_t out;
    // Only one stdout capture can be active at a time in GoogleTest, so each capture has to be
    // closed with GetCapturedStdout, even where the text is not used.
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_var_read(0x0014, &out, 1), RET_ETIMEOUT);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(link.now_ms, 50'000u);
    ASSERT_EQ(link.sent.size(), 50u);
    for (const Wire& request : link.sent) EXPECT_EQ(request, kPageRead);
    // A second from when the 7 bytes left the port at 115200 baud (0.6 ms).
    for (uint64_t gap : gaps(link)) {
        EXPECT_GE(gap, 1000u);
        EXPECT_LE(gap, 1002u);
    }
    std::string fifty;
    for (int i = 0; i < 50; ++i) fifty += kEmptyWait;
    // Compared as a whole: one line for each empty second and no other output.
    EXPECT_EQ(console, fifty);
}

TEST(DwinRead, APanelThatAnswersAgainIsAnsweredWithinASecond)
{
    FakeLink link;
    // The panel stays silent until 3500 ms. Changing the answer sends nothing by itself, so the
    // read succeeds only through its next repeat, shortly after 4000 ms, with the reply a few
    // milliseconds later.
    link.at(3500, [&] { link.answer = answer_reads(0x0014, {70}); });
    uint16_t out = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_var_read(0x0014, &out, 1), RET_EOK);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dwin_word_get(&out, 0), 70);
    EXPECT_GT(link.now_ms, 3500u);
    EXPECT_LT(link.now_ms, 4510u);
}

TEST(DwinRead, AtSlowRatesAWaitLastsTwoLongestFramesOnTheWire)
{
    FakeLink link;
    link.baud = 2400;
    uint16_t out;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_var_read(0x0014, &out, 1), RET_ETIMEOUT);
    const std::string console = testing::internal::GetCapturedStdout();
    // 2 x 258 bytes x 10 bits at 2400 baud after the request's 7 bytes (29 ms) left.
    ASSERT_GE(link.sent.size(), 2u);
    // 258 bytes is the largest frame, so two of them take 5160 x 10 / 2400 bits per second = 2150
    // ms. With the 29 ms for the request itself, a repeat comes about every 2180 ms instead of
    // every second.
    for (uint64_t gap : gaps(link)) {
        EXPECT_GE(gap, 2150u + 29u);
        EXPECT_LE(gap, 2150u + 31u);
    }
    size_t lines = 0;
    // Counts the lines by searching on from each hit. At this rate only about 23 requests fit into
    // 50 seconds, so the number of reports cannot be derived from the number of requests.
    for (size_t at = console.find(kEmptyWait); at != std::string::npos; at = console.find(kEmptyWait, at + 1)) ++lines;
    EXPECT_EQ(lines, 50u) << "the empty wait is still reported once a second";
}

TEST(DwinRead, AWaitIsTimedFromWhenTheRequestLeftThePort)
{
    FakeLink link;
    link.baud = 9600;
    link.queue_output(2880);  // a redraw still going out: 3 s at 9600 baud
    uint16_t out;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_var_read(0x0014, &out, 1), RET_ETIMEOUT);
    testing::internal::GetCapturedStdout();
    ASSERT_GE(link.sent_at_ms.size(), 2u);
    // The write is handed to the port at once, behind the queued output; only the wait for the
    // answer is pushed back.
    EXPECT_EQ(link.sent_at_ms[0], 0u);
    // The request's 7 bytes leave 3007 ms after the write; a second later, the repeat.
    EXPECT_GE(link.sent_at_ms[1], 4007u);
    EXPECT_LE(link.sent_at_ms[1], 4010u);
}

TEST(DwinRead, AnAdapterThatNeverSendsCostsOnlyTheDeadline)
{
    FakeLink link;
    link.baud = 9600;
    link.queue_output(200'000);  // more than three minutes of wire: it never empties in time
    uint16_t out;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_var_read(0x0014, &out, 1), RET_ETIMEOUT);
    testing::internal::GetCapturedStdout();
    // The deadline runs from the start of the read, not from when the request leaves the port.
    // Otherwise a port that never drains would hold the caller for minutes.
    EXPECT_EQ(link.now_ms, 50'000u);
    EXPECT_EQ(link.sent.size(), 1u) << "nothing is asked again before the request went out";
}

// The panel was away for the first request: its answers to both the first
// and the second come after the second went out. The read takes one; the
// other, the same answer, must not answer the next read, which the panel
// answers with the page it shows now.
TEST(DwinRead, AnAnswerToAnEarlierCopyNeverAnswersTheNextRead)
{
    // The first request goes out at 0 and its repeat at about 1001 ms, so both answers arrive when
    // two copies have been sent. The read ends on the one at 1500 and leaves the one at 1502 still
    // on its way.
    FakeLink link;
    link.arrive(var_report(0x0014, {70}), 1500);
    link.arrive(var_report(0x0014, {70}), 1502);
    uint16_t out = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_var_read(0x0014, &out, 1), RET_EOK);
    EXPECT_EQ(dwin_word_get(&out, 0), 70);
    EXPECT_EQ(link.now_ms, 1500u);
    EXPECT_EQ(link.sent.size(), 2u);

    // From here the panel shows page 20. If the next read were sent at once, the leftover 70 could
    // arrive first and be taken for its answer.
    link.answer = answer_reads(0x0014, {20});
    EXPECT_EQ(dwin_var_read(0x0014, &out, 1), RET_EOK);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dwin_word_get(&out, 0), 20);
    ASSERT_EQ(link.sent.size(), 3u);
    // One slice from when the second copy left the port.
    EXPECT_GE(link.sent_at_ms[2], link.sent_at_ms[1] + 1000);
    EXPECT_LE(link.sent_at_ms[2], link.sent_at_ms[1] + 1002);

    // Sent once: the read after it does not wait.
    const uint64_t before = link.now_ms;
    // The previous read needed only one request and got its answer, so no further answer is owed
    // for this address.
    EXPECT_EQ(dwin_var_read(0x0014, &out, 1), RET_EOK);
    EXPECT_LT(link.now_ms - before, 10u);
}

// A read of another address cannot take the owed answers (the mailbox takes
// only frames for the request written last): it goes at once, and the read
// of the repeated address still waits them out.
TEST(DwinRead, OnlyAReadOfTheSameAddressWaitsForTheOwedAnswers)
{
    FakeLink link;
    // Two requests go out but only one answer ever comes. The library cannot know that, so it
    // still has to allow for a second one.
    link.arrive(var_report(0x0014, {70}), 1500);
    uint16_t out = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_var_read(0x0014, &out, 1), RET_EOK);
    ASSERT_EQ(link.sent.size(), 2u);

    link.answer = [](const Bytes& frame) {
        // The address sits in bytes 4 and 5, high byte first: 00 14 gives 0x0014. Answering by
        // address lets one panel serve both reads with different words.
        const uint16_t addr = static_cast<uint16_t>(frame[4] << 8 | frame[5]);
        const uint16_t word = addr == 0x0014 ? 20 : 0x5A00;
        return std::vector<Bytes>{var_report(addr, {word})};
    };
    const uint64_t before = link.now_ms;
    EXPECT_EQ(dwin_var_read(0x0080, &out, 1), RET_EOK);
    EXPECT_LT(link.now_ms - before, 10u) << "another address does not wait";
    // The read of 0x0080 in between must not clear what is owed for 0x0014.
    EXPECT_EQ(dwin_var_read(0x0014, &out, 1), RET_EOK);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dwin_word_get(&out, 0), 20);
    EXPECT_GE(link.sent_at_ms.back(), link.sent_at_ms[1] + 1000) << "the repeated address waits out its slice";
}

TEST(DwinRead, FramesForOtherRequestsDoNotExtendTheDeadline)
{
    FakeLink link;
    // A touch every 700 ms, less than the one-second wait, continuing well past 50 seconds. A read
    // that restarted its timing on each frame would run far beyond the deadline.
    for (uint32_t at = 100; at < 120'000; at += 700) link.arrive(kTouch, at);
    uint16_t out;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_var_read(0x0014, &out, 1), RET_ETIMEOUT);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(link.now_ms, 50'000u);
}

TEST(DwinRead, RegisterReadWaitsAsLongWithoutAWord)
{
    FakeLink link;
    uint8_t out[1];
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_reg_read(0x0003, out, 1), RET_ETIMEOUT);
    // Unlike a variable read, a register read prints nothing for its empty seconds.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(link.now_ms, 50'000u);
}

TEST(DwinRead, WaitsForTheReplyEvenWhenTheRequestWentOutShort)
{
    FakeLink link;
    link.short_writes = 1000;
    // The reply is scheduled by hand because the link's answer callback runs only for frames that
    // went out whole, and here the request does not.
    link.arrive(var_report(0x0014, {0x005A}), 1500);
    uint16_t out = 0;
    EXPECT_EQ(dwin_var_read(0x0014, &out, 1), RET_EOK);
    EXPECT_EQ(dwin_word_get(&out, 0), 0x005A);
}

// A frames_sent of 0 marks a refused transfer; the test then also expects the assertion text and a
// clock that has not moved.
struct LimitCase {
    const char* name;
    std::function<cc_err_t()> call;
    cc_err_t result;
    size_t frames_sent;
};

// Transfers a frame or the reply slot cannot hold are refused at once.
class DwinLimit : public ::testing::TestWithParam<LimitCase> {};

// Both buffers are larger than the biggest transfer tried, the refused ones included: 127 words
// and 253 bytes. The cases share them, so no case may rely on their contents.
uint16_t big_words[130];
uint8_t big_bytes[256];

TEST_P(DwinLimit, LargestFitsOneMoreIsRefused)
{
    FakeLink link;
    link.answer = [](const Bytes& frame) -> std::vector<Bytes> {
        if (frame[3] != 0x83 && frame[3] != 0x81) return {};
        Bytes reply = frame;
        // The count is in words for command 83 and in bytes for 81. The reply reuses the seven
        // header bytes of the request and adds zeros: 28 words give 56 data bytes, a length byte
        // of 60 and a frame of 63 bytes.
        const size_t data = frame[3] == 0x83 ? 2u * frame[6] : frame[6];
        reply[2] = static_cast<uint8_t>(data + 4);
        reply.resize(7 + data, 0);
        return {reply};
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetParam().call(), GetParam().result);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(link.sent.size(), GetParam().frames_sent);
    if (GetParam().frames_sent == 0) {
        EXPECT_NE(console.find("Assertion failed: num <= DWIN_"), std::string::npos) << console;
        EXPECT_EQ(link.now_ms, 0u) << "refused without waiting";
    }
}

// A write is limited by the one-byte length: 3 + 252 = 255 fits, so 126 words or 252 bytes are the
// most. Reads stop at 56 data bytes, which is 28 words. For a padded write the size of the field
// counts, so 127 words are refused even with no bytes to copy, and five bytes do not fit two
// words.
INSTANTIATE_TEST_SUITE_P(
    Transfers, DwinLimit,
    ::testing::ValuesIn(std::vector<LimitCase>{
        {"VarWrite126Words", [] { return dwin_var_write(0x5000, big_words, 126); }, RET_EOK, 1},
        {"VarWrite127Words", [] { return dwin_var_write(0x5000, big_words, 127); }, RET_ERROR, 0},
        {"VarWriteBytes252In126Words", [] { return dwin_var_write_bytes(0x5000, big_bytes, 252, 126); }, RET_EOK,
         1},
        {"VarWriteBytes127Words", [] { return dwin_var_write_bytes(0x5000, big_bytes, 0, 127); }, RET_ERROR, 0},
        {"VarWriteBytesMoreThanItsWords", [] { return dwin_var_write_bytes(0x5000, big_bytes, 5, 2); }, RET_ERROR,
         0},
        {"RegWrite252Bytes", [] { return dwin_reg_write(0x0000, big_bytes, 252); }, RET_EOK, 1},
        {"RegWrite253Bytes", [] { return dwin_reg_write(0x0000, big_bytes, 253); }, RET_ERROR, 0},
        {"VarRead28Words", [] { return dwin_var_read(0x5000, big_words, 28); }, RET_EOK, 1},
        {"VarRead29Words", [] { return dwin_var_read(0x5000, big_words, 29); }, RET_ERROR, 0},
        {"RegRead56Bytes", [] { return dwin_reg_read(0x0000, big_bytes, 56); }, RET_EOK, 1},
        {"RegRead57Bytes", [] { return dwin_reg_read(0x0000, big_bytes, 57); }, RET_ERROR, 0},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DwinLimit, LargestWriteFillsTheLengthByte)
{
    FakeLink link;
    ASSERT_EQ(dwin_var_write(0x5000, big_words, 126), RET_EOK);
    // The two header bytes and the length byte are not counted in the length, so 255 makes a frame
    // of 258 bytes.
    EXPECT_EQ(link.sent.at(0).bytes.size(), 258u);
    EXPECT_EQ(link.sent.at(0).bytes[2], 255);
}

struct FieldCase {
    const char* name;
    uint16_t index;
    uint8_t byte;
    uint16_t word;
};

class DwinFrameField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(DwinFrameField, BytesBeyondTheFrameCountAsZero)
{
    // A 9-byte key report inside a buffer whose tail holds stale bytes.
    const uint8_t buffer[12] = {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12, 0x77, 0x77, 0x77};
    // The readers get 9, the length of the frame, not the 12 bytes of the buffer. A word at index
    // 8 takes 0x12 from the frame and zero for the missing low byte, giving 0x1200 and not 0x1277;
    // index 9 gives zero although 0x77 is stored there.
    EXPECT_EQ(dwin_frame_byte(buffer, 9, GetParam().index), GetParam().byte);
    EXPECT_EQ(dwin_frame_word(buffer, 9, GetParam().index), GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(Indexes, DwinFrameField,
                         ::testing::ValuesIn(std::vector<FieldCase>{
                             {"Address", 4, 0x96, 0x96FF},
                             {"LastWordInside", 7, 0x00, 0x0012},
                             {"WordHalfOutside", 8, 0x12, 0x1200},
                             {"WordOutside", 9, 0x00, 0x0000},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DwinTransOverPty, VariableReadOfTheCurrentPage)
{
    PanelOverPty unit;
    unit.panel->set_page(70);
    uint16_t out = 0;
    EXPECT_EQ(dwin_var_read(0x0014, &out, 1), RET_EOK);
    EXPECT_EQ(dwin_word_get(&out, 0), 70);
    EXPECT_EQ(Wire{unit.panel->received().back()}, wire({0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01}));
}

TEST(DwinTransOverPty, AckJoinedWithTheReplyInOneReadIsPassedOver)
{
    PanelOverPty unit;
    unit.panel->write_vars(0x5000, {0x1234, 0xABCD});
    unit.panel->set_fault(panelemu::Fault::JoinFrames);
    const uint16_t one = 1;
    // The write returns without collecting its acknowledgement, so the read that follows has to
    // deal with it.
    ASSERT_EQ(dwin_var_write(0x6000, &one, 1), RET_EOK);
    uint16_t out[2] = {};
    EXPECT_EQ(dwin_var_read(0x5000, out, 2), RET_EOK);
    EXPECT_EQ(dwin_word_get(out, 0), 0x1234);
    EXPECT_EQ(dwin_word_get(out, 1), 0xABCD);
}

// The link layer over the controller's real hooks, with the test playing
// the panel on the line: what follows the request arrives in the pieces a
// UART's reads cut it into, frames joined and cut across reads.
struct LineCase {
    const char* name;
    std::vector<Bytes> pieces;  // written one after the other, 2 ms apart
    cc_err_t result;
    std::vector<Bytes> queued;  // what the display thread gets, each once
};

class DwinReadOverCutLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(DwinReadOverCutLine, TakesTheReplyOrFailsAtOnceAndQueuesEachTouchOnce)
{
    PanelOverPty unit;
    // The emulator still records what it receives but sends no answers of its own, so the line
    // carries just the pieces written by the test.
    unit.panel->set_fault(panelemu::Fault::Silent);
    const Bytes request = {0x5A, 0xA5, 0x04, 0x83, 0x10, 0x00, 0x02};
    std::thread panel([&] {
        // Nothing may be written before the request has arrived, because the mailbox keeps only
        // frames that answer the request written last. A failed ASSERT leaves just this lambda;
        // the read then times out and the join below still completes.
        ASSERT_TRUE(unit.panel->wait_until([&] {
            const auto received = unit.panel->received();
            return !received.empty() && received.back() == request;
        }));
        for (const Bytes& piece : GetParam().pieces) {
            unit.rig.pty.write(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    uint16_t out[2] = {};
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(dwin_var_read(0x1000, out, 2), GetParam().result);
    // A rejected reply and an expired deadline give the same result code. Ten seconds is ample for
    // a few pieces 2 ms apart and far below the 50-second deadline, so the time tells them apart.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10)) << "no deadline waited out";
    // Has to come before the queue is drained, so that every piece has been written; a std::thread
    // destroyed while joinable would also end the program.
    panel.join();
    if (GetParam().result == RET_EOK) {
        EXPECT_EQ(dwin_word_get(out, 1), 0xABCD);
    }

    // Drained until 300 ms pass without a frame, so a touch queued twice shows up as an extra
    // entry.
    std::vector<Bytes> queued;
    while (auto frame = unit.take_queued(std::chrono::milliseconds(300))) queued.push_back(*frame);
    EXPECT_EQ(queued, GetParam().queued);
}

// Its length, 4 + 2 = 6, agrees with its count of one word, so it is well formed and fails only
// because two words were asked for.
const Bytes kOneWordReply = {0x5A, 0xA5, 0x06, 0x83, 0x10, 0x00, 0x01, 0x12, 0x34};

// The reply appears in the expected queue as well: taking it for the read does not remove it from
// what the display thread gets. The write acknowledgement does not appear there. The slices are
// half-open ranges, so 0 to 4 and 4 to 11 together make up the 11-byte reply.
INSTANTIATE_TEST_SUITE_P(
    Lines, DwinReadOverCutLine,
    ::testing::ValuesIn(std::vector<LineCase>{
        {"ReplyFollowedAtOnceByATouch", {joined({kReply, kTouch})}, RET_EOK, {kReply, kTouch}},
        {"ReplyAndTouchCutAcrossReads",
         {slice(kReply, 0, 4), joined({slice(kReply, 4, 11), slice(kTouch, 0, 2)}), slice(kTouch, 2, 9)},
         RET_EOK,
         {kReply, kTouch}},
        {"TouchBetweenRequestAndReply", {slice(kTouch, 0, 5), joined({slice(kTouch, 5, 9), kReply})}, RET_EOK,
         {kTouch, kReply}},
        {"LateAckJoinedWithACutReply", {joined({kAck, slice(kReply, 0, 7)}), slice(kReply, 7, 11)}, RET_EOK, {kReply}},
        // One word where two were asked, with the length of one word: a
        // frame the reader hands on, so the read fails at once.
        {"ReplyWithTheWrongCount", {joined({kTouch, kOneWordReply})}, RET_ETIMEOUT, {kTouch, kOneWordReply}},
    }),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dwintest
