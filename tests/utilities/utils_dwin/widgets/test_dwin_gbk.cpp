// Text field: the one write of text and blanking, the text's byte order and
// padding on the wire.
#include "utilities/utils_dwin/widgets/dwin_gbk.h"

#include "tests/utilities/utils_dwin/basic/panel_over_pty.h"
#include "tests/utilities/utils_dwin/widgets/widget_fixture.h"

#include <algorithm>

namespace dwintest {
namespace {

Wire zero_words(uint16_t addr, size_t count)
{
    Wire w = wire({0x5A, 0xA5, 0, 0x82, addr >> 8, addr & 0xFF});
    w.bytes[2] = static_cast<uint8_t>(2 * count + 3);
    w.bytes.resize(6 + 2 * count, 0);
    return w;
}

class DwinGbk : public WidgetTest {};

// The text followed by zeros to the end of the field, as one frame.
Wire text_field(uint16_t addr, const std::string& text, size_t words)
{
    Wire w = zero_words(addr, words);
    std::copy(text.begin(), text.end(), w.bytes.begin() + 6);
    return w;
}

TEST_F(DwinGbk, ShowWritesTheTextAndBlanksTheRestOfTheFieldInOneFrame)
{
    dwin_gbk_t field = dwin_gbk_create(page, 0x5000, 16);
    EXPECT_EQ(dwin_gbk_show_string(field, "10.0.0.1"), RET_EOK);
    EXPECT_EQ(writes(), (std::vector<Wire>{wire({0x5A, 0xA5, 0x23, 0x82, 0x50, 0x00, 0x31, 0x30, 0x2E, 0x30, 0x2E,
                                                 0x30, 0x2E, 0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 0, 0, 0, 0, 0})}));
}

TEST_F(DwinGbk, OddTextIsPaddedWithZeros)
{
    dwin_gbk_t field = dwin_gbk_create(page, 0x5000, 4);
    EXPECT_EQ(dwin_gbk_show_string(field, "abc"), RET_EOK);
    EXPECT_EQ(writes(), std::vector<Wire>{text_field(0x5000, "abc", 4)});
}

struct SizeCase {
    const char* name;
    uint16_t max_len;
    size_t text_bytes;
    std::vector<size_t> frame_words;  // the words of each write that went out
    bool fit_assertion;
};

class DwinGbkSizes : public WidgetTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(DwinGbkSizes, WritesAsManyWordsAsTheFieldOrTheTextNeeds)
{
    const SizeCase& c = GetParam();
    dwin_gbk_t field = dwin_gbk_create(page, 0x5000, c.max_len);
    const std::string text(c.text_bytes, 'x');
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_gbk_show_string(field, text.c_str()), RET_EOK);
    const std::string console = testing::internal::GetCapturedStdout();
    std::vector<size_t> words;
    for (const Wire& w : writes()) words.push_back((w.bytes.size() - 6) / 2);
    EXPECT_EQ(words, c.frame_words);
    EXPECT_EQ(console.find("Assertion failed: ((len/2 + len%2)*2) <= gbk->max_len, file: ") != std::string::npos,
              c.fit_assertion)
        << console;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DwinGbkSizes,
    ::testing::ValuesIn(std::vector<SizeCase>{
        {"EmptyText", 16, 0, {16}, false},
        {"TextOfHalfTheFieldsWords", 16, 16, {16}, false},
        // The fit check compares the text's bytes with the field's words.
        {"TextFillsTheField", 16, 32, {16}, true},
        // Longer than the field: the text as it is, as a clear and the text left it.
        {"TextLongerThanTheField", 2, 5, {3}, true},
        {"LargestField", 126, 10, {126}, false},
        // Beyond one frame: the clear goes out, the text is refused.
        {"TextBeyondOneFrame", 64, 253, {64}, true},
        // The clear is refused, the text goes out.
        {"FieldBeyondOneFrame", 127, 10, {5}, false},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DwinGbk, ShowAndClearSucceedOverADeadLink)
{
    dwin_gbk_t field = dwin_gbk_create(page, 0x5000, 8);
    link.short_writes = 100000;
    EXPECT_EQ(dwin_gbk_show_string(field, "x"), RET_EOK);
    EXPECT_EQ(dwin_gbk_clear(field), RET_EOK);
}

TEST(DwinGbkOverPty, TheFieldShowsTheTextAsGbk)
{
    PanelOverPty unit;
    dwin_page_t page = dwin_page_create(30);
    unit.panel->write_vars(0x5000, std::vector<uint16_t>(16, 0x4141));
    dwin_gbk_t field = dwin_gbk_create(page, 0x5000, 16);
    ASSERT_EQ(dwin_gbk_show_string(field, "10.0.0.1"), RET_EOK);
    EXPECT_TRUE(unit.panel->wait_until([&] { return unit.panel->text(0x5000, 16) == "10.0.0.1"; }));
    EXPECT_EQ(unit.panel->vars(0x5004, 12), std::vector<uint16_t>(12, 0)) << "the whole field was blanked";
    const auto received = unit.panel->received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(Wire{received[0]}, text_field(0x5000, "10.0.0.1", 16));
}

}  // namespace
}  // namespace dwintest
