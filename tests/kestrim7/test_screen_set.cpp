// Pages 50, 53 and 54 on a running unit: date and time typed and set through
// the utilities (the clock seam records instead of setting the machine's
// clock), the system information with its uptime texts, and the panel's
// port, baud rate, screen-off time and brightness with their fall-backs and clamps.
#include "kestrim7/dgus_page.h"
#include "tests/kestrim7/panel_writes.h"
#include "tests/kestrim7/settings_steps.h"
#include "tests/kestrim7/unit_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using testsupport::enter_settings_page;
using testsupport::kFieldWords;
using testsupport::kSetKeyAddr;
using testsupport::settle;
using testsupport::Unit;

// ---- Date and time ------------------------------------------------------------

// Stands in for settimeofday: the times the unit asked for, in order.
struct ClockLog {
    std::mutex mu;
    std::vector<timeval> sets;

    std::vector<timeval> taken()
    {
        std::lock_guard<std::mutex> hold(mu);
        return sets;
    }
};

struct ClockInput {
    const char* text;
    uint16_t addr;
    bool accepted;
    const char* popup;
    int year, month, day;     // local date set, when accepted (0: today's)
    int hour, minute, second; // local time set, when accepted (-1: not checked)
};

// The hardware clock is a plain file here, so every accepted input ends in
// the unit's failure pop-up after the system clock was set.
const ClockInput kClockInputs[] = {
    {"2024.02.29", 0x8220, true, "日期设置失败!", 2024, 2, 29, -1, -1, -1},
    {"2100.12.31", 0x8220, true, "日期设置失败!", 2100, 12, 31, -1, -1, -1},
    {"2023.02.29", 0x8220, false, "日期格式错误! YYYY.MM.DD", 0, 0, 0, 0, 0, 0},
    {"2024-02-29", 0x8220, false, "日期格式错误! YYYY.MM.DD", 0, 0, 0, 0, 0, 0},
    {"23;59;59", 0x8230, true, "时间设置失败!", 0, 0, 0, 23, 59, 59},
    {"12:30:45", 0x8230, true, "时间设置失败!", 0, 0, 0, 12, 30, 45},
    {"24;00;00", 0x8230, false, "时间格式错误! HH:MM:SS", 0, 0, 0, 0, 0, 0},
    {"12;60;00", 0x8230, false, "时间格式错误! HH:MM:SS", 0, 0, 0, 0, 0, 0},
};

TEST(DateTimeScreen, TypedDateAndTimeSetTheClockOrAreRefused)
{
    Unit unit;
    auto clock = std::make_shared<ClockLog>();
    unit.settings.sys.set_system_clock = [clock](const timeval& tv) {
        std::lock_guard<std::mutex> hold(clock->mu);
        clock->sets.push_back(tv);
        return 0;
    };
    testsupport::TempDir rtc;
    unit.settings.sys.rtc_device = rtc.write("rtc0", "");
    unit.start();
    enter_settings_page(unit, BUTTON_SET_TIME_TIME, PAGE_50_SET_TIME);

    for (const ClockInput& c : kClockInputs) {
        SCOPED_TRACE(c.text);
        const size_t sets_before = clock->taken().size();
        testsupport::type_text_logged(unit, c.addr, c.text);
        ASSERT_TRUE(unit.wait_popup(c.popup));
        settle(unit);
        const std::vector<timeval> sets = clock->taken();
        ASSERT_EQ(sets.size(), sets_before + (c.accepted ? 1 : 0));
        // The tick puts the clock back into the field within a second, so look at what was written.
        const uint16_t field = c.addr == 0x8220 ? 0x8200 : 0x8210;
        const auto shown = testsupport::texts_only(testsupport::texts_written(unit.panel(), field));
        EXPECT_EQ(std::count(shown.begin(), shown.end(), c.text), c.accepted ? 1 : 0);
        if (!c.accepted) continue;
        EXPECT_EQ(sets.back().tv_usec, 0);
        tm set{};
        const time_t seconds = sets.back().tv_sec;
        localtime_r(&seconds, &set);
        if (c.year != 0) {
            EXPECT_EQ(set.tm_year + 1900, c.year);
            EXPECT_EQ(set.tm_mon + 1, c.month);
            EXPECT_EQ(set.tm_mday, c.day);
        }
        if (c.hour >= 0) {
            EXPECT_EQ(set.tm_hour, c.hour);
            EXPECT_EQ(set.tm_min, c.minute);
            EXPECT_EQ(set.tm_sec, c.second);
        }
    }
}

// ---- System information ---------------------------------------------------------

// The system files the information page reads, rewritten between drawings.
struct SystemFiles {
    testsupport::TempDir dir;

    void write(const std::string& hostname, const std::string& uptime) const
    {
        dir.write("hostname", hostname);
        dir.write("uptime", uptime);
        dir.write("version", "Linux version 5.4.0-kestrim (builder@q41) #1 SMP PREEMPT\n");
        dir.write("os-release", "NAME=Kestrim\nID=linux\nVERSION_ID=1\nVERSION=\"1.2\"\n");
        dir.write("route",
                  "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                  "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                  "eth0\t00000000\t0102A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
        dir.write("stat", "cpu  10 0 10 100 0 0 0 0 0 0\n");
        dir.write("meminfo", "MemTotal: 1000 kB\nMemFree: 200 kB\nBuffers: 50 kB\nCached: 250 kB\n");
    }

    void point(UtilSysSettings& sys) const
    {
        sys.etc_hostname = dir.file("hostname");
        sys.proc_uptime = dir.file("uptime");
        sys.proc_version = dir.file("version");
        sys.etc_os_release = dir.file("os-release");
        sys.proc_net_route = dir.file("route");
        sys.proc_stat = dir.file("stat");
        sys.proc_meminfo = dir.file("meminfo");
    }
};

// eth0 of this private network namespace, with an address of its own.
const char* const kEth0Mac = "02:4B:37:00:00:53";

std::vector<std::string> about_fields(Unit& unit)
{
    std::vector<std::string> texts;
    for (uint16_t addr : {0x8500, 0x8580, 0x85A0, 0x85C0, 0x8540, 0x8550, 0x8560, 0x8510, 0x8520, 0x8530})
        texts.push_back(unit.text(addr, kFieldWords));
    return texts;
}

TEST(SystemInformationScreen, FactsAndUptimeTexts)
{
    Unit unit;
    SystemFiles files;
    files.write("Q41pro\n", "176700.42 1000.00\n");  // 49 h 5 min
    files.point(unit.settings.sys);
    unit.fake_command("df", R"(echo "Filesystem 1024-blocks Used Available Capacity Mounted on"
case "$2" in
/opt) echo "/dev/mmcblk0p3 100 12 88 12% /opt" ;;
*) echo "/dev/root 100 45 55 45% /" ;;
esac)");
    ASSERT_EQ(std::system((std::string("ip link add eth0 address ") + kEth0Mac + " type veth peer name eth0peer").c_str()), 0);
    unit.start();

    enter_settings_page(unit, BUTTON_SET_TIME_ABOUT_PRODUCT, PAGE_53_SET_INFO);
    EXPECT_EQ(about_fields(unit),
              (std::vector<std::string>{"Q41pro", "1.0.0", "Linux version 5.4.0-kestrim", "linux 1.2", "02天01时05分",
                                        "eth0", kEth0Mac, "0.00%", "50.00%", "M:45.0% O:12.0%"}));

    // Another model without its own /opt, not yet a day up, with no host name set.
    files.write("", "11220.9 10.0\n");  // 3 h 7 min
    testsupport::press_set_key(unit, BUTTON_SET_ABOUT_PRODUCT);
    settle(unit);
    const auto fields = about_fields(unit);
    EXPECT_EQ(fields[0], "N/A");
    EXPECT_EQ(fields[4], "03时07分");
    EXPECT_EQ(fields[9], "45.00%");
    EXPECT_TRUE(unit.console().wait_for("fsu_model empty"));
}

// ---- Display settings ---------------------------------------------------------

constexpr uint16_t kPortField = 0x8600;
constexpr uint16_t kBaudField = 0x8620;
constexpr uint16_t kTimeField = 0x8630;
constexpr uint16_t kLightField = 0x8640;
constexpr uint16_t kPortInput = 0x8680;
constexpr uint16_t kBaudInput = 0x8681;
constexpr uint16_t kTimeInput = 0x8683;
// The panel's backlight variables (see dwin_system.h).
constexpr uint16_t kLedMode = 0x0081;      // bit 2: dimming on
constexpr uint16_t kLedLevel = 0x0082;     // active brightness << 8
constexpr uint16_t kLedDelay = 0x0083;     // dimming delay in 10 ms
constexpr uint16_t kDimmingBit = 1u << 2;

struct NumberInput {
    uint16_t addr;
    uint32_t value;
    uint16_t field;
    const char* shown;
    const char* popup;  // "" when the value is accepted
};

const NumberInput kNumberInputs[] = {
    {kPortInput, 7, kPortField, "/dev/quorixSP007", ""},
    {kPortInput, 200, kPortField, "/dev/quorixSP200", ""},
    {kPortInput, 201, kPortField, "/dev/quorixSP001", "输入端口错误,改为默认1"},
    {kPortInput, 263, kPortField, "/dev/quorixSP007", ""},  // low byte 7
    {kBaudInput, 14400, kBaudField, "115200", "输入波特率错误,改为默认：115200"},
    {kBaudInput, 9600, kBaudField, "9600", ""},
    {kTimeInput, 7200, kTimeField, "7200 秒", ""},
    {kTimeInput, 7201, kTimeField, "60 秒", "输入息屏时间错误,改为默认：60"},
    {kTimeInput, 65536 + 30, kTimeField, "30 秒", ""},  // low 16 bits
    {kTimeInput, 65535, kTimeField, "65535 秒", ""},
};

void enter_display(Unit& unit)
{
    enter_settings_page(unit, BUTTON_SET_TIME_DISPLAY, PAGE_54_SET_DISPLAY);
}

TEST(DisplaySettingsScreen, NumberInputsTakeTheirRangeOrFallBackAndKeysSave)
{
    Unit unit;
    unit.start();
    enter_display(unit);
    // Empty keys take their defaults and are written back.
    EXPECT_EQ(unit.text(kBaudField, kFieldWords), "115200");
    EXPECT_EQ(unit.text(kTimeField, kFieldWords), "60 秒");
    EXPECT_EQ(unit.text(kLightField, kFieldWords), "100 %");
    EXPECT_EQ(unit.store().ConfigGetKey("kestrim7_time"), "60");
    EXPECT_EQ(unit.store().ConfigGetKey("kestrim7_light"), "100");
    const std::string port_at_start = unit.store().ConfigGetKey("kestrim7_port");

    for (const NumberInput& c : kNumberInputs) {
        SCOPED_TRACE(std::to_string(c.addr) + " " + std::to_string(c.value));
        if (unit.panel().popup_open()) testsupport::close_popup(unit);
        testsupport::type_number_logged(unit, c.addr, c.value);
        settle(unit);
        EXPECT_EQ(unit.text(c.field, kFieldWords), c.shown);
        EXPECT_EQ(unit.panel().popup_open(), *c.popup != '\0');
        if (*c.popup != '\0') {
            EXPECT_EQ(unit.text(testsupport::kPromptTextAddr, kFieldWords), c.popup);
        }
    }
    EXPECT_EQ(unit.store().ConfigGetKey("kestrim7_port"), port_at_start) << "inputs alone save nothing";

    testsupport::press_set_key(unit, BUTTON_SET_DISPLAY_SET_PORT);
    EXPECT_TRUE(unit.wait_popup("设置端口成功"));
    EXPECT_EQ(unit.store().ConfigGetKey("kestrim7_port"), "/dev/quorixSP007");
    testsupport::press_set_key(unit, BUTTON_SET_DISPLAY_SET_BAUD);
    EXPECT_TRUE(unit.wait_popup("设置波特率成功"));
    EXPECT_EQ(unit.store().ConfigGetKey("kestrim7_baud"), "9600");
}

TEST(DisplaySettingsScreen, ScreenOffTimeAppliedClampedAndAlwaysOn)
{
    Unit unit;
    unit.start();
    enter_display(unit);
    auto& panel = unit.panel();

    testsupport::type_number_logged(unit, kTimeInput, 600);
    testsupport::press_set_key(unit, BUTTON_SET_DISPLAY_SET_LIGHT);
    EXPECT_TRUE(unit.wait_popup("设置息屏时间600秒 成功"));
    EXPECT_EQ(panel.vars(kLedLevel, 2), (std::vector<uint16_t>{100 << 8, 60000}));
    EXPECT_EQ(panel.var(kLedMode) & kDimmingBit, kDimmingBit);

    // Longer than the panel's 16-bit field of hundredths holds: sent as 655 s,
    // stored and shown as entered.
    for (const char* seconds : {"7200", "65535"}) {
        SCOPED_TRACE(seconds);
        testsupport::type_number_logged(unit, kTimeInput, static_cast<uint32_t>(std::stoul(seconds)));
        testsupport::press_set_key(unit, BUTTON_SET_DISPLAY_SET_LIGHT);
        EXPECT_TRUE(unit.wait_popup(std::string("设置息屏时间") + seconds + "秒 成功"));
        EXPECT_EQ(panel.var(kLedDelay), 65500);
        EXPECT_EQ(panel.var(kLedMode) & kDimmingBit, kDimmingBit);
        EXPECT_EQ(unit.store().ConfigGetKey("kestrim7_time"), seconds);
    }

    testsupport::press_set_key(unit, BUTTON_SET_DISPLAY_SET_ALL_DSP);
    EXPECT_TRUE(unit.wait_popup("设置常亮成功"));
    EXPECT_EQ(panel.var(kLedMode) & kDimmingBit, 0);
    EXPECT_EQ(unit.text(kTimeField, kFieldWords), "常亮模式");
    EXPECT_EQ(unit.store().ConfigGetKey("kestrim7_time"), "65535");
    // Drawn again from the table, the stored 65535 is the always-on mode.
    unit.set_config("kestrim7_time", "65535");
    testsupport::press_set_key(unit, BUTTON_SET_DISPLAY_TIME);
    ASSERT_TRUE(unit.wait_page(PAGE_50_SET_TIME));
    testsupport::press_set_key(unit, BUTTON_SET_TIME_DISPLAY);
    ASSERT_TRUE(unit.wait_page(PAGE_54_SET_DISPLAY));
    EXPECT_EQ(unit.text(kTimeField, kFieldWords), "常亮模式");
}

struct BrightnessStep {
    const char* stored;
    uint16_t key;
    int level;
};

const BrightnessStep kBrightnessSteps[] = {
    {"5", BUTTON_SET_DISPLAY_LIGHT_SUB, 5},    {"100", BUTTON_SET_DISPLAY_LIGHT_ADD, 100},
    {"97", BUTTON_SET_DISPLAY_LIGHT_ADD, 100}, {"97", BUTTON_SET_DISPLAY_LIGHT_SUB, 92},
    {"50", BUTTON_SET_DISPLAY_LIGHT_ADD, 55},  {"bright", BUTTON_SET_DISPLAY_LIGHT_SUB, 95},  // not decimal: 100
    {"300", BUTTON_SET_DISPLAY_LIGHT_SUB, 95},  // above what the panel takes: 100
};

TEST(DisplaySettingsScreen, BrightnessStepsClampedAppliedAndSaved)
{
    Unit unit;
    unit.start();
    enter_display(unit);
    for (const BrightnessStep& c : kBrightnessSteps) {
        SCOPED_TRACE(std::string(c.stored) + " key " + std::to_string(c.key));
        unit.set_config("kestrim7_light", c.stored);
        testsupport::press_set_key(unit, BUTTON_SET_DISPLAY_DISPLAY);  // drawn again from the table
        settle(unit);
        ASSERT_EQ(unit.text(kLightField, kFieldWords), std::string(c.stored) + " %");
        const std::string applied = "The dwin backlight level set " + std::to_string(c.level) + ".";
        const int applied_before = unit.console().count(applied);
        testsupport::press_set_key(unit, c.key);
        settle(unit);
        EXPECT_EQ(unit.console().count(applied), applied_before + 1);
        EXPECT_EQ(unit.panel().var(kLedLevel), c.level << 8);
        EXPECT_EQ(unit.text(kLightField, kFieldWords), std::to_string(c.level) + " %");
        EXPECT_EQ(unit.store().ConfigGetKey("kestrim7_light"), std::to_string(c.level));
    }
}

TEST(DisplaySettingsScreen, StoredTimeNotDecimalIsAppliedAsDefault)
{
    Unit unit;
    unit.set_config("kestrim7_time", "soon");
    unit.start();
    enter_display(unit);
    EXPECT_EQ(unit.text(kTimeField, kFieldWords), "soon 秒");
    testsupport::press_set_key(unit, BUTTON_SET_DISPLAY_SET_LIGHT);
    EXPECT_TRUE(unit.wait_popup("设置息屏时间soon秒 成功"));
    EXPECT_EQ(unit.panel().var(kLedDelay), 6000);
}

struct RefusedSave {
    uint16_t key;
    const char* popup;
};

const RefusedSave kRefusedSaves[] = {
    {BUTTON_SET_DISPLAY_SET_PORT, "设置端口失败"},
    {BUTTON_SET_DISPLAY_SET_BAUD, "设置波特率失败"},
    {BUTTON_SET_DISPLAY_SET_LIGHT, "设置息屏时间60秒 失败"},
    {BUTTON_SET_DISPLAY_SET_ALL_DSP, "设置常亮失败"},
    {BUTTON_SET_DISPLAY_LIGHT_SUB, "设置亮度失败"},
};

TEST(DisplaySettingsScreen, SavesRefusedByTheStoreShowTheirFailure)
{
    Unit unit;
    unit.start();
    enter_display(unit);
    // After the drawing has written the defaults back: an ordinary SQLite
    // error for every later write of the table.
    unit.sql("ORVDevice.db",
             "CREATE TRIGGER refuse_all BEFORE UPDATE ON config BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    for (const RefusedSave& c : kRefusedSaves) {
        SCOPED_TRACE(c.popup);
        testsupport::press_set_key(unit, c.key);
        EXPECT_TRUE(unit.wait_popup(c.popup));
    }
    // The panel keeps what was applied: always-on, and the brightness stepped down.
    EXPECT_EQ(unit.panel().var(kLedMode) & kDimmingBit, 0);
    EXPECT_EQ(unit.panel().var(kLedLevel), 95 << 8);
    EXPECT_EQ(unit.store().ConfigGetKey("kestrim7_light"), "100");
}

// A panel whose read replies name the wrong count fails the backlight
// switch's read (its writes still take effect, so the pop-ups show).
TEST(DisplaySettingsScreen, BacklightSwitchFailingSavesNothing)
{
    Unit unit;
    unit.start();
    enter_display(unit);
    testsupport::type_number_logged(unit, kTimeInput, 120);
    settle(unit);
    // A reply for the read's address with the wrong count fails it at once;
    // one for another address, or one of a length no frame can have, would
    // be passed over until the deadline.
    unit.panel().set_fault(panelemu::Fault::WrongCount);
    testsupport::press_set_key(unit, BUTTON_SET_DISPLAY_SET_LIGHT);
    EXPECT_TRUE(unit.wait_popup("调整息屏参数失败"));
    testsupport::press_set_key(unit, BUTTON_SET_DISPLAY_SET_ALL_DSP);
    EXPECT_TRUE(unit.wait_popup("调整为常亮失败"));
    EXPECT_EQ(unit.store().ConfigGetKey("kestrim7_time"), "60");
    EXPECT_EQ(unit.panel().var(kLedDelay), 6000) << "the delay applied at start stays";
}

}  // namespace
