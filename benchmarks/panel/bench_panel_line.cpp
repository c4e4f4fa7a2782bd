// The panel's redraws over a line paced as the unit's UART is (115 200 baud,
// 8N1, 11 520 bytes/s each way): kestrim7-host with the plugin and the sample
// unit, redis-server, the unit's fake commands first on PATH, and the panel
// emulator answering as the panel does, in private namespaces like the
// system tests. For each screen's main redraw it prints the time from the
// touch to the last byte at the panel against the wire time of every byte
// the redraw moved (both directions added), the byte counts and the frames
// rewritten within the redraw; then the host's CPU while idle with the tick
// running. Goals (RESULTS.md): every redraw within 1.3x of its wire time
// (system information, which runs shell commands, within 2x); idle below
// 0.1 % of one core; no frame of a redraw rewritten later in it.
//
//     build/release/benchmarks/panel/bench_panel_line
//
// KESTRIM7_BENCH_IDLE_SECONDS shortens the idle measurement for a trial run.
#include "host/sample_unit.h"
#include "kestrim7/dgus_page.h"
#include "tools/panel-emulator/panel_emulator.h"
#include "tests/kestrim7/unit_fixture.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace testsupport;
using panelemu::Clock;
using std::chrono::milliseconds;

constexpr uint32_t kBaud = 115200;
constexpr uint16_t kClockField = 0x5010;
constexpr std::chrono::seconds kBringUp{40};

struct Road {
    const char* name;
    uint16_t key_addr;
    uint16_t code;
    uint16_t page;  // shown once the redraw is done
    double goal;    // times the wire time
};

// Every main page and back, in an order the keys allow.
const Road kRoads[] = {
    {"menu -> device list (70)", 0x64FF, BUTTON_MENU_DATA, PAGE_70_DATA_LIST, 1.3},
    {"device list -> menu", 0x96FF, BUTTON_DATA_BACKUP, PAGE_20_MENU_INFO, 1.3},
    {"menu -> alarm list (90)", 0x64FF, BUTTON_MENU_ALERT, PAGE_90_ALERT_LIST, 1.3},
    {"alarm list -> menu", 0xAA00, BUTTON_ALERT_BACKUP, PAGE_20_MENU_INFO, 1.3},
    {"menu -> Ethernet (30)", 0x64FF, BUTTON_MENU_NET, PAGE_30_NET_ETH, 1.3},
    {"Ethernet -> menu", 0x6EFF, BUTTON_NET_ETH_BACKUP, PAGE_20_MENU_INFO, 1.3},
    {"menu -> date/time (50)", 0x64FF, BUTTON_MENU_SET, PAGE_50_SET_TIME, 1.3},
    {"date/time -> northbound (51)", 0x82FF, BUTTON_SET_TIME_B_IFACE, PAGE_51_SET_B_IFACE, 1.3},
    {"northbound -> system info (53)", 0x82FF, BUTTON_SET_B_IFACE_ABOUT_PRODUCT, PAGE_53_SET_INFO, 2.0},
    {"system info -> display (54)", 0x82FF, BUTTON_SET_ABOUT_DISPLAY, PAGE_54_SET_DISPLAY, 1.3},
    {"display -> menu", 0x82FF, BUTTON_SET_DISPLAY_BACKUP, PAGE_20_MENU_INFO, 1.3},
};

int idle_seconds()
{
    const char* value = std::getenv("KESTRIM7_BENCH_IDLE_SECONDS");
    return value != nullptr ? std::atoi(value) : 60;
}

// The paced line alone: no pieces cut, joined or held, so the numbers show
// what the controller makes of the wire, not of the line model's chances.
panelemu::Options paced_line()
{
    panelemu::Options options;
    options.baud = kBaud;
    options.line.kind = panelemu::LineKind::Uart;
    options.line.cut_share = 0;
    options.line.join_share = 0;
    options.line.report_behind_share = 0;
    return options;
}

// The read of the current page that opens every dispatch.
const panelemu::Bytes kPageReadRequest = {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01};

bool is_clock_write(const panelemu::LoggedFrame& f)
{
    const panelemu::Bytes& b = f.bytes;
    return f.dir == panelemu::Direction::FromController && b.size() > 6 && b[3] == 0x82 &&
           ((b[4] << 8) | b[5]) == kClockField;
}

// Quiet for 30 ms, and the clock just written, so the next tick is about a
// second away and stays out of the redraw.
void wait_just_after_a_tick(const panelemu::PanelEmulator& panel)
{
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        const auto log = panel.log();
        const auto now = Clock::now();
        if (!log.empty() && is_clock_write(log.back()) && now - log.back().at >= milliseconds(30) &&
            now - log.back().at < milliseconds(100)) {
            return;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
}

// Until no frame has crossed for `quiet`.
void wait_quiet(const panelemu::PanelEmulator& panel, milliseconds quiet)
{
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < deadline) {
        const auto log = panel.log();
        if (!log.empty() && Clock::now() - log.back().at >= quiet) return;
        std::this_thread::sleep_for(milliseconds(5));
    }
}

long cpu_ticks(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which may hold blanks: utime is the 14th, stime the 15th.
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

TEST(PanelLineBenchmark, RedrawsAgainstTheirWireTimeAndIdleCpu)
{
    FakeUnit fakes;
    TempDir folder, redis_dir, logs;
    const std::string console_log = logs.file("host.log");
    Pty line;
    panelemu::PanelEmulator panel(line.master_fd(), paced_line());
    std::string error;
    ASSERT_TRUE(host_make_sample_unit(folder.path(), line.slave_path(), &error)) << error;
    ASSERT_TRUE(start_test_redis(redis_dir.path()));
    Process host({KESTRIM7_HOST_BINARY, "--plugin", KESTRIM7_PLUGIN, "--workdir", folder.path(), "--device-data",
                  folder.file(kSampleDeviceData)},
                 console_log, {{"PATH", fakes.path_env()}});
    ASSERT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_20_MENU_INFO; }, kBringUp));
    ASSERT_TRUE(panel.wait_until([&] { return panel.text(kClockField, 10).size() == 19; }, kBringUp));
    wait_quiet(panel, milliseconds(500));

    std::printf("\n| redraw | touch to last byte (ms) | wire (ms) | ratio | goal | bytes to panel | bytes from panel "
                "| frames rewritten |\n|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Road& road : kRoads) {
        wait_just_after_a_tick(panel);
        const uint64_t from = panel.log().empty() ? 0 : panel.log().back().index + 1;
        const auto touched = Clock::now();
        panel.inject_key(road.key_addr, road.code);
        EXPECT_TRUE(panel.wait_until([&] { return panel.page() == road.page; }, std::chrono::seconds(60)))
            << road.name;
        wait_quiet(panel, milliseconds(300));

        // The display thread serves one frame at a time and opens each with a
        // read of the current page: the redraw ends where the next frame's
        // read begins (usually the tick's, which a redraw must not be charged for).
        const auto frames = panel.log_since(from);
        Clock::time_point next_dispatch = Clock::time_point::max();
        int page_reads = 0;
        for (const auto& f : frames) {
            if (f.dir == panelemu::Direction::FromController && f.bytes == kPageReadRequest && ++page_reads == 2) {
                next_dispatch = f.at;
                break;
            }
        }
        size_t to_panel = 0, from_panel = 0, rewritten = 0;
        Clock::time_point last = touched;
        std::map<uint16_t, int> writes;
        for (const auto& f : frames) {
            if (f.at >= next_dispatch) continue;
            if (f.dir == panelemu::Direction::FromController) {
                to_panel += f.bytes.size();
                last = std::max(last, f.at);
                if (f.bytes.size() > 6 && f.bytes[3] == 0x82) {
                    if (++writes[static_cast<uint16_t>(f.bytes[4] << 8 | f.bytes[5])] == 2) ++rewritten;
                }
            } else {
                from_panel += f.bytes.size();
            }
        }
        const double took = std::chrono::duration<double, std::milli>(last - touched).count();
        const double wire = std::chrono::duration<double, std::milli>(
                                panelemu::line_wire_time(to_panel + from_panel, kBaud))
                                .count();
        std::printf("| %s | %.1f | %.1f | %.2f | %.1f | %zu | %zu | %zu |\n", road.name, took, wire, took / wire,
                    road.goal, to_panel, from_panel, rewritten);
    }

    const int seconds = idle_seconds();
    const long before = cpu_ticks(host.pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long used = cpu_ticks(host.pid()) - before;
    const double percent = 100.0 * static_cast<double>(used) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
    std::printf("\nidle on the menu page, tick running, %d s: %.3f %% of one core (goal below 0.1 %%)\n", seconds,
                percent);
}

}  // namespace
