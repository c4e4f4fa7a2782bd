// The unit's roads end to end, through the host program and the plugin.
#include "tests/system/host_unit.h"

#include "tools/panel-emulator/gbk_text.h"
#include "tests/kestrim7/eth0_steps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

namespace {

using namespace testsupport;

TEST_F(HostUnit, BringsThePanelUpWithStatusStripClockAndBacklight)
{
    // Both settings must be in the database before start() launches the host. They come back in
    // the two words from 0x0082: 40 as the high byte (40 << 8 = 0x2800) and 30 s as 3000, a
    // hundred to the second.
    set_config("kestrim7_time", "30");
    set_config("kestrim7_light", "40");
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(std::regex_match(panel.text(0x5010, 10), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    EXPECT_FALSE(panel.popup_open());
    EXPECT_EQ(panel.vars(0x5000, 4), (std::vector<uint16_t>{0, 0, 0, 0}));  // Wi-Fi, LTE, Ethernet, USB
    EXPECT_EQ(panel.vars(0x5700, 4), (std::vector<uint16_t>{1, 0, 1, 0}));  // the pop-up's decorations
    // Standby dimming after 30 s at 40 %.
    EXPECT_TRUE(panel.wait_until([&] { return panel.vars(0x0082, 2) == std::vector<uint16_t>{40 << 8, 3000}; }));
    // Only bit 2 is tested; the word's other bits may have any value.
    EXPECT_NE(panel.var(0x0081) & (1u << 2), 0);
    EXPECT_TRUE(wait_console("[I/2025] Start --- >display_time:30"));
    EXPECT_TRUE(wait_console("[I/2025] Start --- >display_light:40"));
    // The clock moves on once a second.
    const std::string first = panel.text(0x5010, 10);
    // Waits for a change, not for a given time, so the test does not depend on when within a
    // second the first text was read.
    EXPECT_TRUE(panel.wait_until([&] { return panel.text(0x5010, 10) != first; }, std::chrono::seconds(3)));
}

TEST_F(HostUnit, DeviceRoadFromTheMenuToTheSignals)
{
    // Device 3 has no host data; its collectors left one value in the cache.
    test_redis_set("device_signal_data_3", R"({"leak_custom_id":"1"})");
    // A stamp of the current time is what makes the device count as online at the end of this
    // test; a device without one shows 0 at 0x9605.
    test_redis_set("3:time", std::to_string(std::time(nullptr)));
    ASSERT_NO_FATAL_FAILURE(start());
    press(kMenuKey, BUTTON_MENU_DATA);
    ASSERT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_70_DATA_LIST; }));
    EXPECT_TRUE(wait_text(0x9640, 16, "Rectifier 1"));
    EXPECT_TRUE(wait_text(0x9660, 16, "Battery group 1"));
    EXPECT_TRUE(wait_text(0x9680, 16, "Water leak"));

    press(kDataKey, BUTTON_DATA_LINE_1);
    // The signal rows lie 0x40 words apart: names at 0x9760 and 0x97A0, their values at 0x9880 and
    // 0x98C0.
    EXPECT_TRUE(wait_text(0x9760, 16, "output_current"));
    EXPECT_TRUE(wait_text(0x9880, 16, "21.0"));
    EXPECT_TRUE(wait_text(0x97A0, 16, "rectifier_state"));

    // The list is still on the page, so another line can be chosen directly; its signal replaces
    // the rectifier's in the same first row.
    press(kDataKey, BUTTON_DATA_LINE_3);
    EXPECT_TRUE(wait_text(0x9760, 16, "leak_custom_id"));
    EXPECT_TRUE(wait_text(0x9880, 16, "1"));
    EXPECT_TRUE(panel.wait_until([&] { return panel.var(0x9605) == 1; }));  // online
}

TEST_F(HostUnit, ChosenDeviceFollowsTheHostOnTheTickThenFallsBackToTheCache)
{
    // The host re-reads its device-data file on every request; a rename
    // swaps the whole file, so no request reads half of it.
    const auto host_answers = [&](const std::string& json) {
        // The new file is written beside the old one because rename() replaces a file in one step
        // only within a file system. A failed ASSERT leaves just this lambda, which is why its
        // callers wrap it in ASSERT_NO_FATAL_FAILURE.
        const std::string next = folder.write("device-data.json.next", json);
        ASSERT_EQ(std::rename(next.c_str(), folder.file(kSampleDeviceData).c_str()), 0);
    };
    ASSERT_NO_FATAL_FAILURE(start());
    press(kMenuKey, BUTTON_MENU_DATA);
    ASSERT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_70_DATA_LIST; }));
    press(kDataKey, BUTTON_DATA_LINE_2);
    EXPECT_TRUE(wait_text(0x9760, 16, "group_voltage"));
    EXPECT_TRUE(wait_text(0x9880, 16, "52.9"));
    EXPECT_TRUE(wait_text(0x98C0, 16, "24.5"));
    EXPECT_EQ(panel.var(0x9605), 0);  // no communication stamp: offline

    // Every fifth tick redraws the chosen device from what the host has now.
    ASSERT_NO_FATAL_FAILURE(
        host_answers(R"({"2": {"group_voltage": "51.0", "温度": "25 ℃", "更新时间": "2024-05-06 07:08:09"}})"));
    test_redis_set("2:time", std::to_string(std::time(nullptr)));
    EXPECT_TRUE(wait_text(0x9880, 16, "51.0"));
    // The host's 更新时间 entry fills this field, with the century dropped and slashes for dashes:
    // 2024-05-06 becomes 24/05/06.
    EXPECT_TRUE(wait_text(0x9610, 11, "24/05/06 07:08:09"));
    EXPECT_TRUE(wait_text(0x97A0, 16, "温度"));
    EXPECT_TRUE(wait_text(0x98C0, 16, "25 ℃"));
    EXPECT_TRUE(panel.wait_until([&] { return panel.var(0x9605) == 1; }));

    // Once the host has nothing for it, the collectors' cache entry shows, by
    // the dictionary's names.
    test_redis_set("device_signal_data_2", R"({"110610040010": "0"})");
    // The answer names device 1 only, so device 2, the chosen one, has no host data. Its cache
    // entry was set first, so the fallback finds it at once.
    ASSERT_NO_FATAL_FAILURE(host_answers(R"({"1": {"output_voltage": "53.5"}})"));
    EXPECT_TRUE(wait_text(0x9760, 16, "48V蓄电池组电压过高"));
    EXPECT_TRUE(wait_text(0x9880, 16, "0"));
    // The cache holds one signal where the host gave more, so the second row must be blanked, or
    // the old 温度 would stay on the panel.
    EXPECT_TRUE(wait_text(0x97A0, 16, ""));
    EXPECT_TRUE(wait_console("device_get_data_803 failed,now try device_get_data_cache,device_id:2 ,ret:1"));
}

TEST_F(HostUnit, RestartKeysRunTheUnitsScriptAndReboot)
{
    ASSERT_NO_FATAL_FAILURE(start());
    press(kMenuKey, BUTTON_MENU_SOFTWARE_REBOOT);
    EXPECT_TRUE(fakes.wait_call("/opt/script/kill-orv.sh "));
    EXPECT_TRUE(wait_text(0x57A0, 16, "正在软重启系统..."));
    EXPECT_TRUE(wait_console("[I/2025] ...... Restart Software Success......"));
    // The first pop-up has to be closed here; otherwise the popup_open() check after the second
    // key could pass on the old one.
    press(kPromptKey, 1);
    ASSERT_TRUE(panel.wait_until([&] { return !panel.popup_open(); }));

    press(kMenuKey, BUTTON_MENU_HANDWARE_REBOOT);
    EXPECT_TRUE(fakes.wait_call("reboot "));
    EXPECT_TRUE(panel.popup_open());
    EXPECT_TRUE(wait_text(0x57A0, 16, "正在硬重启系统..."));
    EXPECT_TRUE(wait_console("[I/2025] ...... Restart Hardware Success......"));
    // The whole list is compared, so an extra, repeated or reordered command fails the test. A
    // command without arguments is recorded with a trailing blank.
    EXPECT_EQ(fakes.calls(), (std::vector<std::string>{"/opt/script/kill-orv.sh ", "reboot "}));
}

TEST_F(HostUnit, NorthboundRoadSavesTypedValuesWithThePasswordMasked)
{
    const std::string old_password = "Old#pass1";
    const std::string new_password = "N3w&secret";
    set_config("quorix_server_ip1", "http://center.example:8080/service");
    set_config("PassWord", old_password);
    ASSERT_NO_FATAL_FAILURE(start());
    press(kMenuKey, BUTTON_MENU_SET);
    ASSERT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_50_SET_TIME; }));
    press(0x82FF, BUTTON_SET_TIME_B_IFACE);
    ASSERT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_51_SET_B_IFACE; }));
    EXPECT_TRUE(wait_text(0x8300, 16, "center.example"));
    EXPECT_TRUE(wait_text(0x8310, 16, "8080"));
    EXPECT_TRUE(wait_text(0x8350, 16, std::string(old_password.size(), '*')));

    // Typed text goes in at an address 0x80 above the field that shows it: 0x8380 for 0x8300,
    // 0x83D0 for 0x8350.
    for (const auto& [addr, text] : {std::pair<uint16_t, std::string>{0x8380, "10.9.8.7"}, {0x83D0, new_password}}) {
        panel.inject_text(addr, panelemu::utf8_to_gbk(text));
        touch_sent(panel);
    }
    // The old password has 9 characters and the new one 10, so the old row of stars cannot satisfy
    // this wait.
    EXPECT_TRUE(wait_text(0x8350, 16, std::string(new_password.size(), '*')));
    press(0x82FF, BUTTON_SET_B_IFACE_SETTING);
    EXPECT_TRUE(wait_text(0x57A0, 16, "设置成功"));

    Sqlite_db store(folder.path());
    store.Init();
    // Only the host part changes; the scheme, port and path of the old URL are kept.
    EXPECT_EQ(store.ConfigGetKey("quorix_server_ip1"), "http://10.9.8.7:8080/service");
    EXPECT_EQ(store.ConfigGetKey("PassWord"), new_password);
    // Waiting for the input's own log line comes first: without it, the checks below could pass
    // merely because the console had not caught up. The line gives the password's length, 10, and
    // not its text.
    EXPECT_TRUE(wait_console("gbk_input_set_callback len:10 from:0x83D0"));
    EXPECT_EQ(console().find(old_password), std::string::npos);
    EXPECT_EQ(console().find(new_password), std::string::npos);
}

TEST_F(HostUnit, StaticAddressRoadThroughTheProcessThread)
{
    // eth0 in the test's network namespace; the unit's own files and script
    // paths, all inside the private tmpfs folders.
    ASSERT_EQ(make_test_eth0(), "");
    const EthSettings& unit_paths = eth_client.settings();
    std::filesystem::create_directories(std::filesystem::path(unit_paths.interfaces_file).parent_path());
    // The file gives the mode but no address, so the addresses expected on page 30 cannot come
    // from it.
    std::ofstream(unit_paths.interfaces_file) << "auto eth0\niface eth0 inet static\n";
    // The sleep keeps the script busy for a second, so that the "in progress" text can be seen
    // before the success text replaces it at the same address, 0x57A0.
    fakes.fake_script(unit_paths.network_script, "sleep 1\n" + eth0_network_script(unit_paths.target_config));
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(panel.var(0x6E02), 1);  // static, from the interfaces file

    press(kMenuKey, BUTTON_MENU_NET);
    ASSERT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_30_NET_ETH; }));
    EXPECT_TRUE(wait_text(0x6E10, 8, "192.0.2.10"));
    EXPECT_TRUE(wait_text(0x6E40, 8, "192.0.2.11"));
    // Three fields are in play: 0x6E90 takes the typed address, 0x6E50 shows it as the pending
    // value, and 0x6E10 shows the address in use, which changes only after the set key.
    panel.inject_text(0x6E90, panelemu::utf8_to_gbk("192.0.2.50"));
    EXPECT_TRUE(wait_text(0x6E50, 8, "192.0.2.50"));
    press(0x6EFF, BUTTON_NET_ETH_SET_STATE);
    EXPECT_TRUE(wait_text(0x57A0, 16, "正在设置 ETH0 静态 IP..."));
    EXPECT_TRUE(panel.popup_open());
    EXPECT_TRUE(wait_text(0x57A0, 16, "设置 ETH0 静态 IP 成功!"));
    EXPECT_TRUE(panel.wait_until([&] { return panel.var(0x6E02) == 1 && panel.var(0x6E01) == 0; }));
    // Page 30 is drawn again from eth0 as the script left it.
    EXPECT_TRUE(wait_text(0x6E10, 8, "192.0.2.50"));
    EXPECT_EQ(read_file(unit_paths.target_config),
              "auto eth0\niface eth0 inet static\n    address 192.0.2.50\n    netmask 255.255.255.0\n"
              "    gateway 192.0.2.1\nauto eth0:0\niface eth0:0 inet static\n    address 192.0.2.11\n"
              "    netmask 255.255.255.0\n");
    // Exactly one script run, with the argument restart, serves the whole change.
    EXPECT_EQ(fakes.calls(), (std::vector<std::string>{unit_paths.network_script + " restart"}));
    EXPECT_TRUE(wait_console("[I/2025] eth0 ip:192.0.2.50,mask:255.255.255.0,gw:192.0.2.1"));
}

}  // namespace
