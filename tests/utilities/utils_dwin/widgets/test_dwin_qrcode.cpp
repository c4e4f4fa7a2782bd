// QR code: the text goes out without blanking the area first.
#include "utilities/utils_dwin/widgets/dwin_qrcode.h"

#include "tests/utilities/utils_dwin/widgets/widget_fixture.h"

namespace dwintest {
namespace {

class DwinQrcode : public WidgetTest {};

TEST_F(DwinQrcode, ShowWritesOnlyTheTextAndClearBlanksTheArea)
{
    dwin_qrcode_t code = dwin_qrcode_create(page, 0x5800, 4);
    EXPECT_EQ(dwin_qrcode_show_url(code, "abc"), RET_EOK);
    EXPECT_EQ(dwin_qrcode_clear(code), RET_EOK);
    // Three letters are padded to two words, so the first length byte is 3 + 4 = 07 and the rest
    // of the area stays untouched. The clear covers all four words of the area: 3 + 8 = 0B.
    EXPECT_EQ(writes(), (std::vector<Wire>{wire({0x5A, 0xA5, 0x07, 0x82, 0x58, 0x00, 0x61, 0x62, 0x63, 0x00}),
                                           wire({0x5A, 0xA5, 0x0B, 0x82, 0x58, 0x00, 0, 0, 0, 0, 0, 0, 0, 0})}));
}

TEST_F(DwinQrcode, ItsOwnConditionTextsAreReported)
{
    testing::internal::CaptureStdout();
    // A size of 0 is reported, yet the record is still used below, where two bytes of text need 2
    // <= 0 and bring out the second message.
    dwin_qrcode_t code = dwin_qrcode_create(page, 0x5800, 0);
    dwin_qrcode_show_string(code, "ab");
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("Assertion failed: max_len > 0"), std::string::npos) << console;
    EXPECT_NE(console.find("Assertion failed: ((len/2 + len%2)*2) <= qrcode->max_len"), std::string::npos);
}

}  // namespace
}  // namespace dwintest
