// Touch reports damaged on a long cable, each with the next touch right
// behind it in the same write: the damaged one costs only itself.
#include "tests/system/host_unit.h"

#include "tools/panel-emulator/dgus_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace testsupport;
using panelemu::Bytes;

// The technician's first touch, the one damaged: the alarm key of the menu.
const Bytes kAlarmKey = panelemu::frame_key_report(kMenuKey, BUTTON_MENU_ALERT);

Bytes lost(size_t at)
{
    Bytes out = kAlarmKey;
    out.erase(out.begin() + static_cast<long>(at));
    return out;
}

Bytes set(size_t at, uint8_t value)
{
    Bytes out = kAlarmKey;
    out[at] = value;
    return out;
}

struct Damage {
    const char* name;
    Bytes bytes;
};

const Damage kDamage[] = {
    {"HeaderHighLost", lost(0)},
    {"HeaderLowLost", lost(1)},
    {"LengthLost", lost(2)},
    {"CommandLost", lost(3)},
    {"AddressHighLost", lost(4)},
    {"AddressLowLost", lost(5)},
    {"CountLost", lost(6)},
    {"LengthOneShort", set(2, 0x05)},
    {"LengthOneLong", set(2, 0x07)},
    {"LengthOfALongFrame", set(2, 0x40)},
    // Noise that starts like a frame.
    {"FalseHeader", {0x5A, 0xA5}},
    {"FalseHeaderWithLengthAndCommand", {0x5A, 0xA5, 0x06, 0x83}},
    {"FalseHeaderOfAnAck", {0x5A, 0xA5, 0x03, 0x82}},
};

size_t count_of(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// From the menu, each damaged report with the device key of the menu behind
// it: the device list opens, and the back key returns to the menu for the
// next case.
TEST_F(HostUnit, DamagedTouchCostsOnlyItselfAndTheTouchBehindIsServed)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const Bytes data_key = panelemu::frame_key_report(kMenuKey, BUTTON_MENU_DATA);
    const std::string data_key_served = "key_set_system_callback,val:1";
    size_t served = 0;
    for (const Damage& d : kDamage) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_20_MENU_INFO; }, std::chrono::seconds(10)));
        Bytes line = d.bytes;
        line.insert(line.end(), data_key.begin(), data_key.end());
        panel.inject_raw(line);
        ++served;
        ASSERT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_70_DATA_LIST; }, std::chrono::seconds(10)))
            << "the touch behind was lost";
        ASSERT_TRUE(eventually([&] { return count_of(console(), data_key_served) == served; }));
        press(kDataKey, BUTTON_DATA_BACKUP);
    }
    ASSERT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_20_MENU_INFO; }, std::chrono::seconds(10)));
    // No damaged report reached a screen as a key: the only keys served are
    // the device key and the back key of each case.
    const std::string log = console();
    EXPECT_EQ(count_of(log, "key_set_system_callback,val:2"), 0u) << "the damaged alarm key acted";
    EXPECT_EQ(count_of(log, "_callback,val:"), 2 * served) << log;
}

}  // namespace
