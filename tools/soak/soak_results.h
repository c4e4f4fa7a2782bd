#pragma once
// The soak's report: what the run saw, printed at its end, and the verdict.
#include "tools/soak/soak_report.h"
#include "tools/soak/soak_storm.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace soak {

// Everything a run gathered, for the report.
struct RunFigures {
    Clock::time_point begin;
    std::vector<FaultWindow> windows;
    Outcome outcome;
    uint64_t page_reads_failed = 0;
    std::map<std::string, uint64_t> errors;  // console errors by kind
    // The plugin's resident memory in KiB: at the start, after warm_at, at
    // the middle and at the end (0 when it was no longer running).
    uint64_t rss_start = 0;
    uint64_t rss_warm = 0;
    uint64_t rss_middle = 0;
    uint64_t rss_end = 0;
    Clock::duration warm_at{};
    uint64_t rss_growth_kib = 0;  // bound of the growth from warm_at to the end
    bool stopped = false;         // the controller stopped running or ticking
};

// Prints the results (faults, touches sent, answered and lost, each lost
// touch, time on a page without keys, failed page reads, memory, errors by
// kind, configuration saves) and every reason the run failed. Returns 0 when
// it passed, 1 when it failed.
int report_results(const RunFigures& run);

}  // namespace soak
