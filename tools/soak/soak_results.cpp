/*
 * Turns the figures of a finished run into printed lines and one verdict. The touches and the
 * keyless moments go through the same count against the fault windows, so both are judged by what
 * fell away from the faults. The figures are printed first and the checks come last, so a failed
 * run still shows them all. The return value, 1 for failed and 0 for passed, depends on those
 * checks alone.
 */
#include "tools/soak/soak_results.h"

#include "tools/soak/soak_unit.h"

#include <chrono>

namespace soak {

int report_results(const RunFigures& run)
{
    const TouchCounts counts = count_touches(run.outcome.touches, run.windows);
    const TouchCounts keyless = count_touches(run.outcome.keyless, run.windows);

    say("---- results");
    for (const FaultWindow& w : run.windows) {
        say("fault at %6.1f s for %4.1f s: %s", std::chrono::duration<double>(w.start - run.begin).count(),
            std::chrono::duration<double>(w.end - w.start).count(), w.what.c_str());
    }
    say("touches sent %llu, answered %llu, lost %llu (during faults %llu, away from faults %llu)",
        static_cast<unsigned long long>(counts.sent), static_cast<unsigned long long>(counts.answered),
        static_cast<unsigned long long>(counts.lost_in_faults + counts.lost_outside),
        static_cast<unsigned long long>(counts.lost_in_faults), static_cast<unsigned long long>(counts.lost_outside));
    // Storm::send adds one text to lost for each unanswered touch, in the order of the touches, so
    // the index moves only on unanswered ones: if touches 3 and 7 were lost, they take lost[0] and
    // lost[1].
    size_t lost_index = 0;
    for (const TouchRecord& t : run.outcome.touches) {
        if (t.answered) continue;
        say("  lost at %6.1f s%s: %s", std::chrono::duration<double>(t.sent - run.begin).count(),
            during_fault(t, run.windows) ? " (fault-time)" : "", run.outcome.lost[lost_index++].c_str());
    }
    if (keyless.sent > 0) {
        double total = 0, outside = 0;
        for (const TouchRecord& k : run.outcome.keyless) {
            const double d = std::chrono::duration<double>(k.waited).count();
            total += d;
            if (!during_fault(k, run.windows)) outside += d;
        }
        say("panel on a page without keys for %.1f s (%.1f s of it away from faults)", total, outside);
    }
    say("page reads that failed: %llu", static_cast<unsigned long long>(run.page_reads_failed));
    // Signed, since the end figure can be the smaller one: 40000 KiB warm and 39000 at the end
    // print as -1000, where an unsigned difference would wrap.
    const long long growth = static_cast<long long>(run.rss_end) - static_cast<long long>(run.rss_warm);
    say("plugin resident memory: start %llu KiB, at %.0f s %llu KiB, middle %llu KiB, end %llu KiB "
        "(growth after %.0f s: %lld KiB, bound %llu KiB)",
        static_cast<unsigned long long>(run.rss_start), std::chrono::duration<double>(run.warm_at).count(),
        static_cast<unsigned long long>(run.rss_warm), static_cast<unsigned long long>(run.rss_middle),
        static_cast<unsigned long long>(run.rss_end), std::chrono::duration<double>(run.warm_at).count(), growth,
        static_cast<unsigned long long>(run.rss_growth_kib));
    say("errors logged by kind:");
    for (const auto& [kind, n] : run.errors) say("  %6llu  %s", static_cast<unsigned long long>(n), kind.c_str());
    say("configuration writes reported as saved %llu, found stored %llu, reported as failed %llu",
        static_cast<unsigned long long>(run.outcome.saves_reported),
        static_cast<unsigned long long>(run.outcome.saves_stored),
        static_cast<unsigned long long>(run.outcome.saves_failed));
    for (const std::string& m : run.outcome.saves_missing) say("  saved but not stored: %s", m.c_str());

    bool failed = false;
    // Does not leave report_results, so a run with several causes prints each of them.
    const auto fail = [&](const char* why) {
        say("FAILED: %s", why);
        failed = true;
    };
    if (counts.lost_outside > 0) fail("touches lost away from the faults");
    if (keyless.lost_outside > 0) fail("the panel stayed on a page without keys away from the faults");
    if (!run.outcome.saves_missing.empty()) fail("a configuration write reported as saved is not stored");
    if (run.stopped) fail("the controller stopped");
    // Adding the bound to the warm figure avoids a subtraction that could wrap: with 40000 warm
    // and a bound of 512, 40512 passes and 40513 fails.
    if (run.rss_end > run.rss_warm + run.rss_growth_kib) fail("the plugin's memory grew beyond the bound");
    // Catches a run that sent no touch or lost all of them within faults; lost_outside is 0 for
    // both.
    if (counts.answered == 0) fail("no touch was answered");
    if (!failed) say("passed");
    return failed ? 1 : 0;
}

}  // namespace soak
