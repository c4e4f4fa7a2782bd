// Interface: internal frames reach the callback; a frame naming a panel
// register above 8 also forwards its words there.
#include "utilities/utils_dwin/widgets/dwin_interface.h"

#include "tests/utilities/utils_dwin/widgets/widget_fixture.h"

namespace dwintest {
namespace {

std::vector<Bytes> frames;
void on_frame(uint8_t* data, uint8_t len) { frames.emplace_back(data, data + len); }

class DwinInterface : public WidgetTest {};

TEST_F(DwinInterface, ControllerRegistersOnlyReachTheCallback)
{
    frames.clear();
    dwin_interface_create(DWIN_ALL_PAGE, 0x2001, on_frame);
    const Bytes injected = {0x5A, 0xA5, 0x0A, 0x83, 0x20, 0x01, 0x02, 0x00, 0x01, 0xAA, 0xBB, 0xCC, 0xDD};
    dispatch(injected);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(frames, std::vector<Bytes>{injected});
}

TEST_F(DwinInterface, HigherRegistersGetTheWordsAsTheHostHoldsThem)
{
    frames.clear();
    dwin_interface_create(DWIN_ALL_PAGE, 0x2000, on_frame);
    dispatch({0x5A, 0xA5, 0x0A, 0x83, 0x20, 0x00, 0x02, 0x50, 0x10, 0x01, 0x02, 0x03, 0x04});
    // The payload words are taken in the host's (little-endian) order, so each
    // pair is swapped on its way to the panel.
    EXPECT_EQ(writes(), std::vector<Wire>{wire({0x5A, 0xA5, 0x07, 0x82, 0x50, 0x10, 0x02, 0x01, 0x04, 0x03})});
    EXPECT_EQ(frames.size(), 1u);
}

}  // namespace
}  // namespace dwintest
