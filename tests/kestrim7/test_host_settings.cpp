// The settings a host hands the plugin at create(), asked through the stand-in
// host's device I/O object as the plugin asks any host.
#include "kestrim7/host_settings.h"

#include "host/HostDeviceIoControl.h"
#include "tests/kestrim7/controller_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

namespace {

using namespace std::chrono_literals;

TEST(HostSettings, AHostWithoutSettingsLeavesTheBuiltInValues)
{
    HostDeviceIoControl host(0, "");
    Kestrim7Settings settings;
    kestrim7_settings_from_host(host, &settings);
    const LineRecorderSettings built_in;
    EXPECT_EQ(settings.line_recorder.directory, built_in.directory);
    EXPECT_EQ(settings.line_recorder.delay, built_in.delay);
    EXPECT_EQ(settings.line_recorder.latest, built_in.latest);
    EXPECT_EQ(settings.line_recorder.least_interval, built_in.least_interval);
}

TEST(HostSettings, TakesTheRecorderValuesItNamesAndLogsThoseThatDoNotRead)
{
    HostDeviceIoControl host(0, "",
                             {{"line_recorder.directory", "/run/unit/line"},
                              {"line_recorder.delay_ms", "250"},
                              {"line_recorder.latest_ms", "-5"},
                              {"line_recorder.least_interval_ms", "1s"},
                              {"line_recorder.unknown", "7"}});
    Kestrim7Settings settings;
    testsupport::StdoutCapture console;
    kestrim7_settings_from_host(host, &settings);
    EXPECT_EQ(settings.line_recorder.directory, "/run/unit/line");
    EXPECT_EQ(settings.line_recorder.delay, 250ms);
    EXPECT_EQ(settings.line_recorder.latest, LineRecorderSettings().latest);
    EXPECT_EQ(settings.line_recorder.least_interval, LineRecorderSettings().least_interval);
    EXPECT_EQ(console.count("host setting line_recorder.delay_ms=250"), 1) << console.text();
    EXPECT_EQ(console.count("host setting line_recorder.latest_ms=-5 ignored: not a count of milliseconds"), 1);
    EXPECT_EQ(console.count("host setting line_recorder.least_interval_ms=1s ignored"), 1);
}

}  // namespace
