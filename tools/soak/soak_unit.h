#pragma once
// The unit the soak drives: the sample site, a private redis-server, the
// sample's value feeder and kestrim7-host with the real plugin on a
// pseudo-terminal whose far side is the panel emulator; and the soak's own
// console lines.
#include "tools/panel-emulator/panel_emulator.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tools/soak/soak_report.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace soak {

// Bound of the host's resident memory growth from the first minute to the
// end, with a margin over what clean runs grow.
constexpr uint64_t kRssGrowthKib = 512;

struct SoakSettings {
    std::string state;  // scratch folder of this run
    double minutes = 2;
    uint32_t seed = 0;
    uint32_t alarms = 100000;
    uint64_t rss_growth_kib = kRssGrowthKib;
};

// The menu page's clock field, which the controller's tick rewrites every second.
constexpr uint16_t kClockText = 0x5010;

// One line "soak: ..." on standard output, whole even when threads print at once.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

class SoakUnit {
public:
    explicit SoakUnit(const SoakSettings& settings);

    // Makes the site and starts the services and the host; true once the
    // panel shows the menu page with the clock.
    bool bring_up();
    bool start_redis();
    void kill_redis();
    // A second process holds an exclusive lock on the database for `hold`
    // and lets go; returns once it has.
    void hold_database_lock(Clock::duration hold);

    panelemu::PanelEmulator& panel() { return panel_; }
    // The log index the next frame on the line gets.
    uint64_t next_frame() const { return next_frame_.load(); }
    bool host_running() { return host_->running(); }
    int host_pid() const { return host_->pid(); }
    std::string unit_dir() const { return s_.state + "/unit"; }
    std::string console_path() const { return s_.state + "/host.log"; }

private:
    const SoakSettings& s_;
    testsupport::Pty line_;
    panelemu::PanelEmulator panel_;
    std::atomic<uint64_t> next_frame_{0};
    std::unique_ptr<testsupport::Process> redis_;
    std::unique_ptr<testsupport::Process> feeder_;
    std::unique_ptr<testsupport::Process> host_;
};

// The value of a configuration key as another program reads it, waiting
// out a lock of the soak's own; nullopt when it cannot be read.
std::optional<std::string> stored_config(const std::string& db_path, const std::string& key);

}  // namespace soak
