// Scale: its value follows what is set and what the panel reports.
#include "utilities/utils_dwin/widgets/dwin_scale.h"

#include "tests/utilities/utils_dwin/widgets/widget_fixture.h"

namespace dwintest {
namespace {

// Filled by on_slide. The create's own write of 30 must not appear in it, only the reported 75.
std::vector<uint16_t> slid;
void on_slide(uint16_t value) { slid.push_back(value); }

class DwinScale : public WidgetTest {};

TEST_F(DwinScale, CreateWritesTheInitialValueAndReportsUpdateIt)
{
    slid.clear();
    dwin_scale_t scale = dwin_scale_create(page, 0x5600, on_slide, 30);
    EXPECT_EQ(writes(), std::vector<Wire>{wire({0x5A, 0xA5, 0x05, 0x82, 0x56, 0x00, 0x00, 0x1E})});
    dispatch(var_report(0x5600, {75}));
    uint16_t value = 0;
    // The count is taken after the report, so that any frame the getter sent would show up as a
    // difference.
    const size_t before = link.sent.size();
    EXPECT_EQ(dwin_scale_get_value(scale, &value), RET_EOK);
    EXPECT_EQ(link.sent.size(), before) << "the value is not asked of the panel";
    EXPECT_EQ(value, 75);
    EXPECT_EQ(slid, std::vector<uint16_t>{75});
}

TEST_F(DwinScale, SetReportsALinkFailure)
{
    dwin_scale_t scale = dwin_scale_create(page, 0x5600, on_slide, 0);
    link.short_writes = 1000;
    EXPECT_EQ(dwin_scale_set_value(scale, 9), 1);
    uint16_t value = 0;
    dwin_scale_get_value(scale, &value);
    // The new value is kept even though the write failed, so after an error the scale's value and
    // the panel can differ until the next successful write or report.
    EXPECT_EQ(value, 9);
}

}  // namespace
}  // namespace dwintest
