// The controller's three threads on a running unit: bring-up, the display
// loop, the tick record and the process thread's requests.
#include "kestrim7/Kestrim7.h"
#include "kestrim7/dgus_page.h"
#include "tests/kestrim7/unit_fixture.h"

#include <gtest/gtest.h>

namespace {

using testsupport::Unit;

TEST(Kestrim7Threads, BringUpShowsTheMenuAndTheClock)
{
    Unit unit;
    ASSERT_NO_FATAL_FAILURE(unit.start());
    EXPECT_EQ(unit.panel().page(), PAGE_20_MENU_INFO);
    EXPECT_EQ(unit.text(0x5010, 10).size(), 19u);
}

}  // namespace
