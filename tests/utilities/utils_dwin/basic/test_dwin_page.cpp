// Pages: jumps and what they do to the current page, lookups, deletion and
// the information printouts.
#include "utilities/utils_dwin/basic/dwin_page.h"

#include <gtest/gtest.h>

#include "tests/utilities/utils_dwin/basic/fake_link.h"
#include "tests/utilities/utils_dwin/basic/panel_over_pty.h"
#include "utilities/utils_dwin/basic/dwin_core.h"

namespace dwintest {
namespace {

using dwintest::operator<<;

// Tag in front of the library's messages, with its colour codes, since the console text is
// compared byte by byte.
const std::string kPrefix = "[\x1b[32mdwin\x1b[0m] ";

// The unit's own set-up: pages 0 to 254, as the display thread creates them.
class DwinPage : public ::testing::Test {
protected:
    // Fills the array so that the index equals the page id: pages[100] is the page with id 100.
    // The tests rely on this when they compare pointers.
    void SetUp() override
    {
        fresh_library();
        for (uint16_t id = 0; id <= 254; ++id) pages[id] = dwin_page_create(id);
    }
    dwin_page_t pages[255] = {};
    // Stands in for the serial line: it records the frames sent and can be told to fail writes. As
    // a member it lives as long as the fixture.
    FakeLink link;
};

TEST_F(DwinPage, JumpTheLinkCarriesMakesThePageCurrent)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_page_jump_id(100), RET_EOK);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dwin_page_current(), pages[100]);
    // The last two bytes are the page id with the high byte first: 100 is 0x0064.
    EXPECT_EQ(link.sent.at(0), wire({0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x64}));
}

TEST_F(DwinPage, JumpTheLinkFailsLeavesTheCurrentPage)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(dwin_page_jump(pages[20]), RET_EOK);
    // Set after the jump to page 20 has worked, so there is a current page that the failures could
    // wrongly replace. Both ways in, by id and by pointer, must then return 1.
    link.short_writes = 1000;
    EXPECT_EQ(dwin_page_jump_id(100), 1);
    EXPECT_EQ(dwin_page_jump(pages[30]), 1);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dwin_page_current(), pages[20]);
    EXPECT_NE(console.find(kPrefix + "Jump 100 page failed.\n"), std::string::npos) << console;
    EXPECT_NE(console.find(kPrefix + "Jump 30 page failed.\n"), std::string::npos) << console;
}

TEST_F(DwinPage, JumpToAnIdWithoutPageSendsNothing)
{
    testing::internal::CaptureStdout();
    // The set-up stops at id 254, so the lookup fails before anything is written. The empty send
    // list and the null current page show that the jump ends there.
    EXPECT_EQ(dwin_page_jump_id(300), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kPrefix + "Get 300 page struct pointer failed.\n");
    EXPECT_TRUE(link.sent.empty());
    EXPECT_EQ(dwin_page_current(), nullptr);
}

TEST_F(DwinPage, LookupFindsTheFirstPageCreatedWithAnId)
{
    // A second page with a used id is accepted, and the count rises from 255 to 256, but a lookup
    // by id still gives the older one.
    dwin_page_t twin = dwin_page_create(7);
    EXPECT_EQ(dwin_page_get_from_id(7), pages[7]);
    EXPECT_NE(twin, pages[7]);
    EXPECT_EQ(dwin.page_num, 256);
}

TEST_F(DwinPage, TheCurrentPageAndTheGlobalPageCannotBeDeleted)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(dwin_page_jump(pages[20]), RET_EOK);
    // The two refusals differ: the current page gives 1 and a message of its own, while the global
    // page fails an assertion that prints and returns RET_ERROR without ending the process.
    EXPECT_EQ(dwin_page_delect(pages[20]), 1);
    EXPECT_EQ(dwin_page_delect(DWIN_ALL_PAGE), RET_ERROR);
    EXPECT_EQ(dwin_page_jump(DWIN_ALL_PAGE), RET_ERROR);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find(kPrefix + "The Page delect failed, this page is current page."), std::string::npos);
    EXPECT_NE(console.find("Assertion failed: page != NULL && page != DWIN_ALL_PAGE"), std::string::npos);
    EXPECT_EQ(dwin_page_get_from_id(20), pages[20]);

    // Page 21 is not current, so the same call succeeds and its id can no longer be looked up.
    EXPECT_EQ(dwin_page_delect(pages[21]), RET_EOK);
    EXPECT_EQ(dwin_page_get_from_id(21), nullptr);
}

// One widget and the line it must print. `global` chooses between the global list and page 7, and
// a size of 255 marks a variable length.
struct InfoCase {
    const char* name;
    bool global;
    uint8_t size;
    uint8_t active;
    const char* line;
};

class DwinPageInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(DwinPageInfo, OneLinePerWidget)
{
    fresh_library();
    dwin_page_t page = dwin_page_create(7);
    // This object is on the stack while the library's list links to it, so it has to be taken off
    // before the test returns.
    struct dwin_obj obj = {};
    rt_list_init(&obj.list);
    dwin_obj_init(&obj, 0x5A10, GetParam().size, DWIN_WIDGET_TYPE_GBK);
    dwin_obj_set_active(&obj, GetParam().active);
    dwin_page_add_obj(GetParam().global ? DWIN_ALL_PAGE : page, &obj);

    testing::internal::CaptureStdout();
    dwin_page_info();
    const std::string console = testing::internal::GetCapturedStdout();
    // Removed before the check, and for global cases above all: their list is not tied to this
    // page and would keep a link to a dead object.
    dwin_page_remove_obj(&obj);
    EXPECT_EQ(console, kPrefix + "Page: id 0007.\n" + GetParam().line);
}

// Global or page-local, variable or fixed size, active or not: eight combinations, each with its
// full text. The address 0x5A10 is expected in lower case and the type name padded to eight
// characters.
INSTANTIATE_TEST_SUITE_P(
    Lines, DwinPageInfo,
    ::testing::ValuesIn(std::vector<InfoCase>{
        {"GlobalVariableActive", true, 255, 1,
         "\tObj: type GBK     , addr 0x5a10, size 255VaryLen, active enable, \x1b[32mGlobal\x1b[0m.\n"},
        {"GlobalVariableInactive", true, 255, 0,
         "\tObj: type GBK     , addr 0x5a10, size 255 VaryLen, active disable, \x1b[32mGlobal\x1b[0m.\n"},
        {"GlobalFixedActive", true, 2, 1,
         "\tObj: type GBK     , addr 0x5a10, size 2, active enable, \x1b[32mGlobal\x1b[0m.\n"},
        {"GlobalFixedInactive", true, 2, 0,
         "\tObj: type GBK     , addr 0x5a10, size 2, active disable, \x1b[32mGlobal\x1b[0m.\n"},
        {"PageVariableActive", false, 255, 1, "\tObj: type GBK     , addr 0x5a10, size 255 VaryLen, active enable.\n"},
        {"PageVariableInactive", false, 255, 0,
         "\tObj: type GBK     , addr 0x5a10, size 255 VaryLen, active disable.\n"},
        {"PageFixedActive", false, 1, 1, "\tObj: type GBK     , addr 0x5a10, size 1, active enable.\n"},
        {"PageFixedInactive", false, 1, 0, "\tObj: type GBK     , addr 0x5a10, size 1, active disable.\n"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DwinPageOverPty, JumpByIdSwitchesThePanel)
{
    PanelOverPty unit;
    for (uint16_t id = 0; id <= 254; ++id) dwin_page_create(id);
    EXPECT_EQ(dwin_page_jump_id(100), RET_EOK);
    EXPECT_EQ(dwin_page_current(), dwin_page_get_from_id(100));
    // The jump returns once the frame is written, which may be before the panel has handled it, so
    // the test waits for the page to change.
    EXPECT_TRUE(unit.panel->wait_until([&] { return unit.panel->page() == 100; }));
}

}  // namespace
}  // namespace dwintest
