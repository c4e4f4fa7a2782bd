// Number input: the keypad's reports in both forms, and the transfers.
#include "utilities/utils_dwin/widgets/dwin_num_input.h"

#include "tests/utilities/utils_dwin/basic/panel_over_pty.h"
#include "tests/utilities/utils_dwin/widgets/widget_fixture.h"

namespace dwintest {
namespace {

using dwintest::operator<<;

struct Typed {
    uint32_t addr;
    uint32_t value;
    bool operator==(const Typed& o) const { return addr == o.addr && value == o.value; }
};
// Shared by the report tests and the test over the pty; cleared at the start of each, since it
// keeps its entries between tests.
std::vector<Typed> typed;
void on_number(uint32_t addr, uint32_t value) { typed.push_back({addr, value}); }

struct ReportCase {
    const char* name;
    Bytes frame;
    uint32_t value;
};

class DwinNumInputReport : public WidgetTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(DwinNumInputReport, CallbackGetsTheAddressAndTheValue)
{
    typed.clear();
    dwin_num_input_create(page, 0x6E00, on_number);
    dispatch(GetParam().frame);
    // An assertion and not an expectation, because typed[0] below must not be read from an empty
    // list.
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].addr, 0x6E00u);
    EXPECT_EQ(typed[0].value, GetParam().value);
}

// Four data bytes are one 32-bit value, high word first: 0001 86A0 is 100000. Two bytes are the
// value itself, 002A being 42. With five bytes the order turns round: the first word 0001 becomes
// the low half and 0002 the high half, giving 0x00020001.
INSTANTIATE_TEST_SUITE_P(
    Reports, DwinNumInputReport,
    ::testing::ValuesIn(std::vector<ReportCase>{
        {"TwoWordsHighFirst", {0x5A, 0xA5, 0x08, 0x83, 0x6E, 0x00, 0x02, 0x00, 0x01, 0x86, 0xA0}, 100000},
        {"OneWordGivesThatWord", {0x5A, 0xA5, 0x06, 0x83, 0x6E, 0x00, 0x01, 0x00, 0x2A}, 42},
        {"OtherLengthsPutTheFirstWordLow", {0x5A, 0xA5, 0x09, 0x83, 0x6E, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00},
         0x00020001},
    }),
    [](const auto& info) { return std::string(info.param.name); });

class DwinNumInput : public WidgetTest {};

TEST_F(DwinNumInput, CreateClearsBothWordsAndTheTransfersUseTwoWords)
{
    dwin_num_input_t input = dwin_num_input_create(page, 0x6E00, on_number);
    EXPECT_EQ(dwin_num_input_write(input, 0x00010002), RET_EOK);
    EXPECT_EQ(dwin_num_input_write_char(input, 0x37), RET_EOK);
    // The first frame comes from the create, which zeroes both words. write_char sends one word
    // only, to the first address, so the second word keeps what it had; the read below takes that
    // first word as the high half.
    EXPECT_EQ(writes(), (std::vector<Wire>{wire({0x5A, 0xA5, 0x07, 0x82, 0x6E, 0x00, 0x00, 0x00, 0x00, 0x00}),
                                           wire({0x5A, 0xA5, 0x07, 0x82, 0x6E, 0x00, 0x00, 0x01, 0x00, 0x02}),
                                           wire({0x5A, 0xA5, 0x05, 0x82, 0x6E, 0x00, 0x00, 0x37})}));
    link.answer = answer_reads(0x6E00, {0x0001, 0x86A0});
    uint32_t value = 0;
    EXPECT_EQ(dwin_num_input_read(input, &value), RET_EOK);
    EXPECT_EQ(value, 100000u);
}

TEST_F(DwinNumInput, LinkFailuresAreReportedAsOne)
{
    dwin_num_input_t input = dwin_num_input_create(page, 0x6E00, on_number);
    // Broken only after the create, whose own write of zeros must still go through.
    link.answer = nullptr;
    link.short_writes = 1000;
    uint32_t value = 5;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_num_input_write(input, 1), 1);
    EXPECT_EQ(dwin_num_input_read(input, &value), 1);
    testing::internal::GetCapturedStdout();
    // A failed read leaves the caller's variable as it was, unlike the dwin_num getters, which set
    // it to zero and report success. Here the return value has to be checked.
    EXPECT_EQ(value, 5u);
}

TEST(DwinNumInputOverPty, KeypadNumberReachesTheCallback)
{
    PanelOverPty unit;
    typed.clear();
    dwin_page_t page = dwin_page_create(30);
    dwin_num_input_create(page, 0x6E00, on_number);
    // Creating this input sends a write, unlike the text input, so its answer is waited for before
    // the keypad report is injected and dispatched.
    ASSERT_TRUE(unit.wait_answered());  // the acknowledgement of the two zero words
    unit.panel->set_page(30);
    unit.panel->inject_number(0x6E00, 8080);
    ASSERT_TRUE(unit.dispatch_next());
    EXPECT_EQ(typed, (std::vector<Typed>{{0x6E00, 8080}}));
}

}  // namespace
}  // namespace dwintest
