#pragma once
// The touch list: what a technician can touch on each page the panel shows,
// and what answers each touch, seen on the panel.
#include "tools/panel-emulator/panel_emulator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace soak {

// Panel addresses the storm touches and watches.
constexpr uint16_t kMenuKey = 0x64FF;
constexpr uint16_t kNetKey = 0x6EFF;
constexpr uint16_t kSetKey = 0x82FF;
constexpr uint16_t kDataKey = 0x96FF;
constexpr uint16_t kAlertKey = 0xAA00;
constexpr uint16_t kPromptKey = 0x57FF;
constexpr uint16_t kPromptText = 0x57A0;
constexpr uint16_t kDevicePageNow = 0x9602;
constexpr uint16_t kDeviceChose = 0x9630;
constexpr uint16_t kDeviceName = 0x9640;
constexpr uint16_t kAlertFirstInfo = 0xABC0;
constexpr uint16_t kAlertPageNow = 0xAA02;
constexpr uint16_t kSuIdInput = 0x83F0;
constexpr uint16_t kSuIdShown = 0x8370;
constexpr uint16_t kSaveNorthbound = 22;
constexpr const char* kSavedText = "设置成功";

// What answers a touch, seen on the panel.
enum class Answer {
    Page,         // the panel shows page `target`
    Wrote,        // the controller wrote `target` (the word `value` when `check_value`) after the touch
    PopupOpen,    // the pop-up is open with its text not `value_text` (a waiting text)
    PopupClosed,  // the pop-up is closed
    Text,         // the text field at `target` shows `value_text`
};

struct Touch {
    std::string what;
    uint16_t addr = 0;
    uint16_t code = 0;
    Answer answer = Answer::Page;
    uint16_t target = 0;
    bool check_value = false;
    uint16_t value = 0;
    std::string value_text;
    std::string typed;  // sent as typed text instead of a key
};

Touch make_touch(const char* what, uint16_t addr, uint16_t code, Answer answer, uint16_t target = 0);

// The touches a technician can make on `page` as the panel shows it, most
// of them often, the slow requests seldom (`rare`); none for a page the
// storm has no keys for. Nobody touches an empty row: after a fault a list
// may show the failure path (no rows) until it is paged again. `serial`
// makes each typed text a new one.
void touches_of_page(const panelemu::PanelEmulator& panel, uint16_t page, uint32_t serial, std::vector<Touch>& often,
                     std::vector<Touch>& rare);

}  // namespace soak
