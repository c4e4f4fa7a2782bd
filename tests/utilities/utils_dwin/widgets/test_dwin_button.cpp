// Button: the reported key value reaches the callback.
#include "utilities/utils_dwin/widgets/dwin_button.h"

#include "tests/utilities/utils_dwin/widgets/widget_fixture.h"

namespace dwintest {
namespace {

using dwintest::operator<<;

// Filled by on_key and shared by every test here. It outlives a single test, so each one clears it
// before sending frames.
std::vector<uint32_t> keys;
void on_key(uint32_t value) { keys.push_back(value); }

struct KeyCase {
    const char* name;
    // Whole report as it arrives: 5A A5, a length byte, 83, the address, a word count and the
    // data.
    Bytes frame;
    std::vector<uint32_t> keys;
};

class DwinButton : public WidgetTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DwinButton, CallbackGetsTheFirstDataWord)
{
    keys.clear();
    dwin_button_create(page, 0x96FF, on_key);
    dispatch(GetParam().frame);
    EXPECT_EQ(keys, GetParam().keys);
}

// The key is the data word, high byte first: 00 12 gives 18. Missing bytes count as zero, so a
// frame that stops after 12 gives 0x1200, and one with no data still runs the callback with 0. The
// short frames keep the length byte 06 of a complete one.
INSTANTIATE_TEST_SUITE_P(
    Reports, DwinButton,
    ::testing::ValuesIn(std::vector<KeyCase>{
        {"RowThree", {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12}, {18}},
        {"FullWord", {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0xAB, 0xCD}, {0xABCD}},
        {"CutAfterTheHighByte", {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x12}, {0x1200}},
        {"NoData", {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF}, {0}},
    }),
    [](const auto& info) { return std::string(info.param.name); });

class DwinButtonCallback : public WidgetTest {};

TEST_F(DwinButtonCallback, ANullCallbackTakesTheFrameAndAReplacementServesIt)
{
    keys.clear();
    dwin_button_t button = dwin_button_create(page, 0x96FF, nullptr);
    // Key 1 arrives while there is no callback: nothing is printed or recorded, which is why the
    // final list holds only 2.
    EXPECT_EQ(dispatch(var_report(0x96FF, {1})), "");
    EXPECT_EQ(dwin_button_set_callback(button, on_key), RET_EOK);
    dispatch(var_report(0x96FF, {2}));
    EXPECT_EQ(keys, std::vector<uint32_t>{2});
}

}  // namespace
}  // namespace dwintest
