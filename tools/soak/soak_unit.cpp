/*
 * Builds the running unit around the emulated panel and carries out the service disturbances the
 * fault thread asks for. Bring-up makes the sample site, then starts Redis, the feeder and the
 * host in that order, and succeeds only when the panel itself shows the menu and the clock. The
 * emulator holds one end of the pseudo-terminal, and the site is made with the path of the other.
 * Stored configuration is read straight from the database file, without asking the host.
 */
#include "tools/soak/soak_unit.h"

#include "tests/support/db_lock_holder.h"
#include "tools/virtual-unit/virtual_sample.h"

#include <sqlite3.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace soak {

using namespace std::chrono_literals;
using testsupport::Process;

namespace {

constexpr auto kBringUp = 120s;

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

}  // namespace

void say(const char* format, ...)
{
    // One lock shared by all callers spans prefix, text and line end; the flush puts each line out
    // at once, also when output goes to a file.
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

// Keeps a reference to settings, so the caller's object must outlive the unit. line_ is declared
// before panel_, so it is constructed by the time the emulator takes its descriptor.
SoakUnit::SoakUnit(const SoakSettings& settings)
    : s_(settings), panel_(line_.master_fd(), soak_panel_options(settings.seed))
{
    panel_.set_observer([this](const panelemu::Change& c) {
        // For a frame, c.addr carries its log index: after frame 41 the next one gets 42.
        if (c.kind == panelemu::ChangeKind::Frame) next_frame_.store(c.addr + 1);
    });
}

bool SoakUnit::bring_up()
{
    const auto made = Clock::now();
    std::string error;
    if (!vunit::make_sample_site(unit_dir(), line_.slave_path(), &error, s_.alarms)) {
        say("cannot make the sample site: %s", error.c_str());
        return false;
    }
    say("sample site with %u alarms made in %.1f s", s_.alarms,
        std::chrono::duration<double>(Clock::now() - made).count());
    if (!start_redis()) return false;
    feeder_ = std::make_unique<Process>(
        std::vector<std::string>{KESTRIM7_SAMPLE_BINARY, "feed", unit_dir(), "--every-ms", "1000"},
        s_.state + "/feeder.log");
    // host_ is null until here, so host_running and host_pid may be called only after bring_up got
    // this far.
    host_ = std::make_unique<Process>(
        std::vector<std::string>{KESTRIM7_HOST_BINARY, "--plugin", KESTRIM7_PLUGIN, "--workdir", unit_dir(),
                                 "--device-data", unit_dir() + "/device-data.json"},
        console_path(),
        std::map<std::string, std::string>{{"LD_PRELOAD", KESTRIM7_CLOCK_FAKE},
                                           {"KESTRIM7_FAKE_CLOCK_LOG", s_.state + "/clock.log"},
                                           {"KESTRIM7_FAKE_RTC", s_.state + "/rtc0"}});
    // Each wait has its own kBringUp, so together they can take 240 s. The clock is checked by its
    // length of 19, since its value keeps changing.
    const bool up = panel_.wait_until([&] { return panel_.page() == 20; }, kBringUp) &&
                    panel_.wait_until([&] { return panel_.text(kClockText, 10).size() == 19; }, kBringUp);
    if (!up) say("the panel did not reach the menu page with the clock shown (console: %s)", console_path().c_str());
    return up;
}

bool SoakUnit::start_redis()
{
    redis_ = std::make_unique<Process>(
        std::vector<std::string>{"redis-server", "--bind", "127.0.0.1", "--port", "6379", "--save", "",
                                 "--appendonly", "no", "--dir", s_.state},
        s_.state + "/redis.log");
    if (testsupport::wait_for_tcp_port("127.0.0.1", 6379, 10s)) return true;
    say("redis-server did not start");
    return false;
}

void SoakUnit::kill_redis() { redis_->stop(SIGKILL); }

void SoakUnit::hold_database_lock(Clock::duration hold)
{
    testsupport::DbLockHolder other(unit_dir() + "/ORVDevice.db");
    if (!other.hold_exclusive()) {
        say("the database could not be locked");
        return;
    }
    std::this_thread::sleep_for(hold);
    other.release();
}

std::optional<std::string> stored_config(const std::string& db_path, const std::string& key)
{
    sqlite3* db = nullptr;
    std::optional<std::string> value;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The 10 s outlast the longest lock the fault cycle holds, 3 s, so the read waits for it
        // to end.
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM config WHERE key = ?1", -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = sqlite3_column_text(statement, 0);
                // Copied before the finalize below, which invalidates text. A NULL column gives an
                // empty string, while a missing key leaves nullopt.
                value = text == nullptr ? "" : reinterpret_cast<const char*>(text);
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

}  // namespace soak
