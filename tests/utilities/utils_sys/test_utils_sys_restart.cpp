/*
 * Checks that the software restart and the reboot each run their configured command and hand back
 * its exit status. Both run small scripts from a temporary directory, one succeeding and one
 * failing, and a file left behind by the script proves that it ran.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/temp_dir.h"
#include "utilities/utils_sys/utils_sys.h"

namespace {

// Fake restart scripts: the unit's own script and "reboot" never run here.
struct RestartCase {
    const char* name;
    const char* script;
    int status;
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

// $0 is the script's own path, so the file lands beside it whatever the working directory is. Both
// scripts write it before they exit, which tells a failing script from one that never started.
const RestartCase kRestarts[] = {
    {"Success", "#!/bin/sh\necho restarted > \"$(dirname \"$0\")/ran\"\nexit 0\n", 0},
    {"ScriptFails", "#!/bin/sh\necho restarted > \"$(dirname \"$0\")/ran\"\nexit 3\n", 3},
};

class Restart : public testing::TestWithParam<RestartCase> {};

TEST_P(Restart, SoftwareRestartAndRebootReturnTheExitStatus)
{
    // Pairs a settings field with the function that reads it, so both actions pass through the
    // same checks.
    struct Action {
        std::string UtilSysSettings::*command;
        int (*run)(const UtilSysSettings&);
    };
    for (const Action action : {Action{&UtilSysSettings::restart_software_command, util_restart_software_orvk},
                                Action{&UtilSysSettings::reboot_command, util_restart_hardware_reboot}}) {
        // Each action gets a new directory, so the file left by the first cannot vouch for the
        // second.
        testsupport::TempDir dir;
        UtilSysSettings settings;
        settings.*action.command = dir.write_script("command", GetParam().script);
        // The script's 3 must come back as 3, not as the raw wait status of system(), which on
        // Linux would be 3 * 256 = 768.
        EXPECT_EQ(action.run(settings), GetParam().status);
        EXPECT_EQ(dir.read("ran"), "restarted\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, Restart, testing::ValuesIn(kRestarts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RestartMissing, MissingScriptIsTheShellsNotFoundStatus)
{
    UtilSysSettings settings;
    settings.restart_software_command = "/nonexistent/kill-orv.sh";
    // The shell words its own complaint, and shells differ, so the text is caught and dropped.
    testing::internal::CaptureStderr();
    EXPECT_EQ(util_restart_software_orvk(settings), 127);
    testing::internal::GetCapturedStderr();
}

}  // namespace
