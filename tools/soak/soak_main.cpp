// kestrim7-soak: the whole unit under a storm of touches and faults, for a
// bounded time. Run by scripts/soak.sh as the first process of private user,
// mount, network and pid namespaces prepared by the virtual unit's
// namespace.sh (memory file systems, eth0, fake commands first on PATH).
//
//   kestrim7-soak --state DIR [--minutes N] [--seed S] [--alarms N] [--rss-growth-kib K]
//
// It makes the sample site with a long alarm history, starts redis-server,
// the sample's value feeder and kestrim7-host with the real plugin on a
// pseudo-terminal whose far side is the panel emulator, and then touches the
// panel without pause, each touch waiting for its own answer, across every
// page: paging, rows, tabs, pop-ups, the Ethernet and restart requests of
// the process thread and northbound saves. Meanwhile faults come in cycles:
// Redis killed and restarted, the database locked by a second process
// briefly and for a long while, the panel's cable pulled and pushed back,
// the panel's power cut and restored.
// Exit status 0 when no touch was lost away from the faults, the panel was
// never left on a page without keys away from them, every save the panel
// reported stored, the controller kept running and its memory stayed within
// the bound after the first minute; 1 otherwise; 2 when the unit did not
// come up.
//
// The parts: the unit (soak_unit), the touch list (soak_touches), the storm
// with its faults (soak_storm), the counting rules (soak_report) and the
// report (soak_results).
#include "tools/soak/soak_report.h"
#include "tools/soak/soak_results.h"
#include "tools/soak/soak_storm.h"
#include "tools/soak/soak_unit.h"
#include "tools/tool-cli/tool_cli.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using soak::Clock;
using soak::SoakSettings;

// Resident memory is compared from the end of the first minute, once the
// caches, the alarm list and the logger have reached their working size.
constexpr auto kWarmUp = 60s;

int run(const SoakSettings& settings)
{
    using soak::say;
    soak::SoakUnit unit(settings);
    if (!unit.bring_up()) return 2;
    soak::ConsoleScanner console(unit.console_path());
    const std::string page_read_failed = "The dwin read page";
    console.watch(page_read_failed);

    const auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings.minutes * 60));
    soak::RunFigures figures;
    figures.begin = Clock::now();
    const auto end = figures.begin + length;
    figures.rss_start = soak::resident_kib(unit.host_pid());
    // A run shorter than two minutes takes its warm figure at its middle.
    figures.warm_at = std::min<Clock::duration>(kWarmUp, length / 2);
    figures.rss_growth_kib = settings.rss_growth_kib;
    say("storm of %.1f min, seed %u, plugin resident memory %llu KiB", settings.minutes, settings.seed,
        static_cast<unsigned long long>(figures.rss_start));

    soak::Faults faults(unit, figures.begin, length);
    say("%zu fault cycle(s) planned", faults.cycles());
    soak::Storm storm(unit, settings.seed);
    auto next_scan = figures.begin;
    while (Clock::now() < end) {
        if (!unit.host_running()) {
            figures.stopped = true;
            break;
        }
        const auto now = Clock::now();
        if (figures.rss_warm == 0 && now >= figures.begin + figures.warm_at) {
            figures.rss_warm = soak::resident_kib(unit.host_pid());
        }
        if (figures.rss_middle == 0 && now >= figures.begin + length / 2) {
            figures.rss_middle = soak::resident_kib(unit.host_pid());
        }
        if (now >= next_scan) {
            console.scan();
            next_scan = Clock::now() + 10s;
        }
        if (faults.panel_away()) {
            // A panel without its cable or its power is one nobody can touch.
            std::this_thread::sleep_for(50ms);
            continue;
        }
        storm.step(figures.outcome);
    }
    figures.windows = faults.windows();

    // The controller still runs: its process is there and the tick moves the clock.
    const std::string clock = unit.panel().text(soak::kClockText, 10);
    const bool ticking =
        unit.panel().wait_until([&] { return unit.panel().text(soak::kClockText, 10) != clock; }, 5000ms);
    figures.stopped = figures.stopped || !unit.host_running() || !ticking;
    figures.rss_end = unit.host_running() ? soak::resident_kib(unit.host_pid()) : 0;
    console.scan();
    figures.page_reads_failed = console.count(page_read_failed);
    figures.errors = console.errors();
    return soak::report_results(figures);
}

}  // namespace

int main(int argc, char** argv)
{
    SoakSettings settings;
    settings.seed = static_cast<uint32_t>(std::random_device{}());
    CLI::App app{"The whole unit under a storm of touches and faults, for a bounded time; run by scripts/soak.sh "
                 "inside private namespaces.",
                 "kestrim7-soak"};
    toolcli::tool_cli_init(app);
    app.add_option("--state", settings.state, "the run's scratch folder")
        ->check(toolcli::tool_cli_not_empty())
        ->type_name("DIR")
        ->required();
    app.add_option("--minutes", settings.minutes, "how long the storm lasts (default 2)")
        ->check(toolcli::tool_cli_positive())
        ->type_name("N");
    app.add_option("--seed", settings.seed, "the storm's seed (default: a random one)")->type_name("S");
    app.add_option("--alarms", settings.alarms, "alarms in the sample site's history (default 100000)")
        ->check(toolcli::tool_cli_positive())
        ->type_name("N");
    app.add_option("--rss-growth-kib", settings.rss_growth_kib,
                   "the controller's memory growth allowed after the first minute (default " +
                       std::to_string(soak::kRssGrowthKib) + ")")
        ->check(toolcli::tool_cli_positive())
        ->type_name("K");
    int status = 0;
    if (!toolcli::tool_cli_parse(app, argc, argv, &status)) return status;
    status = run(settings);
    // Children, threads and the emulator end with the namespace.
    std::fflush(stdout);
    _exit(status);
}
