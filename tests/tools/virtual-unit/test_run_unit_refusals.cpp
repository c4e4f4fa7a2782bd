// Both ends of a cable refuse the same ports: scripts/run-unit.sh --serial
// (the controller's end) says what kestrim7-panel-web --serial (the page's
// end) says, in the same words and with the same exit status, before it
// starts anything; and a port one unit's controller holds is refused to a
// second one, naming its host. The scripts run on the tree this build made,
// never building.
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"
#include "tools/serial-port/serial_port.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Ended {
    int status = -1;  // exit status, -1 when it did not end by itself in time
    std::string output;
};

// Runs `argv` in folder `cwd` with the run script told to use this build as it is.
Ended run_in(const testsupport::TempDir& dir, const std::string& cwd, const std::string& log,
             std::vector<std::string> argv)
{
    std::vector<std::string> command = {"bash", "-c", "cd \"$0\" && exec \"$@\"", cwd};
    command.insert(command.end(), argv.begin(), argv.end());
    testsupport::Process child(command, dir.file(log),
                               {{"KESTRIM7_BUILD_DIR", KESTRIM7_BINARY_DIR}, {"KESTRIM7_NO_BUILD", "1"}});
    const int status = child.wait(std::chrono::seconds(30));
    Ended ended;
    if (status != -1 && WIFEXITED(status)) ended.status = WEXITSTATUS(status);
    ended.output = dir.read(log);
    return ended;
}

// "PID NAME" of this test program, as the tools name a holder.
std::string this_program()
{
    return std::to_string(getpid()) + " " + program_invocation_short_name;
}

// The parent of `pid` from /proc, 0 when it cannot be read.
int parent_of(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // "pid (name) state ppid ...": the name may hold blanks and brackets.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    return ppid;
}

bool descends_from(int pid, int ancestor)
{
    for (int p = pid; p > 1; p = parent_of(p))
        if (p == ancestor) return true;
    return false;
}

struct Refusal {
    const char* what;
    std::string device;  // as given on the command line, from the test's folder
    std::string baud;
    std::string message;  // what follows "DEVICE: "
};

TEST(RunUnitSerial, RefusesWhatThePageRefusesInItsWords)
{
    testsupport::TempDir dir;
    testsupport::Pty held;
    testsupport::Pty free_port;
    std::string error;
    const int holder = serialport::serial_port_open(held.slave_path(), 115200, &error);
    ASSERT_GE(holder, 0) << error;
    dir.write("capture.bin", "\x5A\xA5");

    const Refusal cases[] = {
        {"missing path", dir.file("ttyUSB7"), "115200", "no such device (is the adapter plugged in?)"},
        // Relative, from where the command is given, as a user types it.
        {"regular file", "capture.bin", "115200", "not a terminal device"},
        {"character device that is no terminal", "/dev/null", "115200", "not a terminal device"},
        {"port held by another program", held.slave_path(), "115200",
         "already held by another program (" + this_program() + ")"},
        {"rate the panel does not offer", free_port.slave_path(), "14400",
         "unsupported baud rate 14400 (the panel offers 2400, 4800, 9600, 19200, 38400, 57600 or 115200)"},
    };
    int n = 0;
    for (const Refusal& c : cases) {
        const std::string log = std::to_string(n++);
        const std::string said = c.device + ": " + c.message + "\n";
        const Ended page = run_in(dir, dir.path(), log + "-page.log",
                                  {KESTRIM7_PANEL_WEB, "--serial", c.device, "--baud", c.baud, "--port", "0"});
        EXPECT_EQ(page.status, 1) << c.what << ": " << page.output;
        EXPECT_EQ(page.output, "kestrim7-panel-web: " + said) << c.what;
        const Ended unit = run_in(dir, dir.path(), log + "-unit.log",
                                  {KESTRIM7_SOURCE_DIR "/scripts/run-unit.sh", "--serial", c.device, "--baud", c.baud});
        EXPECT_EQ(unit.status, 1) << c.what << ": " << unit.output;
        EXPECT_EQ(unit.output, "run-unit: " + said) << c.what;
    }
    close(holder);
}

// A program that merely has the port open (here this test, keeping its
// pair's end) is named, and the port is still taken.
TEST(RunUnitSerial, TheCheckLetsGoOfAFreePortAndNamesWhoElseHasItOpen)
{
    testsupport::TempDir dir;
    testsupport::Pty adapter;
    const Ended check = run_in(dir, dir.path(), "check.log", {KESTRIM7_SERIAL_CHECK, adapter.slave_path(), "115200"});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output, adapter.slave_path() + ": also open in " + this_program() +
                                ": two programs reading one port split its bytes\n");
    // Neither its lock nor its exclusive use is left on the port for the controller.
    std::string error;
    const int fd = serialport::serial_port_open(adapter.slave_path(), 115200, &error);
    EXPECT_GE(fd, 0) << error;
    if (fd >= 0) close(fd);
}

// A second controller on the port would pull the live panel to its own
// start-up screens: the check refuses it, naming the first unit's host.
TEST(RunUnitSerial, ASecondUnitOnThePortIsRefusedNamingTheHostThatHoldsIt)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer build's unit does not start under run-unit.sh (the runtime
    // must come first in every program that loads the plugin); the browser
    // tests, which start the unit too, are left out of such builds alike.
    GTEST_SKIP() << "run-unit.sh starts the unit from plain native builds only";
#endif
    testsupport::TempDir dir;
    testsupport::Pty uart;
    testsupport::Process first({"bash", "-c", "cd \"$0\" && exec \"$@\"", dir.path(),
                                KESTRIM7_SOURCE_DIR "/scripts/run-unit.sh", "--serial", uart.slave_path()},
                               dir.file("first.log"),
                               {{"KESTRIM7_BUILD_DIR", KESTRIM7_BINARY_DIR}, {"KESTRIM7_NO_BUILD", "1"}});
    // The controller writes to its panel only once it has the port, and its lock.
    ASSERT_FALSE(uart.read(std::chrono::seconds(60)).empty()) << dir.read("first.log");

    const Ended second = run_in(dir, dir.path(), "second.log",
                                {KESTRIM7_SOURCE_DIR "/scripts/run-unit.sh", "--serial", uart.slave_path()});
    EXPECT_EQ(second.status, 1) << second.output;
    const std::string said = "run-unit: " + uart.slave_path() + ": already held by another program (";
    const std::string named = " kestrim7-host)\n";
    ASSERT_EQ(second.output.rfind(said, 0), 0u) << second.output;
    ASSERT_GE(second.output.size(), said.size() + named.size()) << second.output;
    ASSERT_EQ(second.output.compare(second.output.size() - named.size(), named.size(), named), 0) << second.output;
    const std::string pid = second.output.substr(said.size(), second.output.size() - said.size() - named.size());
    EXPECT_TRUE(descends_from(std::stoi(pid), first.pid())) << pid << " is no host of the first unit";
    EXPECT_NE(first.stop(SIGTERM, std::chrono::seconds(40)), -1) << dir.read("first.log");
}

}  // namespace
