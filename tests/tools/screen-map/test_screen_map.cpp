// The screen map the page and the line decoder read, against what the
// controller itself registers: dgus_module_init runs on serial hooks that
// swallow every write, and every widget it creates must stand in the table
// with the same address, kind, page and size, and nothing more.
#include "kestrim7/Kestrim7Settings.h"
#include "kestrim7/dgus_page.h"
#include "kestrim7/dgus_module.h"
#include "kestrim7/screen_common.h"
#include "tests/support/temp_dir.h"
#include "tools/screen-map/screen_map.h"
#include "utilities/utils_dwin/dwin.h"
#include "utilities/utils_dwin/basic/dwin_iface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <set>
#include <string>
#include <tuple>

// The display library's hooks: a panel that takes every write and never answers.
extern "C" {
int iface_uart_send(uint8_t*, uint16_t size) { return size; }
int iface_uart_receive(uint8_t*, uint16_t*) { return 2; }
int iface_read_rx_flag(void) { return 0; }
int iface_write_rx_flag(int flag) { return flag; }
int iface_uart_wait(uint32_t) { return 2; }
int iface_uart_baud(void) { return 115200; }
int iface_uart_out_queued(void) { return 0; }
}

namespace {

using screenmap::Kind;
using screenmap::ScreenMap;

// page (-1: every page), address, kind, text size (0 for other kinds).
using Entry = std::tuple<int, unsigned, std::string, unsigned>;

Entry entry_of(const dwin_obj* obj, int page)
{
    const unsigned addr = obj->value_addr;
    switch (obj->type) {
    case DWIN_WIDGET_TYPE_BUTTON: return {page, addr, "key", 0};
    case DWIN_WIDGET_TYPE_NUM: {
        // The table's numbers are unsigned 16-bit.
        const auto* num = reinterpret_cast<const dwin_num*>(obj);
        return {page, addr, num->type == DWIN_NUM_TYPE_U16 ? "number" : "number of another type", 0};
    }
    case DWIN_WIDGET_TYPE_NUM_INPUT: return {page, addr, "number-input", 0};
    case DWIN_WIDGET_TYPE_GBK: return {page, addr, "text", reinterpret_cast<const dwin_gbk*>(obj)->max_len};
    case DWIN_WIDGET_TYPE_GBK_INPUT: return {page, addr, "text-input", 0};
    case DWIN_WIDGET_TYPE_ICON: return {page, addr, "icon", 0};
    case DWIN_WIDGET_TYPE_INTERFACE: return {page, addr, "interface", 0};
    default: return {page, addr, widgets_info[obj->type], 0};
    }
}

void add_list(const rt_list_t& head, int page, std::multiset<Entry>* out)
{
    for (const rt_list_t* node = head.next; node != &head; node = node->next)
        out->insert(entry_of(reinterpret_cast<const dwin_obj*>(node), page));
}

std::multiset<Entry> registered_by_the_controller()
{
    testsupport::TempDir dir;
    EthSettings eth_settings;
    eth_settings.interfaces_file = dir.file("interfaces");  // missing: both mode icons off
    const EthManage eth(eth_settings);
    Kestrim7Settings settings;
    settings.eth = &eth;
    dwin_init();
    for (int id = 0; id < kPageObjects; ++id) page[id] = dwin_page_create(static_cast<uint16_t>(id));
    dgus_module_init(settings);

    std::multiset<Entry> out;
    add_list(dwin.global_objs, -1, &out);
    for (const rt_list_t* node = dwin.pages.next; node != &dwin.pages; node = node->next) {
        const auto* p = reinterpret_cast<const dwin_page*>(node);
        add_list(p->objs, p->id, &out);
    }
    return out;
}

std::multiset<Entry> in_the_table(const ScreenMap& map)
{
    std::multiset<Entry> out;
    for (const screenmap::Widget& w : map.widgets()) {
        const unsigned size = w.kind == Kind::Text ? w.size : 0;
        if (w.pages.empty()) out.insert({-1, w.addr, screenmap::kind_name(w.kind), size});
        for (int p : w.pages) out.insert({p, w.addr, screenmap::kind_name(w.kind), size});
    }
    return out;
}

std::string listed(const std::vector<Entry>& entries)
{
    std::string text;
    char line[96];
    for (const auto& [page, addr, kind, size] : entries) {
        std::snprintf(line, sizeof line, "\n  page %d 0x%04X %s size %u", page, addr, kind.c_str(), size);
        text += line;
    }
    return text;
}

TEST(ScreenMap, HoldsExactlyTheWidgetsTheControllerRegisters)
{
    const std::multiset<Entry> product = registered_by_the_controller();
    const std::multiset<Entry> table = in_the_table(ScreenMap::builtin());
    std::vector<Entry> missing;
    std::vector<Entry> extra;
    std::set_difference(product.begin(), product.end(), table.begin(), table.end(), std::back_inserter(missing));
    std::set_difference(table.begin(), table.end(), product.begin(), product.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "registered but not in the table:" << listed(missing);
    EXPECT_TRUE(extra.empty()) << "in the table but not registered:" << listed(extra);
    EXPECT_GT(product.size(), 100u);  // the bring-up ran
}

TEST(ScreenMap, NamesKeysRowsAndSecrets)
{
    const ScreenMap& map = ScreenMap::builtin();
    EXPECT_EQ(map.key_label(0x64FF, 2), "告警信息");
    EXPECT_EQ(map.key_label(0x6EFF, 21), "关闭 WiFi");  // page 31's block of the shared button
    EXPECT_EQ(map.key_label(0x96FF, 18), "row 3");
    EXPECT_EQ(map.key_label(0x57FF, 1), "close");
    EXPECT_EQ(map.key_label(0x64FF, 99), "");

    std::set<std::string> secret;
    for (const screenmap::Widget& w : map.widgets())
        if (w.secret) secret.insert(w.name);
    EXPECT_EQ(secret, (std::set<std::string>{"gbk_input_net_wifi_client_password", "gbk_input_net_wifi_ap_password",
                                             "gbk_input_set_b_pwd"}));
    // Each entry as wide as its widget: no more, or the next entry's text would be masked too.
    std::vector<std::pair<unsigned, unsigned>> entries;
    for (const dwin_secret_t& s : map.secret_entries()) entries.emplace_back(s.addr, s.words);
    EXPECT_EQ(entries, (std::vector<std::pair<unsigned, unsigned>>{{0x6FC0, 16}, {0x6FF0, 16}, {0x83D0, 16}}));

    const auto shared = map.widgets_at(0x6EFF, 1);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0]->pages, (std::vector<int>{30, 31, 32, 33}));
}

// The controller masks what it records by a list of its own; the tools mask
// by the table. Both must name the same entries.
TEST(ScreenMap, SecretEntriesAreExactlyTheControllersSecretList)
{
    std::set<std::pair<unsigned, unsigned>> table;
    for (const screenmap::Widget& w : ScreenMap::builtin().widgets())
        if (w.secret) table.insert({w.addr, w.words});
    std::set<std::pair<unsigned, unsigned>> controller;
    for (const dwin_secret_t& s : kSecretEntries) controller.insert({s.addr, s.words});
    EXPECT_EQ(controller, table);
    EXPECT_EQ(controller.size(), std::size(kSecretEntries)) << "listed twice";
}

TEST(ScreenMap, RefusesABrokenTable)
{
    const struct {
        const char* json;
        const char* reason;
    } cases[] = {
        {"[1, 2]", "not a JSON object"},
        {R"({"global": [{"name": "x", "kind": "icon", "addr": "5000"}]})", "not a hex address"},
        {R"({"global": [{"name": "x", "kind": "slider", "addr": "0x5000"}]})", "unknown widget kind"},
        {R"({"global": [{"kind": "icon", "addr": "0x5000"}]})", "without a name"},
    };
    for (const auto& c : cases) {
        ScreenMap map;
        std::string error;
        EXPECT_FALSE(ScreenMap::parse(c.json, &map, &error)) << c.json;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.json << ": " << error;
    }
}

}  // namespace
