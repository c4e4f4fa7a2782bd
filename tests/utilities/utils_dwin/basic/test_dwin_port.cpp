// Adaptation layer: text preparation, the receive wait, the reply mailbox
// handoff and the console formats.
#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/basic/dwin_trans.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/utilities/utils_dwin/basic/fake_link.h"

namespace dwintest {
namespace {

using dwintest::operator<<;

// Here words holds the expected values as the host reads them, with the earlier character in the
// high byte: "ab" is 0x61 0x62 and gives 0x6162.
struct TextCase {
    const char* name;
    const char* text;
    std::vector<uint16_t> words;
};

class DwinStringConv : public ::testing::TestWithParam<TextCase> {};

TEST_P(DwinStringConv, GivesWordsThatKeepTheTextOrderOnTheWire)
{
    const TextCase& c = GetParam();
    // The alignment is needed because the same storage is read back as uint16_t. The zero fill
    // lets the loop at the end tell untouched bytes from converted ones.
    alignas(uint16_t) char buffer[16] = {0};
    std::strcpy(buffer, c.text);
    const uint16_t* words = dwin_string_conv(buffer);
    // Equal addresses show that the conversion works in place, so the caller's text is overwritten
    // and the words live as long as its buffer.
    EXPECT_EQ(static_cast<const void*>(words), static_cast<void*>(buffer));
    EXPECT_EQ(std::vector<uint16_t>(words, words + c.words.size()), c.words);
    // The conversion covers the padded text only; the rest stays zero.
    for (size_t i = c.words.size() * 2; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Texts, DwinStringConv,
                         ::testing::ValuesIn(std::vector<TextCase>{
                             {"OddLengthPadsWithZero", "abc", {0x6162, 0x6300}},
                             {"EvenLength", "10.0", {0x3130, 0x2E30}},
                             {"OneByte", "A", {0x4100}},
                             {"Empty", "", {}},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DwinUartRecv, WaitsOnArrivalUntilItsTimeIsUp)
{
    FakeLink link;
    uint8_t buffer[DWIN_UART_RX_SIZE];
    EXPECT_EQ(dwin_uart_recv(buffer, 1000), 0);
    EXPECT_EQ(link.now_ms, 1000u);
    // FakeLink counts sleeps separately from the clock, so a loop of short sleeps would fail here
    // although it ended at the same 1000 ms.
    EXPECT_EQ(link.sleeps, 0) << "no polling";
}

// The third byte counts what follows it: 0x04 covers the command 0x83, the address 0x0014 and the
// count 0x01. In the reply, 0x06 also covers the data word 0x0046, page 70, which makes nine bytes
// in all.
const Bytes kPageReadRequest = {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01};
const Bytes kPageReply = {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x46};

// Writes the page read request, so the mailbox waits for its answer.
void request_page(FakeLink& link)
{
    Bytes request = kPageReadRequest;
    // A failed ASSERT returns from this helper alone; the calling test goes on.
    ASSERT_EQ(dwin_uart_send(request.data(), static_cast<uint16_t>(request.size())), request.size());
    link.sent.clear();
}

TEST(DwinUartRecv, TakesAFrameTheMomentItArrives)
{
    FakeLink link;
    request_page(link);
    link.arrive(kPageReply, 495);
    uint8_t buffer[DWIN_UART_RX_SIZE];
    EXPECT_EQ(dwin_uart_recv(buffer, 1000), 9);
    EXPECT_EQ(link.now_ms, 495u);
    EXPECT_EQ(Wire{Bytes(buffer, buffer + 9)}, Wire{kPageReply});
}

TEST(DwinUartSend, EmptiesTheMailboxSoAnOlderFrameIsNeverTakenAsTheReply)
{
    FakeLink link;
    request_page(link);
    link.arrive(kPageReply, 0);
    // Proves the mailbox is full first; otherwise the empty flag after the second send would show
    // nothing.
    ASSERT_EQ(link.read_flag(), 1);
    Bytes again = kPageReadRequest;
    EXPECT_EQ(dwin_uart_send(again.data(), static_cast<uint16_t>(again.size())), again.size());
    EXPECT_EQ(link.read_flag(), 0);
}

TEST(DwinUartSend, AfterAWriteNoFrameEntersTheMailbox)
{
    FakeLink link;
    request_page(link);
    // Command 0x82 marks a write. It replaces the pending page read, so even a frame that would
    // have answered that read stays out.
    uint8_t jump[] = {0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x14};
    EXPECT_EQ(dwin_uart_send(jump, sizeof jump), sizeof jump);
    link.arrive(kPageReply, 0);
    EXPECT_EQ(link.read_flag(), 0) << "a write expects nothing";
}

TEST(DwinUartSend, ReplyLandingAsTheWriteReturnsIsKept)
{
    FakeLink link;
    link.answer = answer_reads(0x0014, {0x0046});
    // With no delay the answer lands during the send itself. If the mailbox were emptied after the
    // write instead of before it, this reply would be lost and the read would have to ask again.
    link.answer_delay_ms = 0;  // in the slot before the send hook has returned
    uint16_t page = 0;
    EXPECT_EQ(dwin_var_read(0x0014, &page, 1), RET_EOK);
    EXPECT_EQ(dwin_word_get(&page, 0), 0x0046);
    EXPECT_LE(link.now_ms, 1u) << "no longer than the request's own 0.6 ms on the wire";
}

TEST(DwinUartDrain, WaitsUntilTheOutputQueueIsEmptyOrTheTimeIsUp)
{
    FakeLink link;
    link.baud = 9600;
    link.queue_output(960);  // one second of wire
    EXPECT_EQ(dwin_uart_drain(5000), RET_EOK);
    EXPECT_EQ(link.now_ms, 1000u);
    link.queue_output(960);
    // The second 960 bytes again need a full second, so 400 ms runs out first and the clock stops
    // at 1000 + 400.
    EXPECT_EQ(dwin_uart_drain(400), RET_ETIMEOUT);
    EXPECT_EQ(link.now_ms, 1400u);
}

TEST(DwinConsole, AssertionLineNamesConditionFileAndLineAndCarriesOn)
{
    testing::internal::CaptureStdout();
    DWIN_ASSERT(1 == 2);
    const std::string out = testing::internal::GetCapturedStdout();
    // The offset ties this line to the DWIN_ASSERT two lines up; inserting or removing a line
    // between them breaks the expected text. Reaching this point also shows that a failed
    // assertion does not stop the program.
    const std::string line = std::to_string(__LINE__ - 2);
    EXPECT_EQ(out, "[\x1b[32mdwin\x1b[0m] Assertion failed: 1 == 2, file: test_dwin_port.cpp, line: " + line + "\n");
}

}  // namespace
}  // namespace dwintest
