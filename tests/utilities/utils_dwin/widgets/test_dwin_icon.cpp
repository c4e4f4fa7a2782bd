// Icon: the picture index on the wire.
#include "utilities/utils_dwin/widgets/dwin_icon.h"

#include "tests/utilities/utils_dwin/widgets/widget_fixture.h"

namespace dwintest {
namespace {

class DwinIcon : public WidgetTest {};

TEST_F(DwinIcon, CreateShowsTheInitialIndexAndSetShowsTheNext)
{
    // Create already sends index 1, so the set below accounts for the second frame only.
    dwin_icon_t icon = dwin_icon_create(page, 0x5700, 1);
    EXPECT_EQ(dwin_icon_set_index(icon, 2), RET_EOK);
    EXPECT_EQ(icon->current_index, 2);
    EXPECT_EQ(writes(), (std::vector<Wire>{wire({0x5A, 0xA5, 0x05, 0x82, 0x57, 0x00, 0x00, 0x01}),
                                           wire({0x5A, 0xA5, 0x05, 0x82, 0x57, 0x00, 0x00, 0x02})}));
}

TEST_F(DwinIcon, SetReportsALinkFailure)
{
    dwin_icon_t icon = dwin_icon_create(page, 0x5700, 1);
    // The link is broken after the create, so the failure belongs to the set alone.
    link.short_writes = 1000;
    EXPECT_EQ(dwin_icon_set_index(icon, 2), 1);
}

TEST_F(DwinIcon, RewriteAllWritesEveryIconsCurrentIndexGlobalOnesFirst)
{
    dwin_page_t page30 = dwin_page_create(30);
    dwin_icon_t on_page70 = dwin_icon_create(page, 0x9605, 0);
    dwin_icon_t on_page30 = dwin_icon_create(page30, 0x6E01, 0);
    // Created last on purpose: its frame must still come first, which shows that the order does
    // not simply follow creation.
    dwin_icon_create(DWIN_ALL_PAGE, 0x5700, 1);
    dwin_gbk_create(page, 0x9610, 22);  // not an icon: left alone
    dwin_icon_set_index(on_page70, 3);
    dwin_icon_set_index(on_page30, 1);
    // Drops the frames sent by the creates and sets, leaving only what the rewrite sends.
    link.sent.clear();

    EXPECT_EQ(dwin_icon_rewrite_all(), RET_EOK);
    // The indexes are the ones last set, 3 and 1, and not the 0 both page icons were created with.
    // The text field at 0x9610 adds no frame.
    EXPECT_EQ(writes(), (std::vector<Wire>{wire({0x5A, 0xA5, 0x05, 0x82, 0x57, 0x00, 0x00, 0x01}),
                                           wire({0x5A, 0xA5, 0x05, 0x82, 0x96, 0x05, 0x00, 0x03}),
                                           wire({0x5A, 0xA5, 0x05, 0x82, 0x6E, 0x01, 0x00, 0x01})}));
}

TEST_F(DwinIcon, RewriteAllGoesOnPastAFailedWriteAndReportsIt)
{
    dwin_icon_create(page, 0x9605, 2);
    dwin_icon_create(page, 0x9606, 4);
    // Needed for the last check: creating the second icon already sent the very frame expected
    // there.
    link.sent.clear();
    link.short_writes = 200;  // every attempt of the first write
    EXPECT_EQ(dwin_icon_rewrite_all(), RET_ERROR);
    ASSERT_FALSE(link.sent.empty());
    // The second icon's frame comes last, so the loop went on after the first icon failed, while
    // the return value still tells of that failure.
    EXPECT_EQ(link.sent.back(), wire({0x5A, 0xA5, 0x05, 0x82, 0x96, 0x06, 0x00, 0x04}));
}

}  // namespace
}  // namespace dwintest
