// The network pages on a running unit. eth0 is one end of a veth pair in the
// test's private network namespace (192.0.2.0/24, alias eth0:0, default
// route); ifconfig and the network service script are fakes that log their
// calls; templates, target file and interfaces file live in a temporary
// folder handed over through the controller's settings.
#include "kestrim7/dgus_page.h"
#include "kestrim7/driver/net_eth_manage.h"
#include "kestrim7/net_pending.h"
#include "tools/panel-emulator/gbk_text.h"
#include "tests/kestrim7/eth0_steps.h"
#include "tests/kestrim7/panel_quiet.h"
#include "tests/kestrim7/unit_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testsupport::eth0_network_script;
using testsupport::wait_drawn;

constexpr uint16_t kMenuKeys = 0x64FF;
constexpr uint16_t kNetKeys = 0x6EFF;
// Page 30's icons, live fields (8 words each), pending fields and inputs.
constexpr uint16_t kIconOn = 0x6E00;
constexpr uint16_t kIconDhcp = 0x6E01;
constexpr uint16_t kIconStatic = 0x6E02;
constexpr uint16_t kLiveIp = 0x6E10;
constexpr uint16_t kLiveMask = 0x6E20;
constexpr uint16_t kLiveGw = 0x6E30;
constexpr uint16_t kLiveAux = 0x6E40;
constexpr uint16_t kPendingIp = 0x6E50;
constexpr uint16_t kInputIp = 0x6E90;
constexpr uint16_t kInputGw = 0x6EB0;
constexpr uint16_t kInputAux = 0x6EC0;
constexpr uint16_t kPromptKeys = 0x57FF;

const char* const kStaticTemplate =
    "auto eth0\niface eth0 inet static\n    address #ip#\n    netmask #mask#\n    gateway #gw#\n"
    "auto eth0:0\niface eth0:0 inet static\n    address #ip1#\n    netmask #mask1#\n";
const char* const kDhcpTemplate = "auto eth0\niface eth0 inet dhcp\n";

class NetScreen : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(testsupport::make_test_eth0(), "");

        settings.static_template = files->write("templates/static.tpl", kStaticTemplate);
        settings.dhcp_template = files->write("templates/dhcp.tpl", kDhcpTemplate);
        settings.target_config = files->file("network/interfaces");
        settings.interfaces_file = files->write("interfaces.d/eth0", "auto eth0\niface eth0 inet static\n");
        settings.network_script = unit.fake_bin() + "/S40network";
        unit.fake_script(settings.network_script, eth0_network_script(settings.target_config));
    }

    // Builds the controller on these settings and opens page 30 from the menu.
    void start_on_page_30()
    {
        // The controller keeps the manager until the process ends.
        unit.settings.eth = new EthManage(settings);
        unit.start();
        unit.press(kMenuKeys, BUTTON_MENU_NET);
        ASSERT_TRUE(unit.wait_page(PAGE_30_NET_ETH));
        ASSERT_TRUE(unit.wait_text(kLiveIp, 8, "192.0.2.10"));
        wait_drawn(unit);
    }

    int calls_of(const std::string& line) const
    {
        const auto all = unit.calls();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }

    testsupport::Unit unit;
    // Never destroyed, like the manager that holds its paths.
    testsupport::TempDir* files = new testsupport::TempDir();
    EthSettings settings;
};

TEST_F(NetScreen, ShowsEth0LiveSettingsAndTheModeFromTheInterfacesFile)
{
    start_on_page_30();
    EXPECT_EQ(unit.panel().var(kIconOn), 1);
    EXPECT_EQ(unit.panel().var(kIconStatic), 1);
    EXPECT_EQ(unit.panel().var(kIconDhcp), 0);
    const char* const values[] = {"192.0.2.10", "255.255.255.0", "192.0.2.1", "192.0.2.11"};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(values[i]);
        EXPECT_EQ(unit.text(static_cast<uint16_t>(kLiveIp + 0x10 * i), 8), values[i]);
        EXPECT_EQ(unit.text(static_cast<uint16_t>(kPendingIp + 0x10 * i), 8), values[i]);
        EXPECT_EQ(unit.text(static_cast<uint16_t>(kInputIp + 0x10 * i), 8), values[i]);
    }
    const net_pending_values pending = net_pending_read();
    EXPECT_STREQ(pending.ip, "192.0.2.10");
    EXPECT_STREQ(pending.mask, "255.255.255.0");
    EXPECT_STREQ(pending.gw, "192.0.2.1");
    EXPECT_STREQ(pending.ip1, "192.0.2.11");
    EXPECT_STREQ(pending.mask1, "255.255.255.0");  // the alias mask is never taken from eth0
}

TEST_F(NetScreen, ValuesEth0CannotReportShowAndBecomeEmpty)
{
    ASSERT_EQ(std::system("ip addr flush dev eth0"), 0);
    unit.settings.eth = new EthManage(settings);
    unit.start();
    // Inputs that held text before must be blanked too.
    unit.panel().write_vars(kInputIp, {0x3139, 0x322E});
    unit.press(kMenuKeys, BUTTON_MENU_NET);
    ASSERT_TRUE(unit.wait_page(PAGE_30_NET_ETH));
    wait_drawn(unit);
    for (uint16_t addr = kLiveIp; addr <= kInputAux; addr = static_cast<uint16_t>(addr + 0x10)) {
        SCOPED_TRACE(addr);
        EXPECT_EQ(unit.text(addr, 8), "");
    }
    const net_pending_values pending = net_pending_read();
    EXPECT_STREQ(pending.ip, "");
    EXPECT_STREQ(pending.mask, "");
    EXPECT_STREQ(pending.gw, "");
    EXPECT_STREQ(pending.ip1, "");
}

// The mode icons at bring-up, from eth0's stanza of the interfaces file.
struct ModeCase {
    const char* name;
    const char* interfaces;  // nullptr: no file
    int type;                // as logged
    uint16_t dhcp, fixed;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

const ModeCase kModes[] = {
    {"Static", "auto eth0\niface eth0 inet static\n", STATIC, 0, 1},
    {"Dhcp", "auto eth0\niface eth0 inet dhcp\n", DHCP, 1, 0},
    {"NoEth0Stanza", "auto lo\niface lo inet loopback\n", UNKNOWN, 0, 0},
    {"NoFile", nullptr, UNKNOWN, 0, 0},
};

class BringUpMode : public NetScreen, public testing::WithParamInterface<ModeCase> {};

TEST_P(BringUpMode, SetsTheEthernetIconsFromTheInterfacesFile)
{
    const ModeCase& c = GetParam();
    settings.interfaces_file =
        c.interfaces != nullptr ? files->write("modes/eth0", c.interfaces) : files->file("modes/missing");
    unit.settings.eth = new EthManage(settings);
    unit.start();
    EXPECT_EQ(unit.console().count("ip_config_type:" + std::to_string(c.type)), 1);
    EXPECT_EQ(unit.panel().var(kIconOn), 1);
    EXPECT_EQ(unit.panel().var(kIconDhcp), c.dhcp);
    EXPECT_EQ(unit.panel().var(kIconStatic), c.fixed);
}

INSTANTIATE_TEST_SUITE_P(InterfacesFile, BringUpMode, testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetScreen, StaticAddressIsAppliedThroughTheProcessThreadAndThePageRedrawn)
{
    // The script takes a second, so the waiting pop-up can be seen.
    unit.fake_script(settings.network_script, "sleep 1\n" + eth0_network_script(settings.target_config));
    start_on_page_30();
    unit.type_text(kInputIp, "192.0.2.50");
    ASSERT_TRUE(unit.wait_text(kPendingIp, 8, "192.0.2.50"));
    EXPECT_STREQ(net_pending_read().ip, "192.0.2.50");
    unit.type_text(kInputGw, "192.0.2.254");
    ASSERT_TRUE(unit.wait_text(0x6E70, 8, "192.0.2.254"));

    unit.press(kNetKeys, BUTTON_NET_ETH_SET_STATE);
    ASSERT_TRUE(unit.wait_popup("正在设置 ETH0 静态 IP..."));
    EXPECT_TRUE(unit.wait_var(kIconStatic, 0));
    ASSERT_TRUE(unit.wait_popup("设置 ETH0 静态 IP 成功!"));
    EXPECT_TRUE(unit.wait_var(kIconStatic, 1));
    EXPECT_EQ(unit.panel().var(kIconDhcp), 0);
    EXPECT_EQ(files->read("network/interfaces"),
              "auto eth0\niface eth0 inet static\n    address 192.0.2.50\n    netmask 255.255.255.0\n"
              "    gateway 192.0.2.254\nauto eth0:0\niface eth0:0 inet static\n    address 192.0.2.11\n"
              "    netmask 255.255.255.0\n");
    EXPECT_EQ(calls_of(settings.network_script + " restart"), 1);
    // The redraw reads eth0 again: the new live values.
    EXPECT_TRUE(unit.wait_text(kLiveIp, 8, "192.0.2.50"));
    EXPECT_TRUE(unit.wait_text(kLiveGw, 8, "192.0.2.254"));
    EXPECT_EQ(unit.panel().page(), PAGE_30_NET_ETH);
}

// What each Ethernet key leads to, with the fakes set up as given.
struct ActionCase {
    const char* name;
    uint16_t key;
    const char* ifconfig;       // body of the fake ifconfig
    const char* script_tail;    // how the network script ends
    bool template_missing;      // the request's template cannot be read
    const char* waiting;
    const char* result;
    uint16_t icon_on, icon_dhcp, icon_static;  // after the result
    const char* console;        // a line the request leaves, "" for none
};

void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

const ActionCase kActions[] = {
    {"CloseSucceeds", BUTTON_NET_ETH_CLOSE, "exit 0", "exit 0", false, "正在关闭 ETH0 网卡...", "关闭 ETH0 网卡成功!",
     0, 0, 0, "'ifconfig eth0 down' command executed successfully."},
    {"CloseWithFailingIfconfigStillSucceeds", BUTTON_NET_ETH_CLOSE, "exit 1", "exit 0", false,
     "正在关闭 ETH0 网卡...", "关闭 ETH0 网卡成功!", 0, 0, 0, "'ifconfig eth0 down' command executed successfully."},
    {"DhcpSucceeds", BUTTON_NET_ETH_SET_DHCP, "exit 0", "exit 0", false, "正在开启 ETH0 DHCP...",
     "开启 ETH0 DHCP 成功!", 1, 1, 0, "...... ETH IP DHCP Change Success......"},
    {"DhcpWithFailingIfconfigStillSucceeds", BUTTON_NET_ETH_SET_DHCP, "exit 1", "exit 0", false,
     "正在开启 ETH0 DHCP...", "开启 ETH0 DHCP 成功!", 1, 1, 0, "...... ETH IP DHCP Change Success......"},
    {"DhcpFailsWhenTheScriptFails", BUTTON_NET_ETH_SET_DHCP, "exit 0", "exit 1", false, "正在开启 ETH0 DHCP...",
     "开启 ETH0 DHCP 失败!", 1, 0, 1, "...... ETH IP DHCP Change Fail......"},
    {"DhcpFailsWithoutItsTemplate", BUTTON_NET_ETH_SET_DHCP, "exit 0", "exit 0", true, "正在开启 ETH0 DHCP...",
     "开启 ETH0 DHCP 失败!", 1, 0, 1, "Failed to open DHCP template file: "},
    {"StaticWithFailingScriptStillSucceeds", BUTTON_NET_ETH_SET_STATE, "exit 0", "exit 1", false,
     "正在设置 ETH0 静态 IP...", "设置 ETH0 静态 IP 成功!", 1, 0, 1, "Successfully wrote configuration to: "},
    {"StaticFailsWithoutItsTemplate", BUTTON_NET_ETH_SET_STATE, "exit 0", "exit 0", true,
     "正在设置 ETH0 静态 IP...", "设置 ETH0 静态 IP 失败!", 1, 0, 0, "Failed to open configuration template 1: "},
};

class EthernetAction : public NetScreen, public testing::WithParamInterface<ActionCase> {};

TEST_P(EthernetAction, PostsTheRequestAndShowsItsResult)
{
    const ActionCase& c = GetParam();
    unit.fake_command("ifconfig", c.ifconfig);
    unit.fake_script(settings.network_script, "sleep 1\n" + eth0_network_script(settings.target_config, c.script_tail));
    if (c.template_missing) {
        settings.static_template = files->file("templates/missing.tpl");
        settings.dhcp_template = files->file("templates/missing.tpl");
    }
    start_on_page_30();
    const uint64_t mark = unit.panel().log().back().index;

    unit.press(kNetKeys, c.key);
    ASSERT_TRUE(unit.wait_popup(c.result));
    EXPECT_EQ(unit.panel().var(kIconOn), c.icon_on);
    EXPECT_EQ(unit.panel().var(kIconDhcp), c.icon_dhcp);
    EXPECT_EQ(unit.panel().var(kIconStatic), c.icon_static);
    EXPECT_TRUE(unit.wait_console(c.console));

    // The waiting text went up before the result replaced it.
    std::vector<std::string> popups;
    for (const auto& frame : unit.panel().log_since(mark + 1)) {
        const auto& b = frame.bytes;
        if (frame.dir == panelemu::Direction::FromController && b.size() > 6 && b[3] == 0x82 && b[4] == 0x57 &&
            b[5] == 0xA0 && b[6] != 0)
            popups.push_back(panelemu::gbk_to_utf8(panelemu::Bytes(b.begin() + 6, b.end())).c_str());
    }
    EXPECT_EQ(popups, (std::vector<std::string>{c.waiting, c.result}));
    EXPECT_EQ(unit.panel().page(), PAGE_30_NET_ETH);
}

INSTANTIATE_TEST_SUITE_P(Keys, EthernetAction, testing::ValuesIn(kActions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetScreen, TwoQuickStaticRequestsAreCarriedOutInOrderOneSecondApart)
{
    // The first request is still running when the second touch comes.
    unit.fake_script(settings.network_script, "sleep 1\n" + eth0_network_script(settings.target_config));
    start_on_page_30();
    const uint64_t mark = unit.panel().log().back().index;
    // The second touch comes as soon as the first has been taken.
    unit.press(kNetKeys, BUTTON_NET_ETH_SET_STATE);
    ASSERT_TRUE(unit.wait_console("key_net_cfg_callback,val:7"));
    unit.press(kNetKeys, BUTTON_NET_ETH_SET_STATE);
    ASSERT_TRUE(testsupport::eventually([&] { return calls_of(settings.network_script + " restart") == 2; },
                                        std::chrono::seconds(10)));
    EXPECT_EQ(unit.console().count("Successfully wrote configuration to: "), 2);

    // Each request got its own result pop-up.
    const panelemu::Bytes success = panelemu::utf8_to_gbk("设置 ETH0 静态 IP 成功!");
    std::vector<panelemu::Clock::time_point> results;
    ASSERT_TRUE(unit.panel().wait_until(
        [&] {
            results.clear();
            for (const auto& frame : unit.panel().log_since(mark + 1)) {
                const auto& b = frame.bytes;
                if (frame.dir == panelemu::Direction::FromController && b.size() >= 6 + success.size() &&
                    b[3] == 0x82 && b[4] == 0x57 && b[5] == 0xA0 &&
                    std::equal(success.begin(), success.end(), b.begin() + 6))
                    results.push_back(frame.at);
            }
            return results.size() == 2;
        },
        std::chrono::seconds(10)));
    // The second request waited out the pause, then ran its second-long script.
    EXPECT_GE(results[1] - results[0], std::chrono::milliseconds(1900));
}

TEST_F(NetScreen, TypedAddressWithExtraTextIsRefusedWhenApplied)
{
    start_on_page_30();
    unit.type_text(kInputIp, "10.0.0.1;ls");
    ASSERT_TRUE(unit.wait_text(kPendingIp, 8, "10.0.0.1;ls"));
    unit.press(kNetKeys, BUTTON_NET_ETH_SET_STATE);
    ASSERT_TRUE(unit.wait_popup("设置 ETH0 静态 IP 失败!"));
    EXPECT_TRUE(unit.wait_console("Invalid primary IP address: 10.0.0.1;ls"));
    EXPECT_FALSE(files->exists("network/interfaces"));
    EXPECT_EQ(calls_of(settings.network_script + " restart"), 0);
    // The failed request's redraw takes eth0's values again.
    EXPECT_TRUE(unit.wait_text(kPendingIp, 8, "192.0.2.10"));
}

// Entries the Ethernet inputs do not take: they change neither the pending
// value nor its echo.
TEST_F(NetScreen, EntriesThatDoNotFitAPendingValueAreRefused)
{
    start_on_page_30();
    for (const char* entry : {"192.168.100.1000", "192.168.100.100.1"}) {
        SCOPED_TRACE(entry);
        const int warnings = unit.console().count("input val ERROR...");
        unit.type_text(kInputIp, entry);
        ASSERT_TRUE(testsupport::eventually([&] { return unit.console().count("input val ERROR...") == warnings + 1; }));
        EXPECT_STREQ(net_pending_read().ip, "192.0.2.10");
        EXPECT_EQ(unit.text(kPendingIp, 8), "192.0.2.10");
    }
    // Fifteen characters fit.
    unit.type_text(kInputIp, "192.168.100.100");
    ASSERT_TRUE(unit.wait_text(kPendingIp, 8, "192.168.100.100"));
    EXPECT_STREQ(net_pending_read().ip, "192.168.100.100");
    // A shorter entry replaces the whole value: nothing of the longer one is left.
    unit.type_text(kInputIp, "10.0.0.1");
    ASSERT_TRUE(unit.wait_text(kPendingIp, 8, "10.0.0.1"));
    EXPECT_EQ(std::string(net_pending_read().ip, kNetPendingSize), std::string("10.0.0.1") + std::string(8, '\0'));
}

TEST_F(NetScreen, TabKeysOfEveryPageShowTheirNoticeAndStay)
{
    start_on_page_30();
    struct Tab {
        uint16_t page;
        uint16_t first_code;
    };
    for (const Tab tab : {Tab{30, 0}, Tab{31, 16}, Tab{32, 32}, Tab{33, 48}}) {
        unit.panel().set_page(tab.page);
        const char* const notices[] = {"WIFI 功能暂未开放", "LTE 功能暂未开放", "VPN 功能暂未开放"};
        for (uint16_t offset = 2; offset <= 4; offset++) {
            SCOPED_TRACE("code " + std::to_string(tab.first_code + offset));
            unit.press(kNetKeys, static_cast<uint16_t>(tab.first_code + offset));
            ASSERT_TRUE(unit.wait_popup(notices[offset - 2]));
            EXPECT_EQ(unit.panel().page(), tab.page);
            // Closed again, so the next notice is seen opening.
            unit.press(kPromptKeys, 1);
            ASSERT_TRUE(unit.panel().wait_until([&] { return !unit.panel().popup_open(); }));
        }
        // The Ethernet tab of every page leads to page 30, the back key to the menu.
        unit.press(kNetKeys, static_cast<uint16_t>(tab.first_code + 1));
        ASSERT_TRUE(unit.wait_page(PAGE_30_NET_ETH));
        unit.panel().set_page(tab.page);
        unit.press(kNetKeys, tab.first_code);
        ASSERT_TRUE(unit.wait_page(PAGE_20_MENU_INFO));
    }
}

TEST_F(NetScreen, WifiEntriesAreOnlyEchoedAndPasswordsNeverShownOrLogged)
{
    start_on_page_30();
    unit.panel().set_page(PAGE_31_NET_WIFI);
    const uint64_t mark = unit.panel().log().back().index;
    unit.type_text(0x6FA0, "站点-网络");
    EXPECT_TRUE(unit.wait_text(0x6F40, 16, "站点-网络"));
    unit.type_text(0x6FC0, "s3cret-pw");
    EXPECT_TRUE(unit.wait_text(0x6F60, 16, "*********"));
    unit.type_text(0x6FE0, "unit-ap");
    EXPECT_TRUE(unit.wait_text(0x6F80, 8, "unit-ap"));
    unit.type_text(0x6FF0, "ap-密码");
    EXPECT_TRUE(unit.wait_text(0x6F90, 8, "*******"));  // one per GBK byte
    ASSERT_TRUE(unit.panel().flush());

    EXPECT_EQ(unit.console().text().find("s3cret-pw"), std::string::npos);
    EXPECT_EQ(unit.console().text().find(std::string(reinterpret_cast<const char*>(
                  panelemu::utf8_to_gbk("ap-密码").data()), 7)), std::string::npos);
    EXPECT_NE(unit.console().text().find("gbk_input_net len:9 data: from:0x6FC0"), std::string::npos);
    const std::string secret = "s3cret";
    for (const auto& frame : unit.panel().log_since(mark + 1)) {
        if (frame.dir != panelemu::Direction::FromController) continue;
        EXPECT_EQ(std::search(frame.bytes.begin(), frame.bytes.end(), secret.begin(), secret.end()), frame.bytes.end());
    }
    // Nothing of the Wi-Fi page reaches the pending Ethernet settings.
    EXPECT_STREQ(net_pending_read().ip, "192.0.2.10");
}

}  // namespace
