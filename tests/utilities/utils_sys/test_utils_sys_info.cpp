/*
 * Checks the system queries of utils_sys mostly against canned text, so that the expected figures
 * do not depend on the machine. Parsers that take a stream are fed a string; the functions around
 * them get a UtilSysSettings whose path leads to a file in a temporary folder or to one that does
 * not exist. Hooks in the same settings replace the hardware address, the pause between processor
 * samples and the df command. The tables hold one case per row, and the row's name becomes part of
 * the test's name. A few tests do use the real system: network interfaces, a file system, the
 * shell and the default pause.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "utilities/utils_sys/utils_sys.h"

namespace {

using testing::HasSubstr;

// ---- USB disk -----------------------------------------------------------------

struct MountCase {
    const char* name;
    const char* mounts;
    bool mounted;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it a failing case would be printed as the raw bytes of its pointers.
void PrintTo(const MountCase& c, std::ostream* os) { *os << c.name; }

// The lookup is for the pattern "sd" on /mnt/usbdisk. The pattern may sit anywhere in the device,
// as in "usda9", while the mount point has to match whole, so /mnt/usbdisk2 is refused. A bare
// "sda1" holds the pattern too but is no path under /dev.
const MountCase kMounts[] = {
    {"UsbStick", "/dev/root / ext4 rw 0 0\n/dev/sda1 /mnt/usbdisk vfat rw 0 0\n", true},
    {"PatternAnywhereInDevice", "/dev/block/usda9 /mnt/usbdisk vfat rw 0 0\n", true},
    {"ShortLineSkipped", "broken\n/dev/sdb /mnt/usbdisk ext4 rw 0 0\n", true},
    {"SdCardNotUsb", "/dev/mmcblk0p1 /mnt/usbdisk vfat rw 0 0\n", false},
    {"OtherMountPoint", "/dev/sda1 /mnt/usbdisk2 vfat rw 0 0\n", false},
    {"NotADevice", "sda1 /mnt/usbdisk vfat rw 0 0\n", false},
    {"Empty", "", false},
};

class UsbMount : public testing::TestWithParam<MountCase> {};

TEST_P(UsbMount, FindsDeviceWithPatternOnExactMountPoint)
{
    std::istringstream mounts(GetParam().mounts);
    EXPECT_EQ(util_parse_usb_mount(mounts, "/mnt/usbdisk", "sd"), GetParam().mounted);
}

// GoogleTest rejects duplicate names and names with blanks or punctuation, so each row needs its
// own name of plain letters and digits.
INSTANTIATE_TEST_SUITE_P(Mounts, UsbMount, testing::ValuesIn(kMounts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UsbMountFile, ReadsTheGivenFileAndIsFalseWhenMissing)
{
    testsupport::TempDir dir;
    UtilSysSettings settings;
    // write() returns the path of the new file, which goes straight into the settings. The second
    // half changes this path alone, so the different answer can come only from the file.
    settings.proc_mounts = dir.write("mounts", "/dev/sda1 /mnt/usbdisk vfat rw 0 0\n");
    EXPECT_TRUE(util_get_usb_mount_status("/mnt/usbdisk", "sd", settings));
    settings.proc_mounts = dir.file("missing");
    EXPECT_FALSE(util_get_usb_mount_status("/mnt/usbdisk", "sd", settings));
}

// ---- Uptime -----------------------------------------------------------------------

struct UptimeCase {
    // hours and minutes hold the expected outputs, and -1 matches the starting value set in the
    // test.
    const char* name;
    const char* text;
    int hours, minutes;  // -1: the outputs stay as they were
};

void PrintTo(const UptimeCase& c, std::ostream* os) { *os << c.name; }

// Hours are not wrapped at a day: 90061.5 seconds are 25 hours (90000) and 61 seconds, which gives
// 25 and 1. Seconds are dropped and not rounded, so 3599.9 stays at 59 minutes.
const UptimeCase kUptimes[] = {
    {"JustUnderAnHour", "3599.9 1200.00\n", 0, 59},
    {"MoreThanADay", "90061.5 10.0\n", 25, 1},
    {"Zero", "0.00 0.00\n", 0, 0},
    {"NoNumber", "uptime\n", -1, -1},
    {"Empty", "", -1, -1},
};

class Uptime : public testing::TestWithParam<UptimeCase> {};

TEST_P(Uptime, WholeHoursAndMinutesLeftOver)
{
    const UptimeCase& c = GetParam();
    testsupport::TempDir dir;
    UtilSysSettings settings;
    settings.proc_uptime = dir.write("uptime", c.text);
    // No real uptime gives -1, so a row that expects -1 proves that unreadable text left both
    // outputs alone.
    int hours = -1;
    int minutes = -1;
    util_get_system_uptime(hours, minutes, settings);
    EXPECT_EQ(hours, c.hours);
    EXPECT_EQ(minutes, c.minutes);
}

INSTANTIATE_TEST_SUITE_P(Uptimes, Uptime, testing::ValuesIn(kUptimes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UptimeFile, MissingFileIsReportedAndLeavesOutputs)
{
    UtilSysSettings settings;
    settings.proc_uptime = "/nonexistent/uptime";
    // Two different values that are not defaults, so that clearing or swapping the outputs on
    // failure would show.
    int hours = 7;
    int minutes = 8;
    testing::internal::CaptureStderr();
    util_get_system_uptime(hours, minutes, settings);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to open /nonexistent/uptime: No such file or directory\n");
    EXPECT_EQ(hours, 7);
    EXPECT_EQ(minutes, 8);
}

// ---- Default route ------------------------------------------------------------------

constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

struct RouteCase {
    const char* name;
    std::string table;
    // The size told to the parser, terminator included. It must lie between 1 and 16, because the
    // test's buffer has 16 bytes and its byte at size - 1 is read.
    size_t size;
    int result;
    const char* interface;  // when result is 0
    const char* message;    // on standard error when result is -1
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

// A default route is a line whose destination is 00000000. In the first table eth0 has another
// destination, so wlan0 is named. The ppp0 line would qualify by its destination but ends after
// four columns, so the search goes on to eth0. With size 3, "usb0" is cut to "us" and the
// terminator.
const RouteCase kRoutes[] = {
    {"DefaultAfterNetRoute",
     std::string(kRouteHeader) + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n" +
         "wlan0\t00000000\t010200C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
     16, 0, "wlan0", ""},
    {"CutToBuffer", std::string(kRouteHeader) + "usb0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", 3, 0,
     "us", ""},
    {"IncompleteLineSkipped",
     std::string(kRouteHeader) + "ppp0\t00000000\t00000000\t0001\n" +
         "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
     16, 0, "eth0", ""},
    {"NoDefault", std::string(kRouteHeader) + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", 16, -1,
     "", "No default route found\n"},
    {"NoHeader", "", 16, -1, "", "Failed to read header from route\n"},
};

class DefaultRoute : public testing::TestWithParam<RouteCase> {};

TEST_P(DefaultRoute, NamesInterfaceOfFirstDefaultRoute)
{
    const RouteCase& c = GetParam();
    std::istringstream table(c.table);
    char buf[16];
    // The filler makes a terminator visible: the zero checked at the end of the used size can only
    // have been written by the call.
    std::memset(buf, 'x', sizeof buf);
    testing::internal::CaptureStderr();
    EXPECT_EQ(util_parse_default_net_interface(table, buf, c.size, "route"), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    // After a failure only the return value and the message are checked; the buffer's content is
    // left open.
    if (c.result == 0) {
        EXPECT_STREQ(buf, c.interface);
        EXPECT_EQ(buf[c.size - 1], '\0');
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, DefaultRoute, testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultRouteFile, RefusesEmptyBufferAndReportsMissingFile)
{
    UtilSysSettings settings;
    settings.proc_net_route = "/nonexistent/route";
    char buf[16];
    testing::internal::CaptureStderr();
    // The size and the pointer are refused before the file is opened. The path does not exist, so
    // an earlier open would have changed the first two messages.
    EXPECT_EQ(util_get_default_net_interface(buf, 0, settings), -1);
    EXPECT_EQ(util_get_default_net_interface(nullptr, 16, settings), -1);
    EXPECT_EQ(util_get_default_net_interface(buf, sizeof buf, settings), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Invalid buffer or size\nInvalid buffer or size\n"
              "Failed to open /nonexistent/route: No such file or directory\n");
}

// ---- MAC address ------------------------------------------------------------------------

TEST(MacAddress, MatchesWhatTheKernelShowsForEveryInterface)
{
    // Counts the interfaces compared, since a loop that skipped each entry would otherwise pass
    // without testing anything.
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
        const std::string name = entry.path().filename().string();
        std::string shown = testsupport::read_file(entry.path().string() + "/address");
        // Six pairs of hex digits and five colons make 17 characters. Linux limits an interface
        // name to 15 characters plus the terminator.
        if (shown.size() < 17 || name.size() > 15) continue;  // not an Ethernet-style address
        // Drops the newline the kernel adds, and the rest of a hardware address longer than six
        // bytes.
        shown = shown.substr(0, 17);
        // The kernel prints lower-case digits, the function upper-case ones. Taking unsigned char
        // matters because toupper is undefined for negative values.
        std::transform(shown.begin(), shown.end(), shown.begin(), [](unsigned char c) { return std::toupper(c); });
        char mac[18];
        // A fatal check, because mac is uninitialised and must not be read if the call failed.
        ASSERT_EQ(util_get_mac_address(name.c_str(), mac), 0) << name;
        EXPECT_EQ(std::string(mac), shown) << name;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(MacAddress, LoopbackIsAllZeroAndUnknownInterfaceFails)
{
    char mac[18];
    ASSERT_EQ(util_get_mac_address("lo", mac), 0);
    EXPECT_STREQ(mac, "00:00:00:00:00:00");
    // Capture starts only here, so the expected text is that of the unknown interface alone. The
    // call with a null name comes after the capture has ended, and its output is not compared.
    testing::internal::CaptureStderr();
    EXPECT_EQ(util_get_mac_address("nosuchif0", mac), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ioctl: No such device\n");
    EXPECT_EQ(util_get_mac_address(nullptr, mac), -1);
}

TEST(MacAddress, AskedThroughTheSettingsHook)
{
    UtilSysSettings settings;
    std::string asked;
    // The hook gets the interface name, fills in six raw bytes and returns 0 for success;
    // formatting them as text is left to util_get_mac_address.
    settings.read_hardware_address = [&asked](const char* ifname, unsigned char mac[6]) {
        asked = ifname;
        // 02 and 00 need their leading zero, and 4b, a0 and ff need upper case, so a wrong format
        // for either would show.
        const unsigned char fixed[6] = {0x02, 0x4b, 0x37, 0x00, 0xa0, 0xff};
        std::memcpy(mac, fixed, sizeof fixed);
        return 0;
    };
    char mac[18];
    ASSERT_EQ(util_get_mac_address("eth0", mac, settings), 0);
    EXPECT_EQ(asked, "eth0");
    EXPECT_STREQ(mac, "02:4B:37:00:A0:FF");

    settings.read_hardware_address = [](const char*, unsigned char*) { return -1; };
    // Ten bytes are the nine letters and the terminator. The text must survive the failing hook,
    // which shows that mac is written only after success.
    std::memcpy(mac, "untouched", 10);
    EXPECT_EQ(util_get_mac_address("eth0", mac, settings), -1);
    EXPECT_STREQ(mac, "untouched");
}

// ---- Host name, kernel, OS release ------------------------------------------------------------

TEST(HostName, FirstLineTrimmedOrEmpty)
{
    // Blanks, tabs and the carriage return go from both ends, and the second line is ignored. A
    // first line of blanks alone gives the same empty name as an empty file.
    const std::pair<const char*, const char*> cases[] = {
        {"  Q41-Fsu \t\r\nsecond\n", "Q41-Fsu"}, {"Q41pro", "Q41pro"}, {" \n", ""}, {"", ""}};
    for (const auto& [text, expected] : cases) {
        std::istringstream in(text);
        EXPECT_EQ(util_parse_hostname(in), expected) << text;
    }
    UtilSysSettings settings;
    // A missing file also gives an empty name, so a caller cannot tell it from a blank one.
    settings.etc_hostname = "/nonexistent/hostname";
    EXPECT_EQ(util_get_hostname(settings), "");
}

TEST(KernelVersion, ThirdWordOfFirstLineOrEmpty)
{
    // The version is the third word whatever it holds; with only two words on the line the result
    // is empty, not the last word found.
    const std::pair<const char*, const char*> cases[] = {
        {"Linux version 5.4.0-rp3 (gcc version 9.2) #1 SMP\nnext\n", "5.4.0-rp3"},
        {"Linux version\n", ""},
        {"", ""}};
    for (const auto& [text, expected] : cases) {
        std::istringstream in(text);
        EXPECT_EQ(util_parse_kernel_version(in), expected) << text;
    }
    UtilSysSettings settings;
    settings.proc_version = "/nonexistent/version";
    EXPECT_EQ(util_get_kernel_version(settings), "");
}

struct OsReleaseCase {
    const char* name;
    const char* text;
    const char* info;
};

void PrintTo(const OsReleaseCase& c, std::ostream* os) { *os << c.name; }

// The key has to match up to the equals sign, so VERSION_ID and ID_LIKE do not count. One quote is
// removed from each end: ""x"" becomes "x" with its inner quotes kept. A value that is empty after
// that counts as missing, and a repeated key takes its last value.
const OsReleaseCase kOsReleases[] = {
    {"DoubleQuotedVersion", "NAME=\"Buildroot\"\nID=linux\nVERSION_ID=9\nVERSION=\"1.2\"\n", "linux 1.2"},
    {"SingleQuotes", "ID='buildroot'\nVERSION='2023.02'\n", "buildroot 2023.02"},
    {"OnlyOneQuoteEachEnd", "ID=\"\"x\"\"\nVERSION=1\n", "\"x\" 1"},
    {"LaterLineWins", "ID=a\nVERSION=1\nID=b\n", "b 1"},
    {"VersionIdIsNotVersion", "ID=linux\nVERSION_ID=1.2\n", "Error: Could not find ID or VERSION in os-release"},
    {"IdLikeIsNotId", "ID_LIKE=debian\nVERSION=12\n", "Error: Could not find ID or VERSION in os-release"},
    {"EmptyQuotedValue", "ID=linux\nVERSION=\"\"\n", "Error: Could not find ID or VERSION in os-release"},
};

class OsRelease : public testing::TestWithParam<OsReleaseCase> {};

TEST_P(OsRelease, IdentifierBlankVersion)
{
    std::istringstream in(GetParam().text);
    // The second argument is no path to open here: the text comes from the stream, and the name
    // appears only in the error message.
    EXPECT_EQ(util_parse_os_info(in, "os-release"), GetParam().info);
}

INSTANTIATE_TEST_SUITE_P(Files, OsRelease, testing::ValuesIn(kOsReleases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OsReleaseFile, NamesTheFileItReads)
{
    testsupport::TempDir dir;
    UtilSysSettings settings;
    settings.etc_os_release = dir.write("os-release", "ID=linux\nVERSION=\"1.2\"\n");
    EXPECT_EQ(util_get_os_info(settings), "linux 1.2");
    settings.etc_os_release = "/nonexistent/os-release";
    EXPECT_EQ(util_get_os_info(settings), "Error: Could not open /nonexistent/os-release");
}

// ---- Processor and memory ----------------------------------------------------------------------

TEST(CpuSample, IdlePlusIowaitOverAllEightCounters)
{
    // Idle is 400 + 50 = 450, and the total is 10 + 20 + 30 + 400 + 50 + 6 + 7 + 8 = 531. The cpu0
    // line must not be added, as the first line already covers the processors together.
    std::istringstream stat("cpu  10 20 30 400 50 6 7 8 900 1000\ncpu0 1 2 3 4 5 6 7 8 0 0\n");
    const UtilCpuSample sample = util_parse_cpu_sample(stat);
    EXPECT_EQ(sample.idle, 450u);
    EXPECT_EQ(sample.total, 531u);  // guest and guest_nice are already inside user and nice

    // Without a cpu line both counters are 0, which the sum checks in one go.
    std::istringstream other("intr 1 2 3\n");
    const UtilCpuSample none = util_parse_cpu_sample(other);
    EXPECT_EQ(none.idle + none.total, 0u);
}

TEST(CpuUsage, BusyShareBetweenSamples)
{
    // The pairs are idle and total. Idle grew by 30 while the total grew by 100, so 70 percent was
    // busy. Equal samples would divide by zero and are expected to give 0 instead.
    EXPECT_DOUBLE_EQ(util_cpu_usage_between({400, 1000}, {430, 1100}), 70.0);
    EXPECT_DOUBLE_EQ(util_cpu_usage_between({400, 1000}, {400, 1000}), 0.0);
}

TEST(CpuUsage, UnchangedCountersGiveZero)
{
    testsupport::TempDir dir;
    UtilSysSettings settings;
    settings.proc_stat = dir.write("stat", "cpu  10 20 30 400 50 6 7 8 0 0\n");
    // The file stays the same across the real pause of one millisecond, so both samples are equal.
    EXPECT_DOUBLE_EQ(util_get_cpu_usage(1, settings), 0.0);
}

TEST(CpuUsage, SamplesEitherSideOfTheSettingsPause)
{
    testsupport::TempDir dir;
    UtilSysSettings settings;
    // First sample: idle 400 of 500 in total. The hook rewrites the same file to idle 470 of 600,
    // which makes 70 idle ticks out of 100. The function therefore has to read the file once
    // before the pause and again after it.
    settings.proc_stat = dir.write("stat", "cpu  100 0 0 400 0 0 0 0 0 0\n");
    std::vector<int> pauses;
    // The counters move while the caller pauses: 30 busy and 70 idle ticks.
    settings.cpu_sample_pause = [&](int ms) {
        pauses.push_back(ms);
        dir.write("stat", "cpu  130 0 0 470 0 0 0 0 0 0\n");
    };
    EXPECT_DOUBLE_EQ(util_get_cpu_usage(100, settings), 30.0);
    // Exactly one pause, with the caller's interval passed on unchanged.
    EXPECT_EQ(pauses, std::vector<int>{100});
}

TEST(CpuUsage, DefaultPauseSleepsTheInterval)
{
    const auto start = std::chrono::steady_clock::now();
    // Calls the pause that default settings carry. Only the lower bound is checked, because a
    // sleep may last longer than asked on a busy machine.
    UtilSysSettings().cpu_sample_pause(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

struct MemCase {
    const char* name;
    const char* text;
    double usage;
};

void PrintTo(const MemCase& c, std::ostream* os) { *os << c.name; }

// Used memory is the total less free, buffers and cached: 1000 - 100 - 100 - 100 gives 70 percent
// in the second row. There the later MemTotal of 0 must not be reached. A missing Buffers line
// counts as 0, whereas a missing total gives -1.
const MemCase kMeminfo[] = {
    {"Half", "MemTotal: 1000 kB\nMemFree: 200 kB\nMemAvailable: 500 kB\nBuffers: 50 kB\nCached: 250 kB\n", 50.0},
    {"StopsAtFourValues", "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 100 kB\nCached: 100 kB\nMemTotal: 0 kB\n",
     70.0},
    {"NoBuffersLine", "MemTotal: 2000 kB\nMemFree: 500 kB\nCached: 500 kB\nHugePages_Total: 0\n", 50.0},
    {"NoTotal", "MemFree: 200 kB\nBuffers: 50 kB\n", -1.0},
    {"Empty", "", -1.0},
};

class RamUsage : public testing::TestWithParam<MemCase> {};

TEST_P(RamUsage, UsedShareOfTotal)
{
    std::istringstream in(GetParam().text);
    EXPECT_DOUBLE_EQ(util_parse_ram_usage(in), GetParam().usage);
}

INSTANTIATE_TEST_SUITE_P(Samples, RamUsage, testing::ValuesIn(kMeminfo),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RamUsageFile, MissingFileGivesMinusOne)
{
    UtilSysSettings settings;
    settings.proc_meminfo = "/nonexistent/meminfo";
    EXPECT_DOUBLE_EQ(util_get_ram_usage(settings), -1.0);
}

// ---- Storage -------------------------------------------------------------------------------------

// A fake df first on PATH stands in for the real one, so the percentage is known.
class RomUsageShell : public testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied into a string at once, because setenv may invalidate the pointer
        // getenv returned.
        const char* path = std::getenv("PATH");
        saved_path = path != nullptr ? path : "";
        // The old PATH stays behind the temporary folder, since the shell command still needs the
        // real awk.
        setenv("PATH", (dir.path() + ":" + saved_path).c_str(), 1);
    }
    // The environment belongs to the whole process, so tests that run later would otherwise find
    // the fake df.
    void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }

    testsupport::TempDir dir;
    std::string saved_path;
};

TEST_F(RomUsageShell, LeadingNumberOfTheUseColumn)
{
    // The script fails unless it is called with exactly -P /opt, so a wrong command line gives no
    // figure. The result comes from the second line's fifth column, where "45%" is read as 45.
    dir.write_script("df", "#!/bin/sh\n[ \"$1 $2\" = \"-P /opt\" ] || exit 1\n"
                           "echo 'Filesystem 1024-blocks Used Available Capacity Mounted on'\n"
                           "echo '/dev/mmcblk0p3 1000 450 550 45% /opt'\n");
    EXPECT_DOUBLE_EQ(util_get_rom_usage_shell("/opt"), 45.0);
}

TEST_F(RomUsageShell, NoOutputGivesMinusOne)
{
    dir.write_script("df", "#!/bin/sh\nexit 1\n");
    EXPECT_DOUBLE_EQ(util_get_rom_usage_shell("/"), -1.0);
}

TEST(RomUsageHook, TheDfCommandLineGoesToTheSettingsHook)
{
    UtilSysSettings settings;
    std::vector<std::string> commands;
    // The hook gets the whole command, stores one line of output and returns whether it got one.
    // The percent sign and newline in "37%" are left for the caller to ignore.
    settings.read_command_line = [&commands](const std::string& command, std::string& line) {
        commands.push_back(command);
        line = "37%\n";
        return true;
    };
    EXPECT_DOUBLE_EQ(util_get_rom_usage_shell("/opt", settings), 37.0);
    // The command is compared letter for letter, so a change to the df options or the awk filter
    // has to be made here too.
    EXPECT_EQ(commands, std::vector<std::string>{"df -P /opt | awk 'NR==2 {print $5}'"});

    settings.read_command_line = [](const std::string&, std::string&) { return false; };
    EXPECT_DOUBLE_EQ(util_get_rom_usage_shell("/", settings), -1.0);
}

TEST(RomUsage, PercentOfARealFileSystemOrMinusOne)
{
    testsupport::TempDir dir;
    // How full the real file system is cannot be known, so only the range is checked. The failure
    // value -1 lies outside it.
    const double usage = util_get_rom_usage(dir.path());
    EXPECT_GE(usage, 0.0);
    EXPECT_LE(usage, 100.0);
    EXPECT_DOUBLE_EQ(util_get_rom_usage("/nonexistent/folder"), -1.0);
}

}  // namespace
