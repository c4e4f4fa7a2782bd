#pragma once
// The unit as it runs, for the end-to-end tests: kestrim7-host with the
// plugin, the sample unit's database files, redis-server, the unit's fake
// scripts first on PATH, and the panel emulator on the far side of the
// panel's serial line. Only inside the isolated test main.
#include "host/sample_unit.h"
#include "kestrim7/dgus_page.h"
#include "kestrim7/sqlite/orvdevice_db.h"
#include "tools/panel-emulator/panel_emulator.h"
#include "tests/kestrim7/unit_fixture.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

inline constexpr uint16_t kMenuKey = 0x64FF;
inline constexpr uint16_t kDataKey = 0x96FF;
inline constexpr uint16_t kPromptKey = 0x57FF;
inline constexpr std::chrono::seconds kBringUp{40};

class HostUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(host_make_sample_unit(folder.path(), line.slave_path(), &error)) << error;
        ASSERT_TRUE(start_test_redis(redis_dir.path()));
    }

    void TearDown() override
    {
        if (started) expect_line_served(panel, console());
    }

    void set_config(const std::string& key, const std::string& value)
    {
        Sqlite_db store(folder.path());
        store.Init();
        ASSERT_TRUE(store.ConfigSetKey(key, value));
    }

    // The host with the plugin on the unit in `unit_folder`, its console to `log`.
    std::unique_ptr<Process> start_host(const TempDir& unit_folder, const std::string& log) const
    {
        std::vector<std::string> argv{KESTRIM7_HOST_BINARY, "--plugin",           KESTRIM7_PLUGIN,
                                      "--workdir",          unit_folder.path(), "--device-data",
                                      unit_folder.file(kSampleDeviceData)};
        for (const auto& setting : host_settings) {
            argv.push_back("--setting");
            argv.push_back(setting);
        }
        return std::make_unique<Process>(argv, log, std::map<std::string, std::string>{{"PATH", fakes.path_env()}});
    }

    // Starts the host and waits for the menu page and the first tick's clock.
    void start()
    {
        host = start_host(folder, console_log);
        ASSERT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_20_MENU_INFO; }, kBringUp)) << console();
        ASSERT_TRUE(panel.wait_until([&] { return panel.text(0x5010, 10).size() == 19; }, kBringUp)) << console();
        started = true;
    }

    std::string console() const { return read_file(console_log); }
    bool wait_console(const std::string& needle)
    {
        return eventually([&] { return console().find(needle) != std::string::npos; }, std::chrono::seconds(10));
    }
    void press(uint16_t addr, uint16_t code)
    {
        panel.inject_key(addr, code);
        touch_sent(panel);
    }
    bool wait_text(uint16_t addr, size_t words, const std::string& utf8)
    {
        return panel.wait_until([&] { return panel.text(addr, words) == utf8; }, std::chrono::seconds(10));
    }

    // NAME=VALUE settings the host hands the plugin; set before start().
    std::vector<std::string> host_settings;
    FakeUnit fakes;
    TempDir folder;
    TempDir redis_dir;
    TempDir logs;
    std::string console_log = logs.file("host.log");
    Pty line;
    panelemu::PanelEmulator panel{line.master_fd(), unit_panel_options()};
    std::unique_ptr<Process> host;
    bool started = false;
};

}  // namespace testsupport
