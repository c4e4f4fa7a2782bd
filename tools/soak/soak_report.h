#pragma once
// What the soak counts, kept apart from the unit it drives so the rules are
// tested on their own: which touches were lost outside the faults, what kind
// of error a console line reports, and whether the plugin's memory grew.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace soak {

using Clock = std::chrono::steady_clock;

// Which part of the unit a fault hits: the services the controller reads
// (Redis, the database) or the panel line itself (a pulled cable, a panel
// that loses power).
enum class FaultKind { Service, Panel };

// How long after its end a fault of `kind` still counts as fault-time: the
// time the unit needs to notice it is over. A panel that is back is asked
// again within about a second, so its touches must be served soon after.
constexpr Clock::duration settle_time(FaultKind kind)
{
    return kind == FaultKind::Panel ? std::chrono::seconds(3) : std::chrono::seconds(5);
}

// A fault from its start to its end (for the panel: until it is back).
struct FaultWindow {
    std::string what;
    FaultKind kind;
    Clock::time_point start;
    Clock::time_point end;
};

struct TouchRecord {
    Clock::time_point sent;
    Clock::duration waited;  // until its answer, or the whole bound when lost
    bool answered;
};

struct TouchCounts {
    uint64_t sent = 0;
    uint64_t answered = 0;
    uint64_t lost_in_faults = 0;  // sent or waited while a fault lasted or settled
    uint64_t lost_outside = 0;    // lost with no fault anywhere near: a real finding
};

// True when [sent, sent + waited] meets [start, end + settle_time(kind)] of a window.
bool during_fault(const TouchRecord& touch, const std::vector<FaultWindow>& faults);

TouchCounts count_touches(const std::vector<TouchRecord>& touches, const std::vector<FaultWindow>& faults);

// The kind of error a line of the host's console reports, or nothing for a
// line that reports none. Logger errors ("[E/...]") and lines that say they
// failed, or name an error, an exception or an assertion, count. The kind is
// the line without colours, time stamp and level, its numbers replaced by
// "#", so one failure repeated with other values is one kind.
std::optional<std::string> error_kind(const std::string& line);

// Reads a growing log file from where it left off and counts its error kinds.
class ConsoleScanner {
public:
    explicit ConsoleScanner(std::string path) : path_(std::move(path)) {}
    // Reads what was appended since the last call.
    void scan();
    const std::map<std::string, uint64_t>& errors() const { return errors_; }
    // Lines that contain `needle`, counted since construction.
    uint64_t count(const std::string& needle) const;
    void watch(const std::string& needle) { watched_[needle] = 0; }

private:
    std::string path_;
    uint64_t offset_ = 0;
    std::string partial_;
    std::map<std::string, uint64_t> errors_;
    std::map<std::string, uint64_t> watched_;
};

// Resident memory of `pid` in KiB from /proc, 0 when it cannot be read.
uint64_t resident_kib(int pid);

}  // namespace soak
