// kestrim7-host with the real plugin: dlopen, create and start, and the exit
// on a signal. The panel's UART is a pseudo-terminal.
#include "host/sample_unit.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

namespace {

using testsupport::eventually;
using testsupport::Process;
using testsupport::read_file;

// A process killed by the signal fails this test; it has to handle the signal and return 0 itself.
bool exited_cleanly(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// -1 cannot be mistaken for a real exit code, since WEXITSTATUS yields 0 to 255.
int exit_code(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HostProgram : public ::testing::Test {
protected:
    // The binary's path goes in front as the program to run, so callers list only the options.
    // Runs within one test share the same log path.
    std::unique_ptr<Process> run_host(std::vector<std::string> args)
    {
        args.insert(args.begin(), KESTRIM7_HOST_BINARY);
        return std::make_unique<Process>(std::move(args), log_path);
    }
    // The log is read afresh on each poll, because the host writes it from another process while
    // the test waits.
    bool log_shows(const std::string& text)
    {
        return eventually([&] { return read_file(log_path).find(text) != std::string::npos; });
    }
    std::string log() { return read_file(log_path); }

    // Must be declared before log_path, whose initialiser calls dir.file(); members are
    // initialised in declaration order.
    testsupport::TempDir dir;
    std::string log_path = dir.file("host.log");
};

class HostStopSignal : public HostProgram, public ::testing::WithParamInterface<int> {};

TEST_P(HostStopSignal, LoadsThePluginStartsItAndLeavesOnTheSignal)
{
    testsupport::Pty panel;
    const std::string unit = dir.file("unit");
    std::string error;
    ASSERT_TRUE(host_make_sample_unit(unit, panel.slave_path(), &error)) << error;

    auto host = run_host({"--plugin", KESTRIM7_PLUGIN, "--workdir", unit, "--device-data",
                          unit + "/" + kSampleDeviceData});
    // Serves as the synchronisation point: the log is copied once after this line appears, so the
    // startup lines checked below must have been written before it.
    ASSERT_TRUE(log_shows("Start --- >display_baud str:115200 val:115200")) << log();
    const std::string text = log();
    EXPECT_NE(text.find("Kestrim7.so init success ..."), std::string::npos);
    // The closing newline makes the id match whole: "data_id:1001" alone would also be found in
    // "data_id:10010".
    for (const char* line : {"device_name:Rectifier 1 data_id:1001\n", "device_name:Battery group 1 data_id:1002\n",
                             "device_name:Water leak data_id:1003\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_NE(text.find("Start --- >display_port:" + panel.slave_path()), std::string::npos);
    EXPECT_EQ(text.find("in SPDev open dc failed"), std::string::npos);
    // Log lines could also come from a host that has since died, so the process itself is checked
    // before it gets the signal.
    EXPECT_TRUE(host->running());

    const int status = host->stop(GetParam());
    EXPECT_TRUE(exited_cleanly(status)) << status;
    // Reads the log again, since `text` was copied before the signal was sent.
    EXPECT_NE(log().find("stopped by signal"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, HostStopSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "Sigint" : "Sigterm"; });

TEST_F(HostProgram, FolderWithoutDatabaseStillStartsThePlugin)
{
    // The plugin then falls back to the unit's panel port; never open a real one.
    struct stat st {};
    // The check comes before the host starts, because the fallback path is fixed and a real device
    // there would be opened.
    if (stat("/dev/quorixSP001", &st) == 0) GTEST_SKIP() << "/dev/quorixSP001 exists here";
    auto host = run_host({"--plugin", KESTRIM7_PLUGIN, "--workdir", dir.path()});
    ASSERT_TRUE(log_shows("in SPDev open dc failed ")) << log();
    const std::string text = log();
    EXPECT_NE(text.find("device table of ORVDevice.db cannot be read"), std::string::npos);
    EXPECT_NE(text.find("GetConfigKey: odb::exception"), std::string::npos);
    EXPECT_NE(text.find("Start --- >display_port:/dev/quorixSP001"), std::string::npos);
    EXPECT_TRUE(host->running());
    EXPECT_TRUE(exited_cleanly(host->stop(SIGTERM)));
}

TEST_F(HostProgram, RefusesBadArgumentsAndMissingPlugins)
{
    // Exit code 2 stands for a command line that is refused: no options, an option without its
    // value, an unknown option. Code 1, further down, is for well-formed options whose plugin or
    // folder is missing.
    EXPECT_EQ(exit_code(run_host({})->wait(std::chrono::seconds(5))), 2);
    EXPECT_EQ(exit_code(run_host({"--plugin"})->wait(std::chrono::seconds(5))), 2);
    EXPECT_EQ(exit_code(run_host({"--plugin", KESTRIM7_PLUGIN, "--colour", "red"})->wait(std::chrono::seconds(5))),
              2);
    // The first setting has no "=", the second has no name before it; both must be refused
    // although the plugin path is good.
    for (const char* setting : {"line_recorder.delay_ms", "=1000"}) {
        EXPECT_EQ(exit_code(run_host({"--plugin", KESTRIM7_PLUGIN, "--setting", setting})
                                ->wait(std::chrono::seconds(5))),
                  2)
            << setting;
    }
    EXPECT_EQ(exit_code(run_host({"--plugin", dir.file("none.so")})->wait(std::chrono::seconds(5))), 1);
    EXPECT_NE(log().find("cannot load plugin"), std::string::npos);
    EXPECT_EQ(exit_code(run_host({"--plugin", KESTRIM7_PLUGIN, "--workdir", dir.file("absent")})
                            ->wait(std::chrono::seconds(5))),
              1);
}

}  // namespace
