// Text field: blanking, the text's byte order and padding on the wire.
#include "utilities/utils_dwin/widgets/dwin_gbk.h"

#include "tests/utilities/utils_dwin/basic/panel_over_pty.h"
#include "tests/utilities/utils_dwin/widgets/widget_fixture.h"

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

TEST_F(DwinGbk, ShowBlanksTheWholeFieldThenWritesTheText)
{
    dwin_gbk_t field = dwin_gbk_create(page, 0x5000, 16);
    EXPECT_EQ(dwin_gbk_show_string(field, "10.0.0.1"), RET_EOK);
    EXPECT_EQ(writes(), (std::vector<Wire>{zero_words(0x5000, 16),
                                           wire({0x5A, 0xA5, 0x0B, 0x82, 0x50, 0x00, 0x31, 0x30, 0x2E, 0x30, 0x2E,
                                                 0x30, 0x2E, 0x31})}));
}

TEST_F(DwinGbk, OddTextIsPaddedWithOneZeroByte)
{
    dwin_gbk_t field = dwin_gbk_create(page, 0x5000, 4);
    EXPECT_EQ(dwin_gbk_show_string(field, "abc"), RET_EOK);
    EXPECT_EQ(writes().back(), wire({0x5A, 0xA5, 0x07, 0x82, 0x50, 0x00, 0x61, 0x62, 0x63, 0x00}));
}

TEST_F(DwinGbk, TextLongerThanTheFieldIsReportedAndWrittenAnyway)
{
    dwin_gbk_t field = dwin_gbk_create(page, 0x5000, 2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_gbk_show_string(field, "abc"), RET_EOK);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("Assertion failed: ((len/2 + len%2)*2) <= gbk->max_len, file: "), std::string::npos)
        << console;
    EXPECT_EQ(writes().back(), wire({0x5A, 0xA5, 0x07, 0x82, 0x50, 0x00, 0x61, 0x62, 0x63, 0x00}));
}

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
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(Wire{received[0]}, zero_words(0x5000, 16));
}

}  // namespace
}  // namespace dwintest
