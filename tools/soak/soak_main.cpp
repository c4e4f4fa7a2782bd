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
#include "tools/panel-emulator/gbk_text.h"
#include "tools/panel-emulator/panel_emulator.h"
#include "tests/support/db_lock_holder.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tools/soak/soak_report.h"
#include "tools/virtual-unit/virtual_sample.h"

#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using soak::Clock;
using testsupport::Process;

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

// The line between the controller and the emulator: the one place where the
// soak chooses how bytes reach the controller. A UART's: bytes paced at the
// baud rate, frames cut across reads and joined in one, touch reports right
// behind the answers; the soak's seed replays its cuts too.
panelemu::Options soak_panel_options(uint32_t seed)
{
    panelemu::Options options;
    options.line.kind = panelemu::LineKind::Uart;
    options.line.seed = seed;
    return options;
}

// Bounds of the storm. A touch not answered within kAnswerBound is lost.
constexpr auto kAnswerBound = 10s;
constexpr auto kBringUp = 120s;
// The fault cycle: offsets from its start, and cycles every five minutes
// from a tenth of the run while each leaves kCheckAfter of storm behind it.
constexpr auto kRedisDown = 5s;
constexpr auto kShortLockAt = 12s;
constexpr auto kShortLock = 500ms;
constexpr auto kLongLockAt = 18s;
constexpr auto kLongLock = 3s;
// The cable pulled: the panel hears and answers nothing but keeps its
// memory and page. The power cut: the same, and then it starts afresh on
// its power-up page with its memory cleared.
constexpr auto kCablePullAt = 26s;
constexpr auto kCablePull = 5s;
constexpr auto kPowerCutAt = 37s;
constexpr auto kPowerCut = 5s;
constexpr auto kCycleLength = kPowerCutAt + kPowerCut + soak::settle_time(soak::FaultKind::Panel);
constexpr auto kCheckAfter = 10s;
constexpr auto kCycleEvery = 300s;
// Resident memory is compared from the end of the first minute, once the
// caches, the alarm list and the logger have reached their working size.
constexpr auto kWarmUp = 60s;

// Panel addresses the storm touches and watches.
constexpr uint16_t kMenuKey = 0x64FF;
constexpr uint16_t kNetKey = 0x6EFF;
constexpr uint16_t kSetKey = 0x82FF;
constexpr uint16_t kDataKey = 0x96FF;
constexpr uint16_t kAlertKey = 0xAA00;
constexpr uint16_t kPromptKey = 0x57FF;
constexpr uint16_t kPromptText = 0x57A0;
constexpr uint16_t kClockText = 0x5010;
constexpr uint16_t kDevicePageNow = 0x9602;
constexpr uint16_t kDeviceChose = 0x9630;
constexpr uint16_t kDeviceName = 0x9640;
constexpr uint16_t kAlertFirstInfo = 0xABC0;
constexpr uint16_t kAlertPageNow = 0xAA02;
constexpr uint16_t kSuIdInput = 0x83F0;
constexpr uint16_t kSuIdShown = 0x8370;
constexpr uint16_t kSaveNorthbound = 22;
constexpr const char* kSavedText = "设置成功";

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...)
{
    static std::mutex mu;
    std::lock_guard<std::mutex> hold(mu);
    std::printf("soak: ");
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

// ---------------------------------------------------------------- the unit

class SoakUnit {
public:
    explicit SoakUnit(const SoakSettings& settings) : s_(settings), panel_(line_.master_fd(), soak_panel_options(settings.seed))
    {
        panel_.set_observer([this](const panelemu::Change& c) {
            if (c.kind == panelemu::ChangeKind::Frame) next_frame_.store(c.addr + 1);
        });
    }

    bool bring_up()
    {
        const auto made = Clock::now();
        std::string error;
        if (!vunit::make_sample_site(unit_dir(), line_.slave_path(), &error, s_.alarms)) {
            say("cannot make the sample site: %s", error.c_str());
            return false;
        }
        say("sample site with %u alarms made in %.1f s", s_.alarms, seconds(Clock::now() - made));
        if (!start_redis()) return false;
        feeder_ = std::make_unique<Process>(
            std::vector<std::string>{KESTRIM7_SAMPLE_BINARY, "feed", unit_dir(), "--every-ms", "1000"},
            s_.state + "/feeder.log");
        host_ = std::make_unique<Process>(
            std::vector<std::string>{KESTRIM7_HOST_BINARY, "--plugin", KESTRIM7_PLUGIN, "--workdir", unit_dir(),
                                     "--device-data", unit_dir() + "/device-data.json"},
            console_path(),
            std::map<std::string, std::string>{{"LD_PRELOAD", KESTRIM7_CLOCK_FAKE},
                                               {"KESTRIM7_FAKE_CLOCK_LOG", s_.state + "/clock.log"},
                                               {"KESTRIM7_FAKE_RTC", s_.state + "/rtc0"}});
        const bool up = panel_.wait_until([&] { return panel_.page() == 20; }, kBringUp) &&
                        panel_.wait_until([&] { return panel_.text(kClockText, 10).size() == 19; }, kBringUp);
        if (!up) say("the panel did not reach the menu page with the clock shown (console: %s)", console_path().c_str());
        return up;
    }

    bool start_redis()
    {
        redis_ = std::make_unique<Process>(
            std::vector<std::string>{"redis-server", "--bind", "127.0.0.1", "--port", "6379", "--save", "",
                                     "--appendonly", "no", "--dir", s_.state},
            s_.state + "/redis.log");
        if (testsupport::wait_for_tcp_port("127.0.0.1", 6379, 10s)) return true;
        say("redis-server did not start");
        return false;
    }
    void kill_redis() { redis_->stop(SIGKILL); }

    // A second process holds an exclusive lock on the database for `hold`
    // and lets go; returns once it has.
    void hold_database_lock(Clock::duration hold)
    {
        testsupport::DbLockHolder other(unit_dir() + "/ORVDevice.db");
        if (!other.hold_exclusive()) {
            say("the database could not be locked");
            return;
        }
        std::this_thread::sleep_for(hold);
        other.release();
    }

    panelemu::PanelEmulator& panel() { return panel_; }
    uint64_t next_frame() const { return next_frame_.load(); }
    bool host_running() { return host_->running(); }
    int host_pid() const { return host_->pid(); }
    std::string unit_dir() const { return s_.state + "/unit"; }
    std::string console_path() const { return s_.state + "/host.log"; }

private:
    static double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

    const SoakSettings& s_;
    testsupport::Pty line_;
    panelemu::PanelEmulator panel_;
    std::atomic<uint64_t> next_frame_{0};
    std::unique_ptr<Process> redis_;
    std::unique_ptr<Process> feeder_;
    std::unique_ptr<Process> host_;
};

// The value of a configuration key as another program reads it, waiting
// out a lock of the soak's own; nullopt when it cannot be read.
std::optional<std::string> stored_config(const std::string& db_path, const std::string& key)
{
    sqlite3* db = nullptr;
    std::optional<std::string> value;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM config WHERE key = ?1", -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = sqlite3_column_text(statement, 0);
                value = text == nullptr ? "" : reinterpret_cast<const char*>(text);
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// ---------------------------------------------------------------- touches

// What answers a touch, seen on the panel.
enum class Answer {
    Page,         // the panel shows page `target`
    Wrote,        // the controller wrote `target` (the word `value` when `check_value`) after the touch
    PopupOpen,    // the pop-up is open with its text not `value_text` (a waiting text)
    PopupClosed,  // the pop-up is closed
    Text,         // the text field at `target` shows `value_text`
};

struct Touch {
    std::string what;
    uint16_t addr = 0;
    uint16_t code = 0;
    Answer answer = Answer::Page;
    uint16_t target = 0;
    bool check_value = false;
    uint16_t value = 0;
    std::string value_text;
    std::string typed;  // sent as typed text instead of a key
};

Touch make_touch(const char* what, uint16_t addr, uint16_t code, Answer answer, uint16_t target = 0)
{
    Touch t;
    t.what = what;
    t.addr = addr;
    t.code = code;
    t.answer = answer;
    t.target = target;
    return t;
}

Touch go(const char* what, uint16_t addr, uint16_t code, uint16_t page)
{
    return make_touch(what, addr, code, Answer::Page, page);
}

Touch wrote(const char* what, uint16_t addr, uint16_t code, uint16_t target)
{
    return make_touch(what, addr, code, Answer::Wrote, target);
}

// Tab keys of a page group: `base` is the page's block of codes, `tabs` the
// offset of each tab in the block and its page.
void add_tabs(std::vector<Touch>& out, const char* group, uint16_t addr, uint16_t base, uint16_t self,
              std::initializer_list<std::pair<uint16_t, uint16_t>> tabs)
{
    for (const auto& [offset, page] : tabs) {
        if (page == self) continue;
        out.push_back(go(group, addr, static_cast<uint16_t>(base + offset), page));
    }
}

// The touches a technician can make on `page` as the panel shows it, most
// of them often, the slow requests seldom (`rare`). Nobody touches an empty
// row: after a fault a list may show the failure path (no rows) until it is
// paged again.
void touches_of_page(const panelemu::PanelEmulator& panel, uint16_t page, uint32_t serial, std::vector<Touch>& often,
                     std::vector<Touch>& rare)
{
    switch (page) {
    case 20:
        often = {go("menu: devices", kMenuKey, 1, 70), go("menu: alarms", kMenuKey, 2, 90),
                 go("menu: network", kMenuKey, 3, 30), go("menu: settings", kMenuKey, 4, 50)};
        rare = {make_touch("menu: software restart", kMenuKey, 5, Answer::PopupOpen),
                make_touch("menu: reboot", kMenuKey, 6, Answer::PopupOpen)};
        break;
    case 70: {
        often = {go("devices: back", kDataKey, 0, 20), wrote("devices: previous page", kDataKey, 1, kDevicePageNow),
                 wrote("devices: next page", kDataKey, 2, kDevicePageNow)};
        // Rows 2 and 3 exist on every page of twenty devices; the tick only ever chooses row 1.
        for (uint16_t row : {1, 2}) {
            if (panel.text(static_cast<uint16_t>(kDeviceName + 0x20 * row), 16).empty()) continue;
            Touch t = wrote("devices: row", kDataKey, static_cast<uint16_t>(16 + row), kDeviceChose + row);
            t.check_value = true;
            t.value = 1;
            often.push_back(t);
        }
        break;
    }
    case 90:
        often = {go("alarms: back", kAlertKey, 0, 20), wrote("alarms: previous page", kAlertKey, 1, kAlertPageNow),
                 wrote("alarms: next page", kAlertKey, 2, kAlertPageNow)};
        if (!panel.text(kAlertFirstInfo, 24).empty()) often.push_back(go("alarms: row 1", kAlertKey, 16, 95));
        break;
    case 95: often = {go("alarm detail: back", kAlertKey, 80, 90)}; break;
    case 30: {
        often = {go("network: back", kNetKey, 0, 20)};
        // Wi-Fi, LTE and VPN are not open on this unit: their tabs answer with a pop-up.
        for (uint16_t tab : {2, 3, 4}) often.push_back(make_touch("network: closed tab", kNetKey, tab, Answer::PopupOpen));
        // Its first pop-up says it is at work; the answer is the result the process thread sends.
        Touch dhcp = make_touch("ethernet: DHCP", kNetKey, 6, Answer::PopupOpen);
        dhcp.value_text = "正在";
        rare = {dhcp};
        break;
    }
    case 50:
    case 51:
    case 53:
    case 54: {
        const uint16_t base = static_cast<uint16_t>(page == 50 ? 0 : page == 51 ? 16 : page == 53 ? 48 : 64);
        often = {go("settings: back", kSetKey, base, 20)};
        add_tabs(often, "settings: tab", kSetKey, base, page, {{1, 50}, {2, 51}, {4, 53}, {5, 54}});
        if (page == 51) {
            Touch typed = make_touch("northbound: type SUId", kSuIdInput, 0, Answer::Text, kSuIdShown);
            typed.typed = typed.value_text = "soak-" + std::to_string(serial);
            often.push_back(typed);
        }
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------- the run

struct Outcome {
    std::vector<soak::TouchRecord> touches;
    std::vector<std::string> lost;  // what each lost touch was, for the report
    // Moments the panel showed a page the storm has no touch for (the
    // power-up page, until the controller brings the panel up again).
    std::vector<soak::TouchRecord> keyless;
    uint64_t saves_reported = 0;
    uint64_t saves_failed = 0;  // the panel showed a failure text
    uint64_t saves_stored = 0;
    std::vector<std::string> saves_missing;
};

class Storm {
public:
    Storm(SoakUnit& unit, uint32_t seed) : unit_(unit), panel_(unit.panel()), rng_(seed) {}

    // One touch chosen for what the panel shows now, sent and waited for.
    void step(Outcome& out)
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
            out.keyless.push_back(soak::TouchRecord{since, Clock::now() - since, false});
            return;
        }
        keyless_page_ = kNoPage;
        const bool pick_rare = !rare.empty() && std::uniform_int_distribution<int>(0, 24)(rng_) == 0;
        const std::vector<Touch>& from = pick_rare ? rare : often;
        const Touch touch = from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng_)];
        const bool answered = send(touch, out);
        if (answered && !touch.typed.empty()) save_northbound(touch.typed, out);
    }

private:
    bool send(const Touch& touch, Outcome& out)
    {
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
        out.touches.push_back(soak::TouchRecord{sent, waited, answered});
        if (!answered) {
            char line[160];
            std::snprintf(line, sizeof line, "%s (page %u, 0x%04X = %u)", touch.what.c_str(), page, touch.addr,
                          touch.code);
            out.lost.push_back(line);
        }
        return answered;
    }

    bool is_answered(const Touch& touch, uint64_t since) const
    {
        switch (touch.answer) {
        case Answer::Page: return panel_.page() == touch.target;
        case Answer::PopupClosed: return !panel_.popup_open();
        case Answer::Text: return panel_.text(touch.target, 8) == touch.value_text;
        case Answer::PopupOpen: {
            if (!panel_.popup_open()) return false;
            const std::string text = panel_.text(kPromptText, 16);
            return !text.empty() && (touch.value_text.empty() || text.rfind(touch.value_text, 0) != 0);
        }
        case Answer::Wrote: return controller_wrote(touch, since);
        }
        return false;
    }

    bool controller_wrote(const Touch& touch, uint64_t since) const
    {
        for (const panelemu::LoggedFrame& f : panel_.log_since(since)) {
            const panelemu::Bytes& b = f.bytes;
            if (f.dir != panelemu::Direction::FromController || b.size() < 8 || b[3] != panelemu::kCmdVarWrite) {
                continue;
            }
            const uint16_t first = static_cast<uint16_t>(b[4] << 8 | b[5]);
            const size_t words = (b.size() - 6) / 2;
            if (touch.target < first || touch.target >= first + words) continue;
            if (!touch.check_value) return true;
            const size_t at = 6 + 2 * (touch.target - first);
            if (static_cast<uint16_t>(b[at] << 8 | b[at + 1]) == touch.value) return true;
        }
        return false;
    }

    // The save key of the northbound page after typing `suid`: a success
    // pop-up must mean the value is stored.
    void save_northbound(const std::string& suid, Outcome& out)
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
        if (stored == suid) {
            ++out.saves_stored;
        } else {
            out.saves_missing.push_back(suid + " (stored: " + stored.value_or("unreadable") + ")");
        }
    }

    SoakUnit& unit_;
    panelemu::PanelEmulator& panel_;
    std::mt19937 rng_;
    uint32_t serial_ = 0;
    static constexpr uint32_t kNoPage = 0x10000;
    uint32_t keyless_page_ = kNoPage;
};

// Runs the fault cycles on their own thread, recording each fault's window.
class Faults {
public:
    Faults(SoakUnit& unit, Clock::time_point begin, Clock::duration length) : unit_(unit)
    {
        for (auto at = length / 10; at + kCycleLength + kCheckAfter <= length; at += kCycleEvery) {
            starts_.push_back(begin + at);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Faults()
    {
        stop_.store(true);
        thread_.join();
    }
    // The panel cannot be touched: its cable is out or its power is off.
    bool panel_away() const { return panel_away_.load(); }
    std::vector<soak::FaultWindow> windows() const
    {
        std::lock_guard<std::mutex> hold(mu_);
        return windows_;
    }
    size_t cycles() const { return starts_.size(); }

private:
    void run()
    {
        using soak::FaultKind;
        for (const Clock::time_point start : starts_) {
            if (!sleep_until(start)) return;
            fault("Redis killed and restarted", FaultKind::Service, [&] {
                unit_.kill_redis();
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

    template <typename Action>
    void fault(const std::string& what, soak::FaultKind kind, Action action)
    {
        const auto start = Clock::now();
        say("fault: %s", what.c_str());
        action();
        std::lock_guard<std::mutex> hold(mu_);
        windows_.push_back(soak::FaultWindow{what, kind, start, Clock::now()});
    }

    bool sleep_until(Clock::time_point at)
    {
        while (Clock::now() < at) {
            if (stop_.load()) return false;
            std::this_thread::sleep_for(std::min<Clock::duration>(at - Clock::now(), 50ms));
        }
        return !stop_.load();
    }

    SoakUnit& unit_;
    std::vector<Clock::time_point> starts_;
    mutable std::mutex mu_;
    std::vector<soak::FaultWindow> windows_;
    std::atomic<bool> panel_away_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

int run(const SoakSettings& settings)
{
    SoakUnit unit(settings);
    if (!unit.bring_up()) return 2;
    soak::ConsoleScanner console(unit.console_path());
    const std::string page_read_failed = "The dwin read page";
    console.watch(page_read_failed);

    const auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings.minutes * 60));
    const auto begin = Clock::now();
    const auto end = begin + length;
    const uint64_t rss_start = soak::resident_kib(unit.host_pid());
    // A run shorter than two minutes takes its warm figure at its middle.
    const auto warm_at = std::min<Clock::duration>(kWarmUp, length / 2);
    uint64_t rss_warm = 0;
    uint64_t rss_middle = 0;
    say("storm of %.1f min, seed %u, plugin resident memory %llu KiB", settings.minutes, settings.seed,
        static_cast<unsigned long long>(rss_start));

    Outcome out;
    bool stopped = false;
    {
        Faults faults(unit, begin, length);
        say("%zu fault cycle(s) planned", faults.cycles());
        Storm storm(unit, settings.seed);
        auto next_scan = begin;
        while (Clock::now() < end) {
            if (!unit.host_running()) {
                stopped = true;
                break;
            }
            if (rss_warm == 0 && Clock::now() >= begin + warm_at) rss_warm = soak::resident_kib(unit.host_pid());
            if (rss_middle == 0 && Clock::now() >= begin + length / 2) rss_middle = soak::resident_kib(unit.host_pid());
            if (Clock::now() >= next_scan) {
                console.scan();
                next_scan = Clock::now() + 10s;
            }
            if (faults.panel_away()) {
                // A panel without its cable or its power is one nobody can touch.
                std::this_thread::sleep_for(50ms);
                continue;
            }
            storm.step(out);
        }
        const auto windows = faults.windows();
        const soak::TouchCounts counts = soak::count_touches(out.touches, windows);
        const soak::TouchCounts keyless = soak::count_touches(out.keyless, windows);

        // The controller still runs: its process is there and the tick moves the clock.
        const std::string clock = unit.panel().text(kClockText, 10);
        const bool ticking = unit.panel().wait_until([&] { return unit.panel().text(kClockText, 10) != clock; }, 5000ms);
        stopped = stopped || !unit.host_running() || !ticking;
        const uint64_t rss_end = unit.host_running() ? soak::resident_kib(unit.host_pid()) : 0;
        console.scan();

        say("---- results");
        for (const soak::FaultWindow& w : windows) {
            say("fault at %6.1f s for %4.1f s: %s", std::chrono::duration<double>(w.start - begin).count(),
                std::chrono::duration<double>(w.end - w.start).count(), w.what.c_str());
        }
        say("touches sent %llu, answered %llu, lost %llu (during faults %llu, away from faults %llu)",
            static_cast<unsigned long long>(counts.sent), static_cast<unsigned long long>(counts.answered),
            static_cast<unsigned long long>(counts.lost_in_faults + counts.lost_outside),
            static_cast<unsigned long long>(counts.lost_in_faults), static_cast<unsigned long long>(counts.lost_outside));
        size_t lost_index = 0;
        for (const soak::TouchRecord& t : out.touches) {
            if (t.answered) continue;
            say("  lost at %6.1f s%s: %s", std::chrono::duration<double>(t.sent - begin).count(),
                soak::during_fault(t, windows) ? " (fault-time)" : "", out.lost[lost_index++].c_str());
        }
        if (keyless.sent > 0) {
            double total = 0, outside = 0;
            for (const soak::TouchRecord& k : out.keyless) {
                const double d = std::chrono::duration<double>(k.waited).count();
                total += d;
                if (!soak::during_fault(k, windows)) outside += d;
            }
            say("panel on a page without keys for %.1f s (%.1f s of it away from faults)", total, outside);
        }
        say("page reads that failed: %llu", static_cast<unsigned long long>(console.count(page_read_failed)));
        const long long growth = static_cast<long long>(rss_end) - static_cast<long long>(rss_warm);
        say("plugin resident memory: start %llu KiB, at %.0f s %llu KiB, middle %llu KiB, end %llu KiB "
            "(growth after %.0f s: %lld KiB, bound %llu KiB)",
            static_cast<unsigned long long>(rss_start), std::chrono::duration<double>(warm_at).count(),
            static_cast<unsigned long long>(rss_warm), static_cast<unsigned long long>(rss_middle),
            static_cast<unsigned long long>(rss_end), std::chrono::duration<double>(warm_at).count(), growth,
            static_cast<unsigned long long>(settings.rss_growth_kib));
        say("errors logged by kind:");
        for (const auto& [kind, n] : console.errors()) say("  %6llu  %s", static_cast<unsigned long long>(n), kind.c_str());
        say("configuration writes reported as saved %llu, found stored %llu, reported as failed %llu",
            static_cast<unsigned long long>(out.saves_reported), static_cast<unsigned long long>(out.saves_stored),
            static_cast<unsigned long long>(out.saves_failed));
        for (const std::string& m : out.saves_missing) say("  saved but not stored: %s", m.c_str());

        bool failed = false;
        const auto fail = [&](const char* why) {
            say("FAILED: %s", why);
            failed = true;
        };
        if (counts.lost_outside > 0) fail("touches lost away from the faults");
        if (keyless.lost_outside > 0) fail("the panel stayed on a page without keys away from the faults");
        if (!out.saves_missing.empty()) fail("a configuration write reported as saved is not stored");
        if (stopped) fail("the controller stopped");
        if (rss_end > rss_warm + settings.rss_growth_kib) fail("the plugin's memory grew beyond the bound");
        if (counts.answered == 0) fail("no touch was answered");
        if (!failed) say("passed");
        return failed ? 1 : 0;
    }
}

int usage()
{
    std::fprintf(stderr,
                 "usage: kestrim7-soak --state DIR [--minutes N] [--seed S] [--alarms N] [--rss-growth-kib K]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    SoakSettings settings;
    settings.seed = static_cast<uint32_t>(std::random_device{}());
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--state") {
            settings.state = value;
        } else if (flag == "--minutes" && std::atof(value.c_str()) > 0) {
            settings.minutes = std::atof(value.c_str());
        } else if (flag == "--seed") {
            settings.seed = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (flag == "--alarms" && std::atol(value.c_str()) > 0) {
            settings.alarms = static_cast<uint32_t>(std::atol(value.c_str()));
        } else if (flag == "--rss-growth-kib" && std::atol(value.c_str()) > 0) {
            settings.rss_growth_kib = static_cast<uint64_t>(std::atol(value.c_str()));
        } else {
            return usage();
        }
    }
    if (argc % 2 == 0 || settings.state.empty()) return usage();
    const int status = run(settings);
    // Children, threads and the emulator end with the namespace.
    std::fflush(stdout);
    _exit(status);
}
