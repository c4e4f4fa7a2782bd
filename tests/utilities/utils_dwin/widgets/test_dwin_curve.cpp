// Curve: the channel frame on the wire and in the console.
#include "utilities/utils_dwin/widgets/dwin_curve.h"

#include "tests/utilities/utils_dwin/widgets/widget_fixture.h"

namespace dwintest {
namespace {

class DwinCurve : public WidgetTest {};

TEST_F(DwinCurve, ShowSendsOneChannelFrameAndPrintsIt)
{
    dwin_curve_t curve = dwin_curve_create(page, 3);
    const uint16_t points[] = {0x0102, 0x0304};
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_curve_show(curve, points, 2), RET_EOK);
    const std::string console = testing::internal::GetCapturedStdout();
    // The length byte 0D counts the 13 bytes from 82 on. After the address 0310 come 5A A5 01 00,
    // the channel 03, the point count 02 and the points, high byte first.
    const Wire expected = wire({0x5A, 0xA5, 0x0D, 0x82, 0x03, 0x10, 0x5A, 0xA5, 0x01, 0x00, 0x03, 0x02, 0x01, 0x02,
                                0x03, 0x04});
    EXPECT_EQ(writes(), std::vector<Wire>{expected});
    EXPECT_EQ(console, kPrefix + "5A A5 0D 82 03 10 5A A5 01 00 03 02 01 02 03 04 \r\n");
}

TEST_F(DwinCurve, ClearEmptiesTheChannelPointer)
{
    dwin_curve_t curve = dwin_curve_create(page, 3);
    EXPECT_EQ(dwin_curve_clear(curve), RET_EOK);
    // Clearing channel 3 takes a single zero word at 0x0307 and does not use the 0x0310 frame.
    EXPECT_EQ(writes(), std::vector<Wire>{wire({0x5A, 0xA5, 0x05, 0x82, 0x03, 0x07, 0x00, 0x00})});
}

TEST_F(DwinCurve, MorePointsThanOneFrameHoldsAreRefused)
{
    dwin_curve_t curve = dwin_curve_create(page, 0);
    static uint16_t points[124];
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_curve_show(curve, points, 124), RET_ERROR);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(writes().empty());
    // 123 points are the limit set by the one-byte length: 82, the address, six bytes of channel
    // header and 246 bytes of points make 255. One more point would need 257. With 5A A5 and the
    // length byte itself the frame is 258 bytes.
    EXPECT_EQ(dwin_curve_show(curve, points, 123), RET_EOK);
    EXPECT_EQ(writes().at(0).bytes.size(), 258u);
}

}  // namespace
}  // namespace dwintest
