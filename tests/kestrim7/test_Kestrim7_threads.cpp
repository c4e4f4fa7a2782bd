// The controller's three threads on a running unit: bring-up, the tick
// record, and the process thread's requests with their results on the panel.
#include "kestrim7/Kestrim7.h"
#include "kestrim7/dgus_page.h"
#include "kestrim7/net_pending.h"
#include "tests/kestrim7/unit_fixture.h"
#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_msg/utils_msg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <thread>
#include <sstream>

namespace {

using testsupport::Unit;

constexpr uint16_t kPromptKey = 0x57FF;
constexpr uint16_t kUsbIcon = 0x5003;
const std::string kTarget = "/opt/config/network/interfaces";

void post(uint8_t type)
{
    msg_process_data request{};
    request.type = type;
    msg_queue.send_message(&request, sizeof request);
}

// Frames that open the prompt window (a write of 5A01 0007 to 0x00E8).
int popup_openings(const Unit& unit)
{
    int n = 0;
    for (const auto& frame : unit.panel().received()) {
        if (frame.size() >= 7 && frame[3] == 0x82 && frame[4] == 0x00 && frame[5] == 0xE8 && frame[6] == 0x5A) ++n;
    }
    return n;
}

// Milliseconds since midnight of each console line holding `needle`.
std::vector<long> times_of(const std::string& console, const std::string& needle)
{
    std::vector<long> times;
    std::istringstream lines(console);
    const std::regex stamp(R"(\[\d{4}-\d\d-\d\d (\d\d):(\d\d):(\d\d)\.(\d{3})\])");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (line.find(needle) == std::string::npos || !std::regex_search(line, m, stamp)) continue;
        times.push_back(((std::stol(m[1]) * 60 + std::stol(m[2])) * 60 + std::stol(m[3])) * 1000 + std::stol(m[4]));
    }
    return times;
}

// The display library's pauses (5 ms between the attempts of a write the
// port does not take) pass at once and move its clock on by their length;
// waits for the port's replies still take real time. Set before the unit
// starts and kept for the rest of the process, as the unit's threads are.
std::atomic<uint64_t> skipped_ms{0};
dwin_clock_t real_clock;

void skip_library_pauses()
{
    real_clock = dwin_clock;
    dwin_clock.sleep_ms = [](uint32_t ms) {
        skipped_ms += ms;
        std::this_thread::yield();
    };
    dwin_clock.now_ms = [] { return real_clock.now_ms() + skipped_ms.load(); };
}

TEST(Kestrim7Threads, BringUpShowsTheMenuAndTheClock)
{
    Unit unit;
    ASSERT_NO_FATAL_FAILURE(unit.start());
    EXPECT_EQ(unit.panel().page(), PAGE_20_MENU_INFO);
    EXPECT_TRUE(std::regex_match(unit.text(0x5010, 10), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << unit.text(0x5010, 10);
    EXPECT_FALSE(unit.panel().popup_open());
    const std::string log = unit.console().text();
    EXPECT_LT(log.find("[D/2025] dwin_init ..."), log.find("[D/2025] dwin_page_init ..."));
    EXPECT_LT(log.find("[D/2025] dwin_page_init ..."), log.find("[D/2025] dwin into thread ..."));
}

TEST(Kestrim7Threads, UsbIconFollowsTheMountsFile)
{
    Unit unit;
    testsupport::TempDir proc;
    unit.settings.sys.proc_mounts = proc.write("mounts", "/dev/mmcblk0p1 / ext4 rw 0 0\n");
    ASSERT_NO_FATAL_FAILURE(unit.start());
    EXPECT_EQ(unit.panel().var(kUsbIcon), 0);
    proc.write("mounts", "/dev/mmcblk0p1 / ext4 rw 0 0\n/dev/sda1 /mnt/usbdisk vfat rw 0 0\n");
    EXPECT_TRUE(unit.wait_var(kUsbIcon, 1));
    proc.write("mounts", "/dev/sda1 /mnt/other vfat rw 0 0\n");
    EXPECT_TRUE(unit.wait_var(kUsbIcon, 0));
}

TEST(Kestrim7Threads, MissingSerialDeviceLeavesAllThreadsRunning)
{
    Unit unit;
    unit.panel_port = "/dev/kestrim7-no-such-uart";
    // Every write of the bring-up gives up after its attempts of about a
    // second; what counts here is that it does and that the threads go on.
    skip_library_pauses();
    ASSERT_NO_FATAL_FAILURE(unit.start(false));
    EXPECT_TRUE(unit.wait_console("in SPDev open dc failed"));
    // The port is tried again every second, which holds up none of the threads.
    const std::string retried =
        "[E/2025] panel UART /dev/kestrim7-no-such-uart lost: No such file or directory; opening it again every second";
    EXPECT_TRUE(unit.wait_console(retried));
    // Process thread.
    post(4);
    EXPECT_TRUE(unit.wait_call("/opt/script/kill-orv.sh "));
    // Display thread: every write gives up, and the bring-up comes through
    // to the parse loop.
    EXPECT_TRUE(unit.wait_console("[D/2025] dwin into thread ...", std::chrono::seconds(120)));
    // Tick thread: its frames queue up behind the frame the display thread
    // parses, waiting in vain for the panel's answers to its reads. A new
    // tick replaces the one waiting, so behind the front there is one tick,
    // and the process thread's result only when a tick went first.
    EXPECT_TRUE(testsupport::eventually([&] { return unit.controller().frame_queue().size() >= 2; },
                                        std::chrono::seconds(10)));
    const std::string log = unit.console().text();
    EXPECT_EQ(log.find(retried), log.rfind(retried)) << "the loss is logged once";
    EXPECT_EQ(log.find("open again"), std::string::npos);
}

TEST(Kestrim7Threads, BurstOfRequestsIsCarriedOutOnePerSecondInOrder)
{
    Unit unit;
    ASSERT_NO_FATAL_FAILURE(unit.start());
    post(1);
    post(2);
    post(4);
    ASSERT_TRUE(unit.wait_call("/opt/script/kill-orv.sh "));
    EXPECT_EQ(unit.calls(), (std::vector<std::string>{"ifconfig eth0 down", "ifconfig eth0 up",
                                                      "/etc/init.d/S40network restart",
                                                      "/opt/script/kill-orv.sh "}));
    const auto received = times_of(unit.console().text(), "[D/2025] Received message size 65");
    ASSERT_EQ(received.size(), 3u);
    EXPECT_GE(received[1] - received[0], 1000);
    EXPECT_GE(received[2] - received[1], 1000);
}

TEST(Kestrim7Threads, ResultWithoutKeyShowsNothing)
{
    Unit unit;
    ASSERT_NO_FATAL_FAILURE(unit.start());
    const int before = popup_openings(unit);
    post(6);
    post(1);
    ASSERT_TRUE(unit.wait_popup("关闭 ETH0 网卡成功!"));
    // The code-6 result came first and opened nothing.
    EXPECT_EQ(popup_openings(unit), before + 1);
    EXPECT_EQ(unit.console().count("Received message size 65"), 2);
}

TEST(Kestrim7Threads, SoftwareRestartAfterDhcpDoesNotRepeatTheDhcpResult)
{
    Unit unit;
    ASSERT_NO_FATAL_FAILURE(unit.start());
    post(2);
    ASSERT_TRUE(unit.wait_popup("开启 ETH0 DHCP 成功!"));
    unit.press(kPromptKey, 1);
    ASSERT_TRUE(unit.panel().wait_until([&] { return !unit.panel().popup_open(); }));
    const int before = popup_openings(unit);
    post(4);
    post(1);
    ASSERT_TRUE(unit.wait_popup("关闭 ETH0 网卡成功!"));
    EXPECT_TRUE(unit.wait_console("[I/2025] ...... Restart Software Success......"));
    EXPECT_EQ(popup_openings(unit), before + 1);
    EXPECT_EQ(unit.console().count("Restart Hardware"), 0);
}

TEST(Kestrim7Threads, RestartCommandThatFailsIsNotReportedAndTheThreadGoesOn)
{
    Unit unit;
    unit.settings.sys.restart_software_command = "/opt/script/no-such-script.sh";
    ASSERT_NO_FATAL_FAILURE(unit.start());
    post(4);
    post(1);
    ASSERT_TRUE(unit.wait_popup("关闭 ETH0 网卡成功!"));
    EXPECT_EQ(unit.console().count("Restart Software Success"), 0);
}

// One Ethernet request end to end: what the unit's scripts and files do, the
// result pop-up and the log line.
struct EthCase {
    const char* name;
    uint8_t type;
    std::function<void(Unit&)> setup;
    const char* popup;
    const char* logged;  // "" when the case logs no result line
};

class Kestrim7EthRequest : public ::testing::TestWithParam<EthCase> {};

TEST_P(Kestrim7EthRequest, ShowsItsResult)
{
    const EthCase& c = GetParam();
    Unit unit;
    c.setup(unit);
    ASSERT_NO_FATAL_FAILURE(unit.start());
    post(c.type);
    EXPECT_TRUE(unit.wait_popup(c.popup));
    if (*c.logged != '\0') {
        EXPECT_TRUE(unit.wait_console(c.logged));
    }
}

const EthCase kEthCases[] = {
    {"OffSucceeds", 1, [](Unit&) {}, "关闭 ETH0 网卡成功!", ""},
    {"DhcpSucceeds", 2, [](Unit&) {}, "开启 ETH0 DHCP 成功!", "[I/2025] ...... ETH IP DHCP Change Success......"},
    {"DhcpWithoutTemplate", 2, [](Unit&) { std::remove("/opt/www/public/network_interfaces_dhcp.tpl"); },
     "开启 ETH0 DHCP 失败!", "[E/2025] ...... ETH IP DHCP Modify  Other Fail......"},
    {"DhcpRestartFails", 2, [](Unit& u) { u.fake_script("/etc/init.d/S40network", "exit 1"); },
     "开启 ETH0 DHCP 失败!", "[I/2025] ...... ETH IP DHCP Change Fail......"},
    {"StaticSucceeds", 3, [](Unit&) {}, "设置 ETH0 静态 IP 成功!", ""},
    // The network service's result is not judged once the file is written.
    {"StaticRestartFailsStillSucceeds", 3, [](Unit& u) { u.fake_script("/etc/init.d/S40network", "exit 1"); },
     "设置 ETH0 静态 IP 成功!", ""},
    {"StaticWithInvalidPending", 3, [](Unit&) { net_pending_write(tmp_gw, "192.168.3.256"); },
     "设置 ETH0 静态 IP 失败!", "[E/2025] ...... ETH IP Static Change Fail......"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Kestrim7EthRequest, ::testing::ValuesIn(kEthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Kestrim7EthRequest, StaticAppliesThePendingSettingsAsTheyStandWhenHandled)
{
    Unit unit;
    ASSERT_NO_FATAL_FAILURE(unit.start());
    net_pending_write(tmp_ip, "10.1.2.3");
    msg_process_data request{};
    request.type = 3;
    std::strcpy(request.eth_ip, "10.9.9.9");  // what the page posted earlier
    msg_queue.send_message(&request, sizeof request);
    ASSERT_TRUE(unit.wait_popup("设置 ETH0 静态 IP 成功!"));
    EXPECT_EQ(testsupport::read_file(kTarget),
              "auto eth0\niface eth0 inet static\n    address 10.1.2.3\n    netmask 255.255.255.0\n"
              "    gateway 192.168.3.1\nauto eth0:0\niface eth0:0 inet static\n    address 192.168.56.100\n"
              "    netmask 255.255.255.0\n");
}

TEST(Kestrim7EthRequest, DhcpCopiesItsTemplate)
{
    Unit unit;
    ASSERT_NO_FATAL_FAILURE(unit.start());
    post(2);
    ASSERT_TRUE(unit.wait_popup("开启 ETH0 DHCP 成功!"));
    EXPECT_EQ(testsupport::read_file(kTarget), "auto eth0\niface eth0 inet dhcp\n");
}

}  // namespace
