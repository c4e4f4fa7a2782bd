/*
 * Supplies the figures a soak run is judged by: touches answered and lost, kinds of console
 * errors, and resident memory. count_touches() uses during_fault() to separate losses a fault
 * explains from the rest. ConsoleScanner::scan() passes each finished console line to error_kind()
 * and keeps its file offset and any unfinished line between calls.
 */
#include "tools/soak/soak_report.h"

#include <fstream>
#include <regex>

namespace soak {

bool during_fault(const TouchRecord& touch, const std::vector<FaultWindow>& faults)
{
    const Clock::time_point last = touch.sent + touch.waited;
    for (const FaultWindow& f : faults) {
        // The touch's whole wait is compared with the fault plus its settling time, both ends
        // included. With a fault from 10 s to 15 s and 3 s to settle, a touch sent at 8 s that
        // waited 2 s counts, and one sent at 19 s does not.
        if (touch.sent <= f.end + settle_time(f.kind) && last >= f.start) return true;
    }
    return false;
}

TouchCounts count_touches(const std::vector<TouchRecord>& touches, const std::vector<FaultWindow>& faults)
{
    TouchCounts counts;
    for (const TouchRecord& t : touches) {
        ++counts.sent;
        // An answered touch counts as answered even during a fault, so the three outcomes add up
        // to `sent`.
        if (t.answered) {
            ++counts.answered;
        } else if (during_fault(t, faults)) {
            ++counts.lost_in_faults;
        } else {
            ++counts.lost_outside;
        }
    }
    return counts;
}

std::optional<std::string> error_kind(const std::string& line)
{
    static const std::regex colour("\x1b\\[[0-9;]*m");
    static const std::regex logger_prefix(R"(^\[[^\]]*\] \[([EWID])/[^\]]*\] )");
    static const std::regex reports_error("fail|error|exception|assertion", std::regex::icase);
    static const std::regex number("[0-9]+");

    // Colour codes go first, since the prefix pattern matches only at the very start of the line.
    std::string text = std::regex_replace(line, colour, "");
    std::smatch prefix;
    bool logged_error = false;
    if (std::regex_search(text, prefix, logger_prefix)) {
        logged_error = prefix[1] == "E";
        text = prefix.suffix();
    }
    // A line logged at level E counts whatever it says; any other needs one of the error words.
    if (!logged_error && !std::regex_search(text, reports_error)) return std::nullopt;
    // The display library ends some lines without a line break, so the next
    // logger line runs on behind them.
    static const std::regex run_on(R"(\[\d{4}-\d\d-\d\d )");
    std::smatch next;
    if (std::regex_search(text, next, run_on) && next.position(0) > 0) text.resize(static_cast<size_t>(next.position(0)));
    // Makes lines that differ only in numbers one kind: "read 12 failed" and "read 7 failed" both
    // become "read # failed". The run-on search above needs the digits, so this comes after it.
    text = std::regex_replace(text, number, "#");
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
    constexpr size_t kKindLength = 90;
    if (text.size() > kKindLength) text.resize(kKindLength);
    return text;
}

void ConsoleScanner::scan()
{
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    // Only what was appended since the last scan is read.
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset_ += chunk.size();
    partial_ += chunk;
    size_t begin = 0;
    for (size_t end; (end = partial_.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const std::string line = partial_.substr(begin, end - begin);
        if (auto kind = error_kind(line)) ++errors_[*kind];
        for (auto& [needle, n] : watched_) {
            if (line.find(needle) != std::string::npos) ++n;
        }
    }
    // An unfinished last line stays here until a later scan brings its line break, so it is
    // counted once and whole.
    partial_.erase(0, begin);
}

uint64_t ConsoleScanner::count(const std::string& needle) const
{
    const auto it = watched_.find(needle);
    return it == watched_.end() ? 0 : it->second;
}

// Gives 0 when the process has no readable status file or the file has no VmRSS line.
uint64_t resident_kib(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            uint64_t kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

}  // namespace soak
