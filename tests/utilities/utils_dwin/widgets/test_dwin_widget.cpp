// What every kind shares: records join their page, leave it when deleted,
// and a create without a page gives no record.
#include "utilities/utils_dwin/widgets/dwin_widget_private.h"

#include "tests/utilities/utils_dwin/widgets/widget_fixture.h"

namespace dwintest {
namespace {

class DwinWidget : public WidgetTest {};

// Captures the listing of the page's records. googletest allows one stdout capture at a time, so
// this must not be called while a test is capturing.
std::string page_lines(dwin_page_t page)
{
    testing::internal::CaptureStdout();
    dwin_page_obj_info(page);
    return testing::internal::GetCapturedStdout();
}

TEST_F(DwinWidget, CreateJoinsThePageAndDeleteLeavesIt)
{
    dwin_icon_t icon = dwin_icon_create(page, 0x5100, 0);
    dwin_button_t button = dwin_button_create(page, 0x5200, nullptr);
    // Records are listed in the order they were created. Both take one word and start active; the
    // button does so even without a callback.
    EXPECT_EQ(page_lines(page), "\tObj: type Icon    , addr 0x5100, size 1, active enable.\n"
                                "\tObj: type Button  , addr 0x5200, size 1, active enable.\n");
    EXPECT_EQ(dwin_icon_delect(icon), RET_EOK);
    EXPECT_EQ(page_lines(page), "\tObj: type Button  , addr 0x5200, size 1, active enable.\n");
    EXPECT_EQ(dwin_button_delect(button), RET_EOK);
    // Looks at the list itself, since an empty listing alone would not prove that both records
    // were unlinked.
    EXPECT_TRUE(rt_list_isempty(&page->objs));

    testing::internal::CaptureStdout();
    // Deleting null is reported on the console and returned as an error.
    EXPECT_EQ(dwin_button_delect(nullptr), RET_ERROR);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Assertion failed: obj != NULL"), std::string::npos);
}

TEST_F(DwinWidget, KindsThatAssertAPageSayItOthersOnlyReturnNull)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_gbk_create(nullptr, 0x5000, 8), nullptr);
    const std::string asserted = testing::internal::GetCapturedStdout();
    // A second capture keeps the two outputs apart, so the button's silence can be checked
    // exactly. Both creates return null; only the text field also prints an assertion, so callers
    // have to check the result.
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_button_create(nullptr, 0x5000, nullptr), nullptr);
    const std::string quiet = testing::internal::GetCapturedStdout();
    EXPECT_NE(asserted.find("Assertion failed: page,"), std::string::npos) << asserted;
    EXPECT_EQ(quiet, "");
}

}  // namespace
}  // namespace dwintest
