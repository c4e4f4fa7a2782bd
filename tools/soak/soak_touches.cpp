#include "tools/soak/soak_touches.h"

#include <initializer_list>
#include <utility>

namespace soak {

namespace {

Touch go(const char* what, uint16_t addr, uint16_t code, uint16_t page)
{
    return make_touch(what, addr, code, Answer::Page, page);
}

Touch wrote(const char* what, uint16_t addr, uint16_t code, uint16_t target)
{
    return make_touch(what, addr, code, Answer::Wrote, target);
}

// Tab keys of a page group: `base` is the page's block of codes, `tabs` the
// offset of each tab in the block and its page.
void add_tabs(std::vector<Touch>& out, const char* group, uint16_t addr, uint16_t base, uint16_t self,
              std::initializer_list<std::pair<uint16_t, uint16_t>> tabs)
{
    for (const auto& [offset, page] : tabs) {
        if (page == self) continue;
        out.push_back(go(group, addr, static_cast<uint16_t>(base + offset), page));
    }
}

}  // namespace

Touch make_touch(const char* what, uint16_t addr, uint16_t code, Answer answer, uint16_t target)
{
    Touch t;
    t.what = what;
    t.addr = addr;
    t.code = code;
    t.answer = answer;
    t.target = target;
    return t;
}

void touches_of_page(const panelemu::PanelEmulator& panel, uint16_t page, uint32_t serial, std::vector<Touch>& often,
                     std::vector<Touch>& rare)
{
    switch (page) {
    case 20:
        often = {go("menu: devices", kMenuKey, 1, 70), go("menu: alarms", kMenuKey, 2, 90),
                 go("menu: network", kMenuKey, 3, 30), go("menu: settings", kMenuKey, 4, 50)};
        rare = {make_touch("menu: software restart", kMenuKey, 5, Answer::PopupOpen),
                make_touch("menu: reboot", kMenuKey, 6, Answer::PopupOpen)};
        break;
    case 70: {
        often = {go("devices: back", kDataKey, 0, 20), wrote("devices: previous page", kDataKey, 1, kDevicePageNow),
                 wrote("devices: next page", kDataKey, 2, kDevicePageNow)};
        // Rows 2 and 3 exist on every page of twenty devices; the tick only ever chooses row 1.
        for (uint16_t row : {1, 2}) {
            if (panel.text(static_cast<uint16_t>(kDeviceName + 0x20 * row), 16).empty()) continue;
            Touch t = wrote("devices: row", kDataKey, static_cast<uint16_t>(16 + row), kDeviceChose + row);
            t.check_value = true;
            t.value = 1;
            often.push_back(t);
        }
        break;
    }
    case 90:
        often = {go("alarms: back", kAlertKey, 0, 20), wrote("alarms: previous page", kAlertKey, 1, kAlertPageNow),
                 wrote("alarms: next page", kAlertKey, 2, kAlertPageNow)};
        if (!panel.text(kAlertFirstInfo, 24).empty()) often.push_back(go("alarms: row 1", kAlertKey, 16, 95));
        break;
    case 95: often = {go("alarm detail: back", kAlertKey, 80, 90)}; break;
    case 30: {
        often = {go("network: back", kNetKey, 0, 20)};
        // Wi-Fi, LTE and VPN are not open on this unit: their tabs answer with a pop-up.
        for (uint16_t tab : {2, 3, 4}) often.push_back(make_touch("network: closed tab", kNetKey, tab, Answer::PopupOpen));
        // Its first pop-up says it is at work; the answer is the result the process thread sends.
        Touch dhcp = make_touch("ethernet: DHCP", kNetKey, 6, Answer::PopupOpen);
        dhcp.value_text = "正在";
        rare = {dhcp};
        break;
    }
    case 50:
    case 51:
    case 53:
    case 54: {
        const uint16_t base = static_cast<uint16_t>(page == 50 ? 0 : page == 51 ? 16 : page == 53 ? 48 : 64);
        often = {go("settings: back", kSetKey, base, 20)};
        add_tabs(often, "settings: tab", kSetKey, base, page, {{1, 50}, {2, 51}, {4, 53}, {5, 54}});
        if (page == 51) {
            Touch typed = make_touch("northbound: type SUId", kSuIdInput, 0, Answer::Text, kSuIdShown);
            typed.typed = typed.value_text = "soak-" + std::to_string(serial);
            often.push_back(typed);
        }
        break;
    }
    default: break;
    }
}

}  // namespace soak
