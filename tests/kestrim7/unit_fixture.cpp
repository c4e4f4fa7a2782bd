/*
 * Runs the real controller inside a test process, with the world around it replaced: a panel
 * emulator on a pty, a local redis-server, fake device signals, and scripts that only log their
 * calls. A Unit is built first, then configured, then started; start() runs the controller's event
 * loop on a detached thread and waits for the menu page and the first clock. Touches go in through
 * the emulator and are remembered, while a wrapper around the display's parser records what was
 * dispatched. The destructor compares the two records and checks that the line never stalled. What
 * the detached thread uses is not deleted when the Unit ends, because that thread runs on.
 */
#include "tests/kestrim7/unit_fixture.h"

#include "kestrim7/dgus_page.h"
#include "tools/panel-emulator/gbk_text.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <hiredis/hiredis.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

// Every frame the display thread dispatches, recorded on its way in (the
// unit's test binaries link with --wrap=dwin_parse_exe), so a test can tell
// a touch served once from one lost or served twice.
namespace {
// Guards the record below, which the display thread appends to while the test thread copies it.
std::mutex dispatched_mu;
std::vector<panelemu::Bytes> dispatched;
}  // namespace

// With --wrap the linker sends calls of dwin_parse_exe to the __wrap_ name and binds the __real_
// name to the original. C linkage keeps both names unmangled, which this matching needs.
extern "C" void __real_dwin_parse_exe(uint8_t* data, uint8_t len);
extern "C" void __wrap_dwin_parse_exe(uint8_t* data, uint8_t len)
{
    {
        // The frame is copied before the real parser gets the writable buffer, and the lock is let
        // go before that call, so a slow handler does not block a test reading the record.
        std::lock_guard<std::mutex> hold(dispatched_mu);
        dispatched.emplace_back(data, data + len);
    }
    __real_dwin_parse_exe(data, len);
}

namespace testsupport {

namespace {

// Bring-up creates every widget of the screen map over the serial line, one
// acknowledged write at a time; allow for a slow machine and the sanitizers.
constexpr std::chrono::seconds kBringUp{40};

constexpr uint16_t kClockField = 0x5010;  // 20 bytes
constexpr uint16_t kPopupField = 0x57A0;  // 32 bytes

bool isolated()
{
    // Only the variable's presence counts; an empty value is enough.
    return std::getenv("KESTRIM7_ISOLATED") != nullptr;
}

// A shell script that logs "<name> <args>" to `log`, then runs `body`.
std::string logging_script(const std::string& name, const std::string& log, const std::string& body)
{
    // The shell expands $* when the script runs, and appending lets the scripts share one log. A
    // call without arguments leaves a trailing space, so reboot is logged as "reboot ". The log
    // path stands in single quotes and must not contain one.
    return "#!/bin/sh\necho \"" + name + " $*\" >> '" + log + "'\n" + body + "\n";
}

void write_executable(const std::string& path, const std::string& content)
{
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        // One or two missing levels under the private tmpfs folders.
        std::string parent;
        // Expects an absolute path. For /opt/a/b.sh the part taken is opt/a, so /opt and then
        // /opt/a are made; mkdir failing on a folder that exists is ignored.
        std::istringstream parts(path.substr(1, slash - 1));
        for (std::string part; std::getline(parts, part, '/');) {
            parent += "/" + part;
            mkdir(parent.c_str(), 0755);
        }
    }
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the mode is set.
    std::ofstream(path, std::ios::trunc) << content;
    chmod(path.c_str(), 0755);
}

}  // namespace

// The last call for an id wins over an earlier answer or failure. Earlier values stay in kept_,
// because IoControl hands out addresses and a caller may still hold an old one; the container must
// therefore not move its elements as it grows.
void FakeIoControl::answer(uint32_t id, const Json::Value& signals)
{
    std::lock_guard<std::mutex> hold(mu_);
    kept_.push_back(signals);
    answers_[id] = &kept_.back();
    failures_.erase(id);
}

// Also drops the answer, so the id works again only after a new answer().
void FakeIoControl::fail(uint32_t id, int code)
{
    std::lock_guard<std::mutex> hold(mu_);
    failures_[id] = code;
    answers_.erase(id);
}

int FakeIoControl::requests(uint32_t id) const
{
    std::lock_guard<std::mutex> hold(mu_);
    const auto it = requests_.find(id);
    return it == requests_.end() ? 0 : it->second;
}

bool FakeIoControl::locked(uint32_t id) const
{
    std::lock_guard<std::mutex> hold(mu_);
    const auto it = locks_.find(id);
    return it != locks_.end() && it->second > 0;
}

int FakeIoControl::GetDeviceCount()
{
    return device_count_;
}

// Requests with another code return 1 uncounted. The rest are counted before the outcome is
// chosen, so requests() includes failed ones. An id with neither a failure nor an answer returns 1
// as well.
int FakeIoControl::IoControl(uint32_t id, int code, void* /*in*/, int /*in_len*/, void* out, int out_len,
                             int* bytes_returned)
{
    std::lock_guard<std::mutex> hold(mu_);
    if (code != ORV_IOCTL_DEVICE_SIGNALS) return 1;
    ++requests_[id];
    const auto failure = failures_.find(id);
    if (failure != failures_.end()) return failure->second;
    const auto answer = answers_.find(id);
    if (answer == answers_.end() || out == nullptr || out_len < static_cast<int>(sizeof(void*))) return 1;
    const Json::Value* address = answer->second;
    // The caller's buffer receives the address of the Json value, not its content, so the size
    // reported is that of a pointer.
    std::memcpy(out, &address, sizeof address);
    if (bytes_returned != nullptr) *bytes_returned = sizeof address;
    return 0;
}

int FakeIoControl::IsDeviceLocked(uint32_t id)
{
    // locked() takes mu_ itself, and the mutex is not recursive, so it must not be held here.
    return locked(id) ? 1 : 0;
}

int FakeIoControl::LockDeviceData(uint32_t id, int on)
{
    std::lock_guard<std::mutex> hold(mu_);
    // Locks nest: after two calls with on and one with off the device still counts as locked.
    locks_[id] += on != 0 ? 1 : -1;
    return 0;
}

// Refuses to go on before anything is written, since the lines below create files under system
// folders. bin_ must be constructed before call_log_, which is a path inside it.
FakeUnit::FakeUnit() : call_log_(bin_.file("calls.log"))
{
    if (!isolated()) throw std::logic_error("the unit's fakes are made only inside the isolated test main");
    std::ofstream(call_log_, std::ios::trunc).flush();
    // The unit's commands and scripts, so that no request reaches the machine
    // even inside the namespaces.
    for (const char* name : {"ifconfig", "reboot", "udhcpc"}) fake_command(name);
    const EthSettings& eth = eth_client.settings();
    fake_script(eth.network_script);
    fake_script(UtilSysSettings().restart_software_command);
    write_executable(eth.static_template,
                     "auto eth0\niface eth0 inet static\n    address #ip#\n    netmask #mask#\n    gateway #gw#\n"
                     "auto eth0:0\niface eth0:0 inet static\n    address #ip1#\n    netmask #mask1#\n");
    write_executable(eth.dhcp_template, "auto eth0\niface eth0 inet dhcp\n");
    // The target's folder exists on the unit; the manager makes only its last level.
    mkdir("/opt/config", 0755);
}

void FakeUnit::fake_command(const std::string& name, const std::string& body)
{
    bin_.write_script(name, logging_script(name, call_log_, body));
}

// The path must begin with one of the listed roots, whose closing slash matters: /optional/x does
// not pass for /opt/. Anything else throws before a file is touched.
void FakeUnit::fake_script(const std::string& path, const std::string& body)
{
    bool allowed = false;
    for (const char* root : {"/opt/", "/etc/init.d/", "/etc/network/", "/tmp/"}) {
        if (path.rfind(root, 0) == 0) allowed = true;
    }
    if (!allowed) throw std::logic_error("fake scripts go under the private tmpfs folders or /tmp only: " + path);
    write_executable(path, logging_script(path, call_log_, body));
}

std::vector<std::string> FakeUnit::calls() const
{
    std::vector<std::string> lines;
    std::istringstream all(read_file(call_log_));
    for (std::string line; std::getline(all, line);) lines.push_back(line);
    return lines;
}

// Compares whole lines, arguments included, and rereads the log on each poll. A command called
// without arguments must be awaited with its trailing space.
bool FakeUnit::wait_call(const std::string& line, std::chrono::milliseconds wait) const
{
    return eventually(
        [&] {
            for (const auto& l : calls()) {
                if (l == line) return true;
            }
            return false;
        },
        wait);
}

std::string FakeUnit::path_env() const
{
    const char* path = std::getenv("PATH");
    // The fakes' folder comes first, so its scripts are found ahead of the machine's commands of
    // the same name.
    return bin_.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

// The process object is deliberately not owned, so the server outlives this call. Saving and the
// append-only file are off, so no data passes from one run to the next. The port is fixed, so two
// servers cannot share a network namespace. Returns false if the port does not open within ten
// seconds.
bool start_test_redis(const std::string& dir)
{
    new Process({"redis-server", "--port", "6379", "--bind", "127.0.0.1", "--save", "", "--appendonly", "no", "--dir",
                 dir},
                dir + "/redis.log");
    return wait_for_tcp_port("127.0.0.1", 6379, std::chrono::seconds(10));
}

panelemu::Options unit_panel_options()
{
    // The controller does not wait for write acknowledgements, and a pty has
    // no wire time, so a burst of writes (bring-up creates every widget)
    // would leave the emulator's acknowledgements trailing frame_gap apart
    // long after the burst, into the reply slot of the next read. On the
    // unit the line paces the writes and the panel's answers keep up; a gap
    // close to one answer's wire time at 115200 baud (about 1 ms) does the
    // same here.
    panelemu::Options options;
    options.frame_gap = std::chrono::milliseconds(1);
    // The kind of line comes from the environment, so the same tests can run over different lines
    // without a change.
    options.line = panelemu::line_from_environment();
    return options;
}

void touch_sent(const panelemu::PanelEmulator& panel)
{
    panel.flush();
    // A technician's touches are far apart; on a loaded test machine the
    // emulator's frame gap alone is not, and the whole-frame line's tests
    // follow the unit's rhythm rather than bursts no finger produces.
    if (panel.options().line.kind == panelemu::LineKind::WholeFrames) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Looks for two signs of a stall: the console message of a read that ran out of time, and a gap of
// more than five seconds between clock writes.
void expect_line_served(const panelemu::PanelEmulator& panel, const std::string& console)
{
    constexpr uint16_t kClockField = 0x5010;
    constexpr auto kLongestTickGap = std::chrono::seconds(5);
    size_t waits = 0;
    for (size_t at = console.find("dwin_uart_recv rx_len"); at != std::string::npos;
         at = console.find("dwin_uart_recv rx_len", at + 1)) {
        ++waits;
    }
    EXPECT_EQ(waits, 0u) << "reads of the controller waited a second for their reply " << waits << " times";

    std::vector<panelemu::Clock::time_point> clock_writes;
    for (const auto& f : panel.log()) {
        const panelemu::Bytes& b = f.bytes;
        // Command 0x82 is a write, and the address follows it high byte first: 0x50, 0x10 gives
        // 0x5010. The size test comes first so that short frames are not read past their end.
        if (f.dir == panelemu::Direction::FromController && b.size() > 6 && b[3] == 0x82 &&
            ((b[4] << 8) | b[5]) == kClockField) {
            clock_writes.push_back(f.at);
        }
    }
    if (clock_writes.empty()) return;
    // The present moment closes the last interval. With writes at 0, 1 and 2 seconds and the check
    // at 9, the gap of 7 fails, though no later write exists to show it.
    clock_writes.push_back(panelemu::Clock::now());
    for (size_t i = 1; i < clock_writes.size(); ++i) {
        const auto gap = clock_writes[i] - clock_writes[i - 1];
        EXPECT_LE(gap, kLongestTickGap) << "the display thread stalled for "
                                        << std::chrono::duration_cast<std::chrono::milliseconds>(gap).count()
                                        << " ms (no clock on the panel)";
    }
}

Unit::Unit()
{
    // The store, the global controller pointer, PATH and the redis port are shared by the whole
    // process, so a second Unit would meet the state of the first.
    static bool made = false;
    if (made) throw std::logic_error("one Unit per process: run each test in its own process (ctest does)");
    made = true;
    if (!isolated()) throw std::logic_error("Unit runs only inside the isolated test main");

    console_ = std::make_unique<StdoutCapture>();
    unit_folder();
    fakes_ = new FakeUnit();
    // Set before the controller and its threads exist: child processes inherit this PATH, and
    // setenv must not run beside threads that read the environment.
    setenv("PATH", fakes_->path_env().c_str(), 1);
    pty_ = new Pty();
    panel_ = new panelemu::PanelEmulator(pty_->master_fd(), unit_panel_options());
}

Unit::~Unit()
{
    // The checks need a panel that came up, so they are skipped after start(false) or a failed
    // bring-up. They read the console text and must come before the capture is released.
    if (panel_up_) {
        expect_touches_dispatched_once();
        expect_line_served(*panel_, console_->text());
    }
    // Only the console goes back to the test's own; see the class comment.
    console_.reset();
}

// Compares counts per distinct frame, as the same key may be pressed repeatedly. With two equal
// touches, one dispatch means a loss and three mean one was served twice.
void Unit::expect_touches_dispatched_once() const
{
    const auto count = [](const std::vector<panelemu::Bytes>& frames, const panelemu::Bytes& bytes) {
        return std::count(frames.begin(), frames.end(), bytes);
    };
    // Returns a copy, so the counting runs without holding up the display thread.
    const auto served = [&] {
        std::lock_guard<std::mutex> hold(dispatched_mu);
        return dispatched;
    };
    // The last touch may still wait in the queue behind its drawing.
    eventually(
        [&] {
            // Waits for at least the expected counts; the exact comparison follows below. A
            // timeout needs no handling here, since the missing touch fails there.
            const auto frames = served();
            return std::all_of(touches_.begin(), touches_.end(),
                               [&](const panelemu::Bytes& t) { return count(frames, t) >= count(touches_, t); });
        },
        std::chrono::seconds(10));
    const auto frames = served();
    std::vector<panelemu::Bytes> checked;
    for (const auto& touch : touches_) {
        if (std::find(checked.begin(), checked.end(), touch) != checked.end()) continue;
        checked.push_back(touch);
        EXPECT_EQ(count(frames, touch), count(touches_, touch))
            << "touch " << panelemu::to_hex(touch) << " made " << count(touches_, touch) << " times";
    }
}

Sqlite_db& Unit::store()
{
    return SqliteDbHolder::Instance();
}

void Unit::set_config(const std::string& key, const std::string& value)
{
    // A failed ASSERT leaves this function only; the caller carries on.
    ASSERT_TRUE(store().ConfigSetKey(key, value)) << key;
}

uint32_t Unit::add_device(const std::string& name, uint32_t data_id, const std::string& model)
{
    orvdevice_device row;
    row.device_name = name;
    row.name = name;
    row.data_id = data_id;
    row.model = model;
    store().DeviceAddEvent(row);
    // The id is filled in by the store, and 0 is taken as not added. This throws because ASSERT
    // macros cannot be used in a function that returns a value.
    if (row.id == 0) throw std::runtime_error("cannot add device " + name);
    return row.id;
}

void Unit::sql(const std::string& database, const std::string& statement)
{
    // Opens a connection of its own for the one statement. Without the create flag a mistyped
    // database name throws instead of making an empty file.
    SQLite::Database db(unit_folder() + "/" + database, SQLite::OPEN_READWRITE);
    db.exec(statement);
}

// Redis and the configuration come before the controller is built, so it finds both in place. The
// steps from the event loop on leave objects running, so this is called once per Unit.
void Unit::start(bool wait_for_panel)
{
    ASSERT_TRUE(start_test_redis(fakes_->bin())) << "redis-server did not start";

    set_config(kestrim7_port, panel_port.empty() ? pty_->slave_path() : panel_port);
    set_config(kestrim7_baud, "115200");
    io_control_ = std::make_shared<FakeIoControl>(static_cast<int>(host_devices.size()));
    io_ = new boost::asio::io_context();
    controller_ = new Kestrim7(io_control_, *io_, host_devices, settings);
    // Set before the loop runs, so handlers on it already find the pointer.
    gKestrim7 = controller_;
    // The host calls start() on the thread that then runs its event loop.
    std::promise<void> started;
    // The handler holds the promise by reference, so this function must not return before the wait
    // below has ended.
    boost::asio::post(*io_, [&] {
        controller_->start();
        started.set_value();
    });
    // The work guard keeps run() from returning while no handler is pending. The pointer is
    // captured by value because the detached thread outlives this function.
    std::thread([io = io_] {
        auto work = boost::asio::make_work_guard(*io);
        io->run();
    }).detach();
    started.get_future().wait();
    if (!wait_for_panel) return;

    ASSERT_TRUE(wait_page(PAGE_20_MENU_INFO, kBringUp)) << "the panel never reached the menu page";
    // The page shows that bring-up got through; a clock text shows that the display thread is
    // ticking too. Only after both may the destructor judge the line.
    ASSERT_TRUE(panel_->wait_until([&] { return !text(kClockField, 10).empty(); }, kBringUp))
        << "the first tick never reached the panel";
    panel_up_ = true;
}

bool Unit::wait_page(uint16_t id, std::chrono::milliseconds wait) const
{
    return panel_->wait_until([&] { return panel_->page() == id; }, wait);
}

std::string Unit::text(uint16_t addr, size_t words) const
{
    return panel_->text(addr, words);
}

bool Unit::wait_text(uint16_t addr, size_t words, const std::string& utf8, std::chrono::milliseconds wait) const
{
    return panel_->wait_until([&] { return panel_->text(addr, words) == utf8; }, wait);
}

bool Unit::wait_var(uint16_t addr, uint16_t value, std::chrono::milliseconds wait) const
{
    return panel_->wait_until([&] { return panel_->var(addr) == value; }, wait);
}

bool Unit::wait_popup(const std::string& utf8, std::chrono::milliseconds wait) const
{
    // Both conditions must hold in the same poll, since the text field alone says nothing about
    // whether the popup is open. The 16 words are the field's 32 bytes.
    return panel_->wait_until([&] { return panel_->popup_open() && panel_->text(kPopupField, 16) == utf8; }, wait);
}

bool Unit::wait_console(const std::string& needle, std::chrono::milliseconds wait) const
{
    return console_->wait_for(needle, wait);
}

void Unit::before_touch() const
{
    if (panel_->options().line.kind == panelemu::LineKind::WholeFrames) wait_line_quiet(true);
}

// Waits for the line, injects, remembers the exact bytes sent, then flushes. A touch injected past
// touches_ would escape the destructor's check.
void Unit::press(uint16_t addr, uint16_t code)
{
    before_touch();
    touches_.push_back(panel_->inject_key(addr, code));
    touch_sent(*panel_);
}

void Unit::type_text(uint16_t addr, const std::string& utf8)
{
    before_touch();
    // The panel's text is GBK, so the UTF-8 of the test is converted before it is sent.
    touches_.push_back(panel_->inject_text(addr, panelemu::utf8_to_gbk(utf8)));
    touch_sent(*panel_);
}

void Unit::type_number(uint16_t addr, uint32_t value)
{
    before_touch();
    touches_.push_back(panel_->inject_number(addr, value));
    touch_sent(*panel_);
}

// Quiet means the newest frame is at least 30 ms old. With before_tick a clock write must also lie
// within the last 500 ms, so the touch follows a tick closely: a clock 100 ms ago and a last frame
// 40 ms ago will do, a clock 700 ms ago waits for the next. After five seconds it returns anyway,
// without failing the test.
void Unit::wait_line_quiet(bool before_tick) const
{
    using std::chrono::milliseconds;
    constexpr uint16_t kClockField = 0x5010;
    const auto deadline = panelemu::Clock::now() + std::chrono::seconds(5);
    while (panelemu::Clock::now() < deadline) {
        // The log is read before the time, so the ages computed below do not come out negative.
        const auto frames = panel_->log();
        const auto now = panelemu::Clock::now();
        const bool quiet = frames.empty() || now - frames.back().at >= milliseconds(30);
        bool tick_recent = !before_tick;
        for (auto f = frames.rbegin(); !tick_recent && f != frames.rend() && now - f->at < milliseconds(500); ++f) {
            const panelemu::Bytes& b = f->bytes;
            tick_recent = f->dir == panelemu::Direction::FromController && b.size() > 6 && b[3] == 0x82 &&
                          ((b[4] << 8) | b[5]) == kClockField;
        }
        if (quiet && tick_recent) return;
        std::this_thread::sleep_for(milliseconds(5));
    }
}

void test_redis_set(const std::string& key, const std::string& value)
{
    redisContext* c = redisConnect("127.0.0.1", 6379);
    if (c == nullptr || c->err) throw std::runtime_error("cannot reach the test's redis-server");
    const char* args[] = {"SET", key.data(), value.data()};
    // Explicit lengths let keys and values hold spaces or zero bytes, which a formatted command
    // string would split or cut.
    const size_t lengths[] = {3, key.size(), value.size()};
    auto* reply = static_cast<redisReply*>(redisCommandArgv(c, 3, args, lengths));
    // A null reply means the connection failed, and SET reports success as a status reply. The
    // result is kept in a flag because the reply is freed before the throw.
    const bool ok = reply != nullptr && reply->type == REDIS_REPLY_STATUS;
    freeReplyObject(reply);
    redisFree(c);
    if (!ok) throw std::runtime_error("redis SET " + key + " failed");
}

void Unit::cache_put(const std::string& key, const std::string& value, int64_t stamp)
{
    // A negative stamp means now; 0 is kept as a real, very old time. A key k is stored as k and
    // its stamp as k:time.
    if (stamp < 0) stamp = static_cast<int64_t>(std::time(nullptr));
    test_redis_set(key, value);
    test_redis_set(key + ":time", std::to_string(stamp));
}

// Writes no stamp, so a k:time left by an earlier cache_put stays as it was.
void Unit::cache_put_raw(const std::string& key, const std::string& value)
{
    test_redis_set(key, value);
}

}  // namespace testsupport
