/*
 * Touches the panel emulator as a user would while faults disturb the unit. Each step reads what
 * the panel shows, picks a fitting touch, injects it and waits for its answer, either in the
 * panel's state or in the frames logged since the touch; the result goes into the caller's
 * Outcome. A separate thread, owned by Faults, runs the planned faults one after another and
 * records when each began and ended. Touches and windows are matched only later, in the report.
 */
#include "tools/soak/soak_storm.h"

#include "tools/panel-emulator/gbk_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace soak {

using namespace std::chrono_literals;

namespace {

// Bounds of the storm. A touch not answered within kAnswerBound is lost.
constexpr auto kAnswerBound = 10s;
// The fault cycle: offsets from its start, and cycles every five minutes
// from a tenth of the run while each leaves kCheckAfter of storm behind it.
constexpr auto kRedisDown = 5s;
constexpr auto kShortLockAt = 12s;
constexpr auto kShortLock = 500ms;
// The offsets leave room for settling: the short lock ends at 12.5 s and settles until 17.5, just
// before this one, which ends at 21 s and settles until 26, when the cable is pulled.
constexpr auto kLongLockAt = 18s;
constexpr auto kLongLock = 3s;
// The cable pulled: the panel hears and answers nothing but keeps its
// memory and page. The power cut: the same, and then it starts afresh on
// its power-up page with its memory cleared.
constexpr auto kCablePullAt = 26s;
constexpr auto kCablePull = 5s;
constexpr auto kPowerCutAt = 37s;
constexpr auto kPowerCut = 5s;
constexpr auto kCycleLength = kPowerCutAt + kPowerCut + settle_time(FaultKind::Panel);
constexpr auto kCheckAfter = 10s;
constexpr auto kCycleEvery = 300s;

}  // namespace

void Storm::step(Outcome& out)
{
    if (panel_.popup_open()) {
        send(make_touch("pop-up: close", kPromptKey, 1, Answer::PopupClosed), out);
        return;
    }
    const uint16_t page = panel_.page();
    std::vector<Touch> often, rare;
    touches_of_page(panel_, page, ++serial_, often, rare);
    if (often.empty()) {
        // The power-up page before bring-up ends, or one the controller should never show.
        if (page != keyless_page_) say("storm: the panel shows page %u, which has no touches here", page);
        keyless_page_ = page;
        const auto since = Clock::now();
        std::this_thread::sleep_for(100ms);
        out.keyless.push_back(TouchRecord{since, Clock::now() - since, false});
        return;
    }
    // kNoPage lies above every uint16_t page number, so the next keyless stretch is reported
    // again, even on the same page.
    keyless_page_ = kNoPage;
    const bool pick_rare = !rare.empty() && std::uniform_int_distribution<int>(0, 24)(rng_) == 0;
    const std::vector<Touch>& from = pick_rare ? rare : often;
    const Touch touch = from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng_)];
    const bool answered = send(touch, out);
    if (answered && !touch.typed.empty()) save_northbound(touch.typed, out);
}

bool Storm::send(const Touch& touch, Outcome& out)
{
    // Taken before the touch goes out: read after it, the index could already lie past the
    // answering frame, and the touch would count as lost.
    const uint64_t since = unit_.next_frame();
    const uint16_t page = panel_.page();
    const auto sent = Clock::now();
    if (touch.typed.empty()) {
        panel_.inject_key(touch.addr, touch.code);
    } else {
        panel_.inject_text(touch.addr, panelemu::utf8_to_gbk(touch.typed));
    }
    const bool answered = panel_.wait_until([&] { return is_answered(touch, since); },
                                            std::chrono::duration_cast<std::chrono::milliseconds>(kAnswerBound));
    const auto waited = Clock::now() - sent;
    out.touches.push_back(TouchRecord{sent, waited, answered});
    if (!answered) {
        char line[160];
        std::snprintf(line, sizeof line, "%s (page %u, 0x%04X = %u)", touch.what.c_str(), page, touch.addr,
                      touch.code);
        out.lost.push_back(line);
    }
    return answered;
}

bool Storm::is_answered(const Touch& touch, uint64_t since) const
{
    switch (touch.answer) {
    case Answer::Page: return panel_.page() == touch.target;
    case Answer::PopupClosed: return !panel_.popup_open();
    case Answer::Text: return panel_.text(touch.target, 8) == touch.value_text;
    // With value_text set, a pop-up that starts with it is only a waiting notice, and the wait
    // goes on until another text replaces it.
    case Answer::PopupOpen: {
        if (!panel_.popup_open()) return false;
        const std::string text = panel_.text(kPromptText, 16);
        return !text.empty() && (touch.value_text.empty() || text.rfind(touch.value_text, 0) != 0);
    }
    case Answer::Wrote: return controller_wrote(touch, since);
    }
    return false;
}

// Searches the log instead of the panel's memory, because a write that repeats the value already
// there would leave no change to see.
bool Storm::controller_wrote(const Touch& touch, uint64_t since) const
{
    for (const panelemu::LoggedFrame& f : panel_.log_since(since)) {
        const panelemu::Bytes& b = f.bytes;
        if (f.dir != panelemu::Direction::FromController || b.size() < 8 || b[3] != panelemu::kCmdVarWrite) {
            continue;
        }
        // The address is big-endian in bytes 4 and 5, and the data words start at byte 6. A
        // 10-byte frame at 0x9630 holds (10 - 6) / 2 = 2 words, 0x9630 and 0x9631; target 0x9631
        // is read from bytes 8 and 9.
        const uint16_t first = static_cast<uint16_t>(b[4] << 8 | b[5]);
        const size_t words = (b.size() - 6) / 2;
        if (touch.target < first || touch.target >= first + words) continue;
        if (!touch.check_value) return true;
        const size_t at = 6 + 2 * (touch.target - first);
        if (static_cast<uint16_t>(b[at] << 8 | b[at + 1]) == touch.value) return true;
    }
    return false;
}

void Storm::save_northbound(const std::string& suid, Outcome& out)
{
    const Touch save = make_touch("northbound: save", kSetKey, kSaveNorthbound, Answer::PopupOpen);
    if (!send(save, out)) return;
    // A failure pop-up replaces another one after a pause; the last one tells.
    const bool settled = panel_.wait_until(
        [&] {
            const std::string text = panel_.text(kPromptText, 16);
            return text == kSavedText || text.find("失败") != std::string::npos;
        },
        5000ms);
    if (!settled) return;
    if (panel_.text(kPromptText, 16) != kSavedText) {
        ++out.saves_failed;
        return;
    }
    ++out.saves_reported;
    const auto stored = stored_config(unit_.unit_dir() + "/ORVDevice.db", "SUId");
    // An unreadable value is nullopt, which equals no string, so it lands among the missing saves.
    if (stored == suid) {
        ++out.saves_stored;
    } else {
        out.saves_missing.push_back(suid + " (stored: " + stored.value_or("unreadable") + ")");
    }
}

Faults::Faults(SoakUnit& unit, Clock::time_point begin, Clock::duration length) : unit_(unit)
{
    // A cycle takes 37 + 5 + 3 = 45 s and needs 10 s more behind it. A 120 s run gets one, at 12
    // s; a 600 s run gets two, at 60 and 360 s.
    for (auto at = length / 10; at + kCycleLength + kCheckAfter <= length; at += kCycleEvery) {
        starts_.push_back(begin + at);
    }
    // Started last, because run reads starts_ without a lock.
    thread_ = std::thread([this] { run(); });
}

Faults::~Faults()
{
    // sleep_until notices the flag within about 50 ms, but join also waits for an action under
    // way, such as a database lock held for its full 3 s.
    stop_.store(true);
    thread_.join();
}

std::vector<FaultWindow> Faults::windows() const
{
    std::lock_guard<std::mutex> hold(mu_);
    return windows_;
}

// The window is added only after the action returns, so windows() does not yet contain a fault
// that is still going on. The mutex is not held during the action, so readers need not wait for
// it.
template <typename Action>
void Faults::fault(const std::string& what, FaultKind kind, Action action)
{
    const auto start = Clock::now();
    say("fault: %s", what.c_str());
    action();
    std::lock_guard<std::mutex> hold(mu_);
    windows_.push_back(FaultWindow{what, kind, start, Clock::now()});
}

void Faults::run()
{
    for (const Clock::time_point start : starts_) {
        if (!sleep_until(start)) return;
        fault("Redis killed and restarted", FaultKind::Service, [&] {
            unit_.kill_redis();
            // The result is not checked: a stop ends the wait early, yet Redis is still started
            // again. The panel faults below bring the panel back in the same way.
            sleep_until(Clock::now() + kRedisDown);
            unit_.start_redis();
        });
        using Lock = std::pair<Clock::duration, Clock::duration>;
        for (const auto& [at, hold] : {Lock{kShortLockAt, kShortLock}, Lock{kLongLockAt, kLongLock}}) {
            if (!sleep_until(start + at)) return;
            char what[64];
            std::snprintf(what, sizeof what, "database locked for %.1f s",
                          std::chrono::duration<double>(hold).count());
            fault(what, FaultKind::Service, [&] { unit_.hold_database_lock(hold); });
        }
        panelemu::PanelEmulator& panel = unit_.panel();
        if (!sleep_until(start + kCablePullAt)) return;
        fault("panel cable pulled for 5 s", FaultKind::Panel, [&] {
            panel_away_.store(true);
            panel.set_fault(panelemu::Fault::Silent, true);
            sleep_until(Clock::now() + kCablePull);
            panel.set_fault(panelemu::Fault::Silent, false);
            panel_away_.store(false);
        });
        if (!sleep_until(start + kPowerCutAt)) return;
        fault("panel power cut for 5 s", FaultKind::Panel, [&] {
            panel_away_.store(true);
            panel.power_off();
            sleep_until(Clock::now() + kPowerCut);
            panel.power_on();
            panel_away_.store(false);
        });
    }
}

// False means a stop was asked for, even when the time has come. A time already past returns at
// once, so a delayed step runs late and is not skipped.
bool Faults::sleep_until(Clock::time_point at)
{
    while (Clock::now() < at) {
        if (stop_.load()) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(at - Clock::now(), 50ms));
    }
    return !stop_.load();
}

}  // namespace soak
