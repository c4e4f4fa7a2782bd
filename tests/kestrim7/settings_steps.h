#pragma once
// Steps of the settings group's tests on a running unit: enter a page of the
// group the way a technician does, and wait until the display thread has
// handled everything pressed so far.
#include "kestrim7/dgus_page.h"
#include "tests/kestrim7/unit_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace testsupport {

constexpr uint16_t kMenuKeyAddr = 0x64FF;
constexpr uint16_t kSetKeyAddr = 0x82FF;
constexpr uint16_t kPromptKeyAddr = 0x57FF;
constexpr uint16_t kPromptTextAddr = 0x57A0;
// Text fields are read with room for the largest field of the group.
constexpr size_t kFieldWords = 16;

// Presses a code of the group's button that no key uses (offset 3 of page
// 50's block) and waits for its log line: the display thread handles frames
// in order, so everything pressed before it is done. The dispatcher reads the
// panel's page before every frame, and a write acknowledgement still on its
// way is taken for that read's reply; the dispatcher then keeps the page it
// knew before. So this repeats until one of its page reads succeeded: from
// then on the controller knows the page the panel shows.
inline void settle(Unit& unit)
{
    const std::string handled = "key_set_cfg_callback,val:3";
    const std::string page_unknown = "The dwin read page";
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int seen = unit.console().count(handled);
        const int failed_reads = unit.console().count(page_unknown);
        unit.press(kSetKeyAddr, 3);
        // A report read together with an acknowledgement in one chunk is
        // dropped by the receive rules; a busy machine makes that likely.
        if (!eventually([&] { return unit.console().count(handled) > seen; }, std::chrono::seconds(3))) continue;
        if (unit.console().count(page_unknown) == failed_reads) return;
    }
    FAIL() << "the controller never read the panel's page";
}

// Does `touch` until the console holds `line` once more than before: the
// receive rules drop a report that arrives in one chunk with a write
// acknowledgement, and a busy test machine makes that likely. A touch whose
// line appeared was handled, so nothing is done twice.
template <typename Touch>
void touch_until_logged(Unit& unit, Touch touch, const std::string& line)
{
    const int seen = unit.console().count(line);
    for (int attempt = 0; attempt < 5; ++attempt) {
        touch();
        if (eventually([&] { return unit.console().count(line) > seen; }, std::chrono::seconds(3))) return;
    }
    FAIL() << "never handled: " << line;
}

// A key of the group's button, and the two kinds of input, each until handled.
inline void press_set_key(Unit& unit, uint16_t code)
{
    touch_until_logged(unit, [&] { unit.press(kSetKeyAddr, code); },
                       "key_set_cfg_callback,val:" + std::to_string(code) + "\033[0m");
}

inline void type_number_logged(Unit& unit, uint16_t addr, uint32_t value)
{
    touch_until_logged(unit, [&] { unit.type_number(addr, value); },
                       "tmp_reg:0x" + std::to_string(addr) + " val:" + std::to_string(value) + "\033[0m");
}

inline void type_text_logged(Unit& unit, uint16_t addr, const std::string& text)
{
    char from[16];
    std::snprintf(from, sizeof from, "from:0x%04X", addr);
    touch_until_logged(unit, [&] { unit.type_text(addr, text); }, from);
}

// From the menu into the group (page 50), then with `tab` (a key of page
// 50's block) to its page `id`, unless that is page 50 itself.
inline void enter_settings_page(Unit& unit, uint16_t tab, uint16_t id)
{
    touch_until_logged(unit, [&] { unit.press(kMenuKeyAddr, BUTTON_MENU_SET); },
                       "key_set_system_callback,val:" + std::to_string(BUTTON_MENU_SET) + "\033[0m");
    ASSERT_TRUE(unit.wait_page(PAGE_50_SET_TIME));
    settle(unit);
    if (id == PAGE_50_SET_TIME) return;
    press_set_key(unit, tab);
    ASSERT_TRUE(unit.wait_page(id));
    settle(unit);
}

// Closes the prompt window with its key and waits until it is gone.
inline void close_popup(Unit& unit)
{
    unit.press(kPromptKeyAddr, 1);
    ASSERT_TRUE(unit.panel().wait_until([&] { return !unit.panel().popup_open(); }));
}

}  // namespace testsupport
