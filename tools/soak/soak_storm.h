#pragma once
// The storm and its faults: touches without pause, each waiting for its own
// answer, while a second thread runs the fault cycles (Redis killed and
// restarted, the database locked briefly and for a long while, the panel's
// cable pulled and pushed back, its power cut and restored).
#include "tools/soak/soak_report.h"
#include "tools/soak/soak_touches.h"
#include "tools/soak/soak_unit.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace soak {

struct Outcome {
    std::vector<TouchRecord> touches;
    std::vector<std::string> lost;  // what each lost touch was, for the report
    // Moments the panel showed a page the storm has no touch for (the
    // power-up page, until the controller brings the panel up again).
    std::vector<TouchRecord> keyless;
    uint64_t saves_reported = 0;
    uint64_t saves_failed = 0;  // the panel showed a failure text
    uint64_t saves_stored = 0;
    std::vector<std::string> saves_missing;
};

class Storm {
public:
    Storm(SoakUnit& unit, uint32_t seed) : unit_(unit), panel_(unit.panel()), rng_(seed) {}

    // One touch chosen for what the panel shows now, sent and waited for.
    void step(Outcome& out);

private:
    bool send(const Touch& touch, Outcome& out);
    bool is_answered(const Touch& touch, uint64_t since) const;
    bool controller_wrote(const Touch& touch, uint64_t since) const;
    // The save key of the northbound page after typing `suid`: a success
    // pop-up must mean the value is stored.
    void save_northbound(const std::string& suid, Outcome& out);

    SoakUnit& unit_;
    panelemu::PanelEmulator& panel_;
    std::mt19937 rng_;
    uint32_t serial_ = 0;
    static constexpr uint32_t kNoPage = 0x10000;
    uint32_t keyless_page_ = kNoPage;
};

// Runs the fault cycles on their own thread from construction, recording
// each fault's window; the destructor ends it.
class Faults {
public:
    // Cycles every five minutes from a tenth of `length` after `begin`, while
    // each leaves some storm behind it.
    Faults(SoakUnit& unit, Clock::time_point begin, Clock::duration length);
    ~Faults();
    Faults(const Faults&) = delete;
    Faults& operator=(const Faults&) = delete;

    // The panel cannot be touched: its cable is out or its power is off.
    bool panel_away() const { return panel_away_.load(); }
    std::vector<FaultWindow> windows() const;
    size_t cycles() const { return starts_.size(); }

private:
    void run();
    template <typename Action>
    void fault(const std::string& what, FaultKind kind, Action action);
    bool sleep_until(Clock::time_point at);

    SoakUnit& unit_;
    std::vector<Clock::time_point> starts_;
    mutable std::mutex mu_;
    std::vector<FaultWindow> windows_;
    std::atomic<bool> panel_away_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace soak
