// The soak's counting rules: a lost touch is a finding only away from the
// faults, and console lines are grouped by what failed, not by their values.
#include "tests/support/temp_dir.h"
#include "tools/soak/soak_report.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace std::chrono_literals;
using soak::Clock;

TEST(SoakTouches, LostTouchesCountAsFaultTimeOnlyNearAFault)
{
    const Clock::time_point t0{};
    const std::vector<soak::FaultWindow> faults = {
        {"database locked", soak::FaultKind::Service, t0 + 100s, t0 + 103s},
        {"cable pulled", soak::FaultKind::Panel, t0 + 200s, t0 + 205s},
    };
    struct Case {
        Clock::duration sent;
        Clock::duration waited;
        bool fault_time;
    };
    const Case cases[] = {
        {50s, 10s, false},      // long before
        {95s, 10s, true},       // waiting when the lock began
        {101s, 1s, true},       // during the lock
        {107s, 1s, true},       // while the unit notices the lock is gone
        {108500ms, 1s, false},  // past that
        {192s, 10s, true},      // waiting when the cable was pulled
        {207500ms, 1s, true},   // just after the panel is back
        {208500ms, 1s, false},  // more than three seconds after it: the panel must answer by then
        {230s, 10s, false},     // long after, where a read into the gap once held the panel
    };
    std::vector<soak::TouchRecord> touches;
    for (const Case& c : cases) {
        const soak::TouchRecord t{t0 + c.sent, c.waited, false};
        EXPECT_EQ(soak::during_fault(t, faults), c.fault_time) << std::chrono::duration<double>(c.sent).count();
        touches.push_back(t);
    }
    touches.push_back(soak::TouchRecord{t0 + 201s, 20ms, true});
    const soak::TouchCounts counts = soak::count_touches(touches, faults);
    EXPECT_EQ(counts.sent, 10u);
    EXPECT_EQ(counts.answered, 1u);
    EXPECT_EQ(counts.lost_in_faults, 5u);
    EXPECT_EQ(counts.lost_outside, 4u);
}

TEST(SoakConsole, ErrorKindsIgnoreColoursTimesAndNumbers)
{
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"\x1b[31m[2025-01-02 03:04:05.006] [E/2025] panel UART /dev/pts/3 read failed: EOF\x1b[0m",
         "panel UART /dev/pts/# read failed: EOF"},
        {"\x1b[32m[2025-01-02 03:04:05.006] [I/2025] Start --- >display_baud str:115200 val:115200\x1b[0m",
         std::nullopt},
        {"[\x1b[32mdwin\x1b[0m] The dwin read page failed.\x1b[34m[2025-01-02 03:04:05.006] [D/2025] key_x_callback",
         "[dwin] The dwin read page failed."},
        {"device_get_data_803 failed,now try device_get_data_cache,device_id:12 ,ret:1",
         "device_get_data_# failed,now try device_get_data_cache,device_id:# ,ret:#"},
        {"Redis connection error: Connection refused\r", "Redis connection error: Connection refused"},
        {"dwin_uart_recv rx_len:8 ---------------------------", std::nullopt},
    };
    for (const auto& [line, kind] : cases) EXPECT_EQ(soak::error_kind(line), kind) << line;
}

TEST(SoakConsole, ScannerReadsOnlyWhatWasAppendedAndWholeLines)
{
    testsupport::TempDir dir;
    const std::string path = dir.write("host.log", "a read failed: 1\nThe dwin read page failed.\nhalf");
    soak::ConsoleScanner scanner(path);
    scanner.watch("The dwin read page");
    scanner.scan();
    std::ofstream(path, std::ios::app) << " of a line that failed 2\na read failed: 3\n";
    scanner.scan();
    scanner.scan();
    EXPECT_EQ(scanner.count("The dwin read page"), 1u);
    EXPECT_EQ(scanner.errors().at("a read failed: #"), 2u);
    EXPECT_EQ(scanner.errors().at("half of a line that failed #"), 1u);
}

}  // namespace
