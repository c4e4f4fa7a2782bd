// Icon: the picture index on the wire.
#include "utilities/utils_dwin/widgets/dwin_icon.h"

#include "tests/utilities/utils_dwin/widgets/widget_fixture.h"

namespace dwintest {
namespace {

class DwinIcon : public WidgetTest {};

TEST_F(DwinIcon, CreateShowsTheInitialIndexAndSetShowsTheNext)
{
    dwin_icon_t icon = dwin_icon_create(page, 0x5700, 1);
    EXPECT_EQ(dwin_icon_set_index(icon, 2), RET_EOK);
    EXPECT_EQ(icon->current_index, 2);
    EXPECT_EQ(writes(), (std::vector<Wire>{wire({0x5A, 0xA5, 0x05, 0x82, 0x57, 0x00, 0x00, 0x01}),
                                           wire({0x5A, 0xA5, 0x05, 0x82, 0x57, 0x00, 0x00, 0x02})}));
}

TEST_F(DwinIcon, SetReportsALinkFailure)
{
    dwin_icon_t icon = dwin_icon_create(page, 0x5700, 1);
    link.short_writes = 1000;
    EXPECT_EQ(dwin_icon_set_index(icon, 2), 1);
}

}  // namespace
}  // namespace dwintest
