// Dispatch: which widgets get a frame, in which order, and what an unserved
// frame prints.
#include "utilities/utils_dwin/basic/dwin_parse.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/utilities/utils_dwin/basic/fake_link.h"
#include "tests/utilities/utils_dwin/basic/panel_over_pty.h"
#include "utilities/utils_dwin/basic/dwin_core.h"
#include "utilities/utils_dwin/widgets/dwin_button.h"
#include "utilities/utils_dwin/widgets/dwin_gbk.h"

namespace dwintest {
namespace {

using dwintest::operator<<;

// Tag that starts the message about an unserved frame; compared together with its colour codes.
const std::string kPrefix = "[\x1b[32mdwin\x1b[0m] ";

// Button callbacks carry no context: each records its name and value here.
std::string served;
// Entries are appended with a space behind them, so one string shows who was called, with which
// value and in what order: "G18 A18 " means G first.
void on_a(uint32_t value) { served += "A" + std::to_string(value) + " "; }
void on_b(uint32_t value) { served += "B" + std::to_string(value) + " "; }
void on_g(uint32_t value) { served += "G" + std::to_string(value) + " "; }

// A report of one word, the form in which a key press arrives.
Bytes key_report(uint16_t addr, uint16_t code)
{
    return var_report(addr, {code});
}

// Pages 20 and 70, and a panel that shows page `shown` whenever asked.
class DwinDispatch : public ::testing::Test {
protected:
    // `served` is shared by the whole program, so it is emptied here or entries of an earlier test
    // would show up in this one.
    void SetUp() override
    {
        fresh_library();
        served.clear();
        page20 = dwin_page_create(20);
        page70 = dwin_page_create(70);
        show(70);
    }
    // Replaces the link's answer to reads of 0x0014, the variable the dispatcher asks for the
    // page. Later dispatches then see the new page.
    void show(uint16_t page) { link.answer = answer_reads(0x0014, {page}); }
    // Runs one frame through the dispatcher and returns what it printed. The size is passed as a
    // single byte, so frames must stay under 256 bytes; the ones used here have ten at most.
    std::string dispatch(Bytes frame)
    {
        testing::internal::CaptureStdout();
        dwin_parse_exe(frame.data(), static_cast<uint8_t>(frame.size()));
        return testing::internal::GetCapturedStdout();
    }

    FakeLink link;
    dwin_page_t page20 = nullptr;
    dwin_page_t page70 = nullptr;
};

TEST_F(DwinDispatch, ReadsThePanelsPageFirstAndServesTheWidgetsThere)
{
    dwin_button_create(page70, 0x96FF, on_a);
    dispatch(key_report(0x96FF, 18));
    // The first thing sent is a read of one word at 0x0014, so the page is known before a widget
    // is chosen. `at(0)` throws if nothing was sent, which fails the test.
    EXPECT_EQ(link.sent.at(0), wire({0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01}));
    EXPECT_EQ(dwin_page_current(), page70);
    EXPECT_EQ(served, "A18 ");
}

TEST_F(DwinDispatch, PageLocalWidgetsOnlyOnTheCurrentPageGlobalOnesOnEvery)
{
    // Both buttons share an address, so the page alone decides. On page 70 just G answers; on page
    // 20 G comes before A, although A was created first.
    dwin_button_create(page20, 0x96FF, on_a);
    dwin_button_create(DWIN_ALL_PAGE, 0x96FF, on_g);
    dispatch(key_report(0x96FF, 1));
    EXPECT_EQ(served, "G1 ");
    show(20);
    dispatch(key_report(0x96FF, 2));
    EXPECT_EQ(served, "G1 G2 A2 ");
    show(99);  // no page object: only the global widgets
    dispatch(key_report(0x96FF, 3));
    // The panel's answer counts even when no page object matches: the current page becomes null
    // instead of staying at 20, so A is not served.
    EXPECT_EQ(dwin_page_current(), nullptr);
    EXPECT_EQ(served, "G1 G2 A2 G3 ");
}

TEST_F(DwinDispatch, EveryWidgetAtTheAddressInTheOrderAdded)
{
    // B is created before A and is served first, so the order is that of creation. The third
    // button, at 0x9700, shows that a near address does not match.
    dwin_button_create(page70, 0x96FF, on_b);
    dwin_button_create(page70, 0x96FF, on_a);
    dwin_button_create(page70, 0x9700, on_g);
    dispatch(key_report(0x96FF, 5));
    EXPECT_EQ(served, "B5 A5 ");
}

TEST_F(DwinDispatch, InactiveWidgetsGetNothing)
{
    dwin_button_t off = dwin_button_create(page70, 0x96FF, on_a);
    dwin_button_create(page70, 0x96FF, on_b);
    // An inactive widget stays in the list: once switched on again it is served in its old place,
    // before B.
    dwin_button_set_active(off, 0);
    const std::string console = dispatch(key_report(0x96FF, 5));
    EXPECT_EQ(served, "B5 ");
    dwin_button_set_active(off, 1);
    dispatch(key_report(0x96FF, 6));
    EXPECT_EQ(served, "B5 A6 B6 ");
}

TEST_F(DwinDispatch, FailedPageReadKeepsTheLastKnownPage)
{
    dwin_button_create(page70, 0x96FF, on_a);
    dispatch(key_report(0x96FF, 1));
    // Without an answer the page read fails. The dispatcher goes on with page 70 from the first
    // dispatch, so a touch is still served when the panel misses one read.
    link.answer = nullptr;
    dispatch(key_report(0x96FF, 2));
    EXPECT_EQ(dwin_page_current(), page70);
    EXPECT_EQ(served, "A1 A2 ");
}

// The caller learns whether the page it finds was just answered: a panel
// that answers 0 is not a panel that said nothing after showing 0.
TEST_F(DwinDispatch, TellsWhetherThePageReadWasAnswered)
{
    // Page 0 has no page object here; the number is recorded anyway. Address 0x2000 has no widget
    // and is low enough to print nothing, which leaves the page read as the sole effect.
    show(0);
    dispatch(key_report(0x2000, 1));
    EXPECT_EQ(dwin_parse_page, 0);
    EXPECT_EQ(dwin_parse_page_ok, 1);
    show(70);
    dispatch(key_report(0x2000, 1));
    EXPECT_EQ(dwin_parse_page, 70);
    EXPECT_EQ(dwin_parse_page_ok, 1);
    link.answer = nullptr;
    dispatch(key_report(0x2000, 1));
    // The old page number stays after a failed read, so it must be read together with the flag: 70
    // with 0 means last known, not just answered.
    EXPECT_EQ(dwin_parse_page, 70);
    EXPECT_EQ(dwin_parse_page_ok, 0);
    // A reply naming another page variable is no answer either.
    link.answer = answer_reads(0x0015, {0});
    dispatch(key_report(0x2000, 1));
    EXPECT_EQ(dwin_parse_page, 70);
    EXPECT_EQ(dwin_parse_page_ok, 0);
}

TEST_F(DwinDispatch, AWidgetWhoseTypeHasNoParseTakesTheFrameSilently)
{
    // 0x5000 lies above 0x3000, so the frame would be reported if no widget were found. The
    // silence shows that finding the widget is enough, even when its type does nothing with the
    // frame.
    dwin_gbk_create(page70, 0x5000, 16);
    const std::string console = dispatch(key_report(0x5000, 1));
    EXPECT_EQ(console.find("no find widget"), std::string::npos);
}

// A frame that no widget takes and the exact console text it leaves, empty where the dispatcher
// must stay silent.
struct UnservedCase {
    const char* name;
    Bytes frame;
    std::string console;
};

// Adds the parameter to the dispatch fixture, so these cases run with the same pages and link but
// with no widgets created.
class DwinDispatchUnserved : public DwinDispatch, public ::testing::WithParamInterface<UnservedCase> {};

TEST_P(DwinDispatchUnserved, OnlyAddressesAbove0x3000AreReported)
{
    EXPECT_EQ(dispatch(GetParam().frame), GetParam().console);
}

// The two bytes after the command are taken as the address whatever the frame is: the ack's "OK"
// reads as 0x4F4B, above 0x3000, and is reported. The limit itself is silent and 0x3001 is not. A
// frame of two bytes has no address to report.
INSTANTIATE_TEST_SUITE_P(
    Frames, DwinDispatchUnserved,
    ::testing::ValuesIn(std::vector<UnservedCase>{
        {"StrayWriteAck", {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B}, kPrefix + "The data frame no find widget parse 0x4F4B.\n"},
        {"PageSwitchVariable", {0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x46}, ""},
        {"Address0x3000", key_report(0x3000, 1), ""},
        {"Address0x3001", key_report(0x3001, 1), kPrefix + "The data frame no find widget parse 0x3001.\n"},
        {"InternalInterfaceAddress", key_report(0x2001, 1), ""},
        {"FrameTooShortForAnAddress", {0x5A, 0xA5}, ""},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DwinDispatchOverPty, ATouchReachesTheWidgetsOfThePageThePanelShows)
{
    PanelOverPty unit;
    served.clear();
    dwin_page_t page20 = dwin_page_create(20);
    dwin_page_t page70 = dwin_page_create(70);
    // Three buttons at one address, so the result depends on the page the panel gives at each
    // dispatch, not on the address.
    dwin_button_create(page70, 0x96FF, on_a);
    dwin_button_create(page20, 0x96FF, on_b);
    dwin_button_create(DWIN_ALL_PAGE, 0x96FF, on_g);

    // The page is set before the key, and the first frame is dispatched before the page changes
    // again. The dispatcher asks for the page while it handles a frame, so a later change would
    // send the first touch to page 20.
    unit.panel->set_page(70);
    unit.panel->inject_key(0x96FF, 18);
    ASSERT_TRUE(unit.dispatch_next());
    EXPECT_EQ(dwin_page_current(), page70);
    unit.panel->set_page(20);
    unit.panel->inject_key(0x96FF, 19);
    ASSERT_TRUE(unit.dispatch_next());
    EXPECT_EQ(dwin_page_current(), page20);
    // Each touch reaches the global button first and then the one on the page shown, giving G and
    // A for 18, G and B for 19.
    EXPECT_EQ(served, "G18 A18 G19 B19 ");
}

}  // namespace
}  // namespace dwintest
