// Start-up and the page the screens last asked for.
#include "utilities/utils_dwin/basic/dwin_core.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/utilities/utils_dwin/basic/fake_link.h"

namespace dwintest {
namespace {

// Green "dwin" tag between ANSI colour codes. The expected console text below is built from it, so
// the escape bytes must match exactly.
const std::string kPrefix = "[\x1b[32mdwin\x1b[0m] ";

TEST(DwinInit, RegistersTheInputParsesOnceAndRefusesASecondRun)
{
    // Clears the global state, so the first dwin_init is not refused because of an earlier test in
    // the same process.
    std::memset(&dwin, 0, sizeof dwin);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_init(), RET_EOK);
    // Created between the two runs: if the refused run rebuilt the state, the lookup of id 3 below
    // would no longer give this pointer.
    dwin_page_t page = dwin_page_create(3);
    EXPECT_EQ(dwin_init(), RET_EBUSY);
    dwin_parse_register_info();
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(dwin.init, 1);
    EXPECT_EQ(dwin.parse_num, 5);
    EXPECT_EQ(dwin_page_get_from_id(3), page) << "a second run leaves the state alone";
    // The start-up pieces follow each other without a newline, except after the version line.
    const std::string start = kPrefix + "Welcome to the dwin \x1b[32mv2.0.0\x1b[0m lib.\n" + kPrefix +
                              "dwin_widgets_init begin ..." + kPrefix + "dwin_widgets_init over  ..." + kPrefix +
                              "The dwin lib initialized.";
    EXPECT_EQ(console.substr(0, start.size()), start);
    // Registration follows the initialisers' order: button, scale, gbk input, num input, interface.
    size_t at = start.size();
    // Names are padded to eight characters. The text after 0x is skipped up to the newline, and
    // ending exactly at the console's size proves there are five lines and no more.
    for (const char* type : {"Button  ", "Scale   ", "GBKInput", "NumInput", "Interface"}) {
        const std::string line = kPrefix + "Parse: type " + type + ", event 0x";
        ASSERT_EQ(console.compare(at, line.size(), line), 0) << console.substr(at);
        at = console.find('\n', at) + 1;
    }
    EXPECT_EQ(at, console.size());
}

TEST(DwinRun, RecordsThePageIdWhetherOrNotTheJumpWorks)
{
    fresh_library();
    dwin_page_create(20);
    FakeLink link;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_run(20), RET_EOK);
    EXPECT_EQ(dwin_page_id, 20);
    // No page 77 exists, so the run fails with 1. The id is recorded all the same, while the
    // current page stays 20.
    EXPECT_EQ(dwin_run(77), 1);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dwin_page_id, 77);
    EXPECT_NE(console.find(kPrefix + "Get 77 page struct pointer failed.\n"), std::string::npos);
    EXPECT_EQ(dwin_page_current(), dwin_page_get_from_id(20));
}

}  // namespace
}  // namespace dwintest
