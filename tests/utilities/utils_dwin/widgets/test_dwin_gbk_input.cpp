// Text input: the panel's typed-text reports and the two transfers.
#include "utilities/utils_dwin/widgets/dwin_gbk_input.h"

#include "tools/panel-emulator/gbk_text.h"
#include "tests/utilities/utils_dwin/basic/panel_over_pty.h"
#include "tests/utilities/utils_dwin/widgets/widget_fixture.h"

namespace dwintest {
namespace {

using dwintest::operator<<;

// One callback call. The text is copied into a string, so later comparisons do not depend on the
// buffer the callback was given.
struct Text {
    uint32_t addr;
    std::string text;
    uint8_t len;
    bool operator==(const Text& o) const { return addr == o.addr && text == o.text && len == o.len; }
};
// googletest calls this to print a mismatch. The cast keeps the length from being printed as a
// character; it comes out in hex, as std::hex is still in force.
void PrintTo(const Text& t, std::ostream* os) { *os << std::hex << t.addr << " \"" << t.text << "\" " << int(t.len); }
std::vector<Text> texts;
void on_text(uint32_t addr, uint8_t* text, uint8_t len)
{
    // The string is built up to the first zero byte, so the text must be terminated. The reported
    // length is kept apart and compared on its own, which shows a length that disagrees with the
    // text.
    texts.push_back({addr, reinterpret_cast<const char*>(text), len});
}

const std::string kNoContent = kPrefix + "gbk_input_event occurred,but no content was received.";

struct ReportCase {
    const char* name;
    Bytes frame;
    // Empty when the callback must not run at all, which differs from one entry holding an empty
    // text.
    std::vector<Text> texts;
    std::string console;
};

class DwinGbkInputReport : public WidgetTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(DwinGbkInputReport, TextEndsAtTheFirstFF)
{
    texts.clear();
    dwin_gbk_input_create(page, 0x6E90, on_text);
    EXPECT_EQ(dispatch(GetParam().frame), GetParam().console);
    EXPECT_EQ(texts, GetParam().texts);
}

// Only FF ends a text: 41 42 FF FF gives "AB" with length 2. A zero, or the end of the frame,
// before any FF means no callback and the console line instead. FF as the first byte is a valid
// empty text, so the callback runs with length 0.
INSTANTIATE_TEST_SUITE_P(
    Reports, DwinGbkInputReport,
    ::testing::ValuesIn(std::vector<ReportCase>{
        {"TwoLetters", {0x5A, 0xA5, 0x08, 0x83, 0x6E, 0x90, 0x02, 0x41, 0x42, 0xFF, 0xFF}, {{0x6E90, "AB", 2}}, ""},
        {"ZeroBeforeAnyFF", {0x5A, 0xA5, 0x08, 0x83, 0x6E, 0x90, 0x02, 0x41, 0x00, 0xFF, 0xFF}, {}, kNoContent},
        {"FrameEndsBeforeAnyFF", {0x5A, 0xA5, 0x06, 0x83, 0x6E, 0x90, 0x01, 0x41, 0x42}, {}, kNoContent},
        {"NothingTyped", {0x5A, 0xA5, 0x06, 0x83, 0x6E, 0x90, 0x01, 0xFF, 0xFF}, {{0x6E90, "", 0}}, ""},
        {"NoDataAtAll", {0x5A, 0xA5, 0x03, 0x83, 0x6E, 0x90}, {}, kNoContent},
    }),
    [](const auto& info) { return std::string(info.param.name); });

class DwinGbkInput : public WidgetTest {};

TEST_F(DwinGbkInput, WriteSendsTheTextInItsOwnOrderAndReadHandsItBack)
{
    dwin_gbk_input_t input = dwin_gbk_input_create(page, 0x6E90, on_text);
    const uint8_t abc[] = {'a', 'b', 'c'};
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_gbk_input_write(input, abc, 3), RET_EOK);
    // The four words hold the bytes 31 39 32 2E 31 36 38 00, which is "192.168" and its
    // terminator, high byte first in each word.
    link.answer = answer_reads(0x6E90, {0x3139, 0x322E, 0x3136, 0x3800});
    uint8_t text[9] = {};
    EXPECT_EQ(dwin_gbk_input_read(input, text, 4), RET_EOK);
    const std::string console = testing::internal::GetCapturedStdout();
    // Three bytes are rounded up to two words with a zero, so the length byte is 3 + 4 = 07. The
    // letters keep their order within each word.
    EXPECT_EQ(writes(), std::vector<Wire>{wire({0x5A, 0xA5, 0x07, 0x82, 0x6E, 0x90, 0x61, 0x62, 0x63, 0x00})});
    EXPECT_STREQ(reinterpret_cast<char*>(text), "192.168");
    // The success line has no line ending, so the next prefix follows it directly.
    EXPECT_EQ(console, kPrefix + "dwin_gbk_input_write : abc\n" + kPrefix + "dwin_gbk_input_read succeed ." +
                           kPrefix + "dwin_gbk_input_read : 192.168\n");
}

TEST_F(DwinGbkInput, TransferFailuresPrintTheirLines)
{
    dwin_gbk_input_t input = dwin_gbk_input_create(page, 0x6E90, on_text);
    link.answer = nullptr;
    // Large enough to outlast the retries, so the write really fails instead of recovering on a
    // later attempt.
    link.short_writes = 1000000;
    const uint8_t abc[] = {'a', 'b', 'c'};
    uint8_t text[8] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_gbk_input_write(input, abc, 3), 1);
    EXPECT_EQ(dwin_gbk_input_read(input, text, 4), 1);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find(kPrefix + "dwin_var_write(input->obj.value_addr,(uint16_t*)str, len) != RET_EOK ."),
              std::string::npos);
    EXPECT_NE(console.find(kPrefix + "dwin_gbk_input_read failed ."), std::string::npos);
}

TEST(DwinGbkInputOverPty, TypedTextReachesTheCallback)
{
    PanelOverPty unit;
    texts.clear();
    dwin_page_t page = dwin_page_create(30);
    dwin_gbk_input_create(page, 0x6E90, on_text);
    // The panel is put on the page that owns the input before anything is typed.
    unit.panel->set_page(30);
    unit.panel->inject_text(0x6E90, panelemu::utf8_to_gbk("10.0.0.1"));
    // Frames reach the widget only when dispatched; a failure here stops the test before it
    // compares a list that was never filled.
    ASSERT_TRUE(unit.dispatch_next());
    EXPECT_EQ(texts, (std::vector<Text>{{0x6E90, "10.0.0.1", 8}}));
}

}  // namespace
}  // namespace dwintest
