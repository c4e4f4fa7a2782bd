#pragma once
// A whole unit in the test process, for the screens' tests: real database
// files in a private unit folder, a real redis-server on 127.0.0.1:6379, the
// panel emulator on the master side of a pseudo-terminal whose slave is the
// panel's port, a Kestrim7 with a fake host I/O control, the host's event
// loop on a thread of its own, and start() called so the real display, tick
// and process threads bring the panel up.
//
//     testsupport::Unit unit;
//     unit.add_device(...);                       // rows before start()
//     unit.start();                               // menu page shown, first tick done
//     unit.press(0x64FF, BUTTON_MENU_DATA);
//     EXPECT_TRUE(unit.wait_page(PAGE_70_DATA_LIST));
//     EXPECT_TRUE(unit.wait_text(0x9640, 16, "Meter A"));
//
// Only inside the isolated test main (private mount/net/pid namespaces with
// tmpfs over /opt, /etc/network, /etc/init.d, /mnt and /tmp): the constructor
// refuses to run elsewhere, because it writes the unit's fake scripts and
// templates at their real paths under /opt and /etc/init.d. One unit per
// process (the display library, the store and the controller are process
// globals); CTest runs every test in a process of its own. A unit is never
// torn down: its threads run until the process ends, as on the unit.
#include "include/ORV3rdController.h"
#include "kestrim7/Kestrim7.h"
#include "kestrim7/sqlite/orvdevice_db.h"
#include "tools/panel-emulator/panel_emulator.h"
#include "tests/kestrim7/controller_rig.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"

#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// The host's device I/O control as a test sets it up: I/O control 803
// answers per device with the object the test gave, or fails.
class FakeIoControl : public ORVDeviceIoControl {
public:
    explicit FakeIoControl(int device_count) : device_count_(device_count) {}

    // 803 for `id` answers with `signals` from now on (any Json::Value; the
    // controller expects an object of name/value members).
    void answer(uint32_t id, const Json::Value& signals);
    // 803 for `id` returns `code` (non-zero) from now on.
    void fail(uint32_t id, int code = 1);
    // 803 requests seen for `id` so far.
    int requests(uint32_t id) const;
    // True while a LockDeviceData(id, 1) has no matching release.
    bool locked(uint32_t id) const;

    int GetDeviceCount() override;
    // Ids without an answer or failure fail with 1.
    int IoControl(uint32_t id, int code, void* in, int in_len, void* out, int out_len, int* bytes_returned) override;
    int IsDeviceLocked(uint32_t id) override;
    int LockDeviceData(uint32_t id, int on) override;

private:
    const int device_count_;
    mutable std::mutex mu_;
    // Every answer ever given stays alive: the controller may still read the
    // previous one while a test replaces it.
    std::deque<Json::Value> kept_;
    std::map<uint32_t, const Json::Value*> answers_;
    std::map<uint32_t, int> failures_;
    std::map<uint32_t, int> requests_;
    std::map<uint32_t, int> locks_;
};

// The unit's scripts and commands as recording fakes: a PATH folder with
// "ifconfig", "reboot" and "udhcpc", the network service script, the
// software restart script and the two network templates at the unit's own
// paths. Every fake appends "<name> <args>" to one call log. Only inside the
// isolated test main, whose tmpfs folders take the writes under /opt and
// /etc; the constructor refuses to run elsewhere.
class FakeUnit {
public:
    FakeUnit();
    FakeUnit(const FakeUnit&) = delete;
    FakeUnit& operator=(const FakeUnit&) = delete;

    // Writes an executable fake command `name` into the PATH folder: it logs
    // its call, then runs `body` (shell).
    void fake_command(const std::string& name, const std::string& body = "exit 0");
    // The same at an absolute path under the private tmpfs folders or /tmp
    // (where tests keep files of their own).
    void fake_script(const std::string& path, const std::string& body = "exit 0");
    // Lines of the call log, in call order.
    std::vector<std::string> calls() const;
    // Waits until the call log holds `line`.
    bool wait_call(const std::string& line, std::chrono::milliseconds wait = std::chrono::seconds(10)) const;
    // The PATH folder, and a PATH value with it first.
    const std::string& bin() const { return bin_.path(); }
    std::string path_env() const;

private:
    TempDir bin_;
    std::string call_log_;
};

// Starts redis-server on 127.0.0.1:6379 (free in the private network
// namespace), its files in `dir`, and waits until it accepts connections.
// It runs until the process ends. False when it does not come up.
bool start_test_redis(const std::string& dir);

// SET `key` `value` on that redis-server; throws when it fails.
void test_redis_set(const std::string& key, const std::string& value);

// Emulator options for a controller on a pseudo-terminal (see
// unit_fixture.cpp), on the line the test run asks for
// (panelemu::line_from_environment).
panelemu::Options unit_panel_options();

// After a touch: waits until its report is on the line. On the whole-frame
// line it also lets 50 ms pass, so every touch reaches the controller as a
// read of its own (see Unit::wait_line_quiet); the UART line takes touches
// as a technician makes them.
void touch_sent(const panelemu::PanelEmulator& panel);

// Once a road is done: the line served it as on the unit. No read of the
// controller went a second without its reply (the link layer's
// "dwin_uart_recv rx_len" line in `console`) and the display thread never
// stalled: the tick's clock reached the panel at least every five seconds.
void expect_line_served(const panelemu::PanelEmulator& panel, const std::string& console);

class Unit {
public:
    // Makes the unit folder (schema databases, working directory), the fake
    // PATH folder first on PATH, the fake unit scripts, the console capture
    // and the panel emulator. Nothing of the controller runs yet.
    Unit();
    ~Unit();
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    // --- before start() ----------------------------------------------------
    // The controller's fixed paths and commands; the panel port is the pty's.
    Kestrim7Settings settings;
    // The panel's port stored as kestrim7_port; empty: the emulator's pty.
    std::string panel_port;
    // The device list the host hands to create(); the fake I/O control
    // reports its size.
    std::vector<boost::shared_ptr<device>> host_devices;

    // The real configuration store of the unit folder (usable before start()).
    Sqlite_db& store();
    void set_config(const std::string& key, const std::string& value);
    // Adds a row to the device table (its name as device_name and name) and
    // returns its id.
    uint32_t add_device(const std::string& name, uint32_t data_id, const std::string& model = "model-x");
    // Runs SQL on one of the unit's database files ("ORVDevice.db" or
    // "ORVDevice_history.db"), for rows the store has no call to add.
    void sql(const std::string& database, const std::string& statement);
    // The unit's fakes (FakeUnit); their folder is first on this process's PATH.
    void fake_command(const std::string& name, const std::string& body = "exit 0")
    {
        fakes_->fake_command(name, body);
    }
    void fake_script(const std::string& path, const std::string& body = "exit 0") { fakes_->fake_script(path, body); }
    std::vector<std::string> calls() const { return fakes_->calls(); }
    bool wait_call(const std::string& line, std::chrono::milliseconds wait = std::chrono::seconds(10)) const
    {
        return fakes_->wait_call(line, wait);
    }

    // Starts redis-server, builds the controller with `settings` and
    // `host_devices`, runs the host's event loop on a thread, calls start() on
    // it and waits until the panel shows the menu page and the first tick has
    // put the clock up. Fails the test (fatal) when that does not happen;
    // call it as ASSERT_NO_FATAL_FAILURE(unit.start()). With
    // `wait_for_panel` false it returns once start() has run.
    void start(bool wait_for_panel = true);

    // --- the running unit ---------------------------------------------------
    panelemu::PanelEmulator& panel() { return *panel_; }
    const panelemu::PanelEmulator& panel() const { return *panel_; }
    FakeIoControl& io_control() { return *io_control_; }
    Kestrim7& controller() { return *controller_; }
    StdoutCapture& console() { return *console_; }

    // Waits until the panel shows page `id`.
    bool wait_page(uint16_t id, std::chrono::milliseconds wait = std::chrono::seconds(10)) const;
    // The text field of `words` words at `addr`, GBK decoded up to its first zero.
    std::string text(uint16_t addr, size_t words) const;
    // Waits until that field reads `utf8`.
    bool wait_text(uint16_t addr, size_t words, const std::string& utf8,
                   std::chrono::milliseconds wait = std::chrono::seconds(10)) const;
    // Waits until variable `addr` holds `value` (icons, numbers).
    bool wait_var(uint16_t addr, uint16_t value, std::chrono::milliseconds wait = std::chrono::seconds(10)) const;
    // Waits until the prompt window is open and shows `utf8`.
    bool wait_popup(const std::string& utf8, std::chrono::milliseconds wait = std::chrono::seconds(10)) const;
    // Waits until the console holds `needle`.
    bool wait_console(const std::string& needle, std::chrono::milliseconds wait = std::chrono::seconds(10)) const;

    // What a technician does on the panel: a key of the button at `addr`, a
    // text typed into the input at `addr` (UTF-8, sent as GBK), a number.
    // On the whole-frame line each first waits until the line is quiet and
    // the next tick is not due (wait_line_quiet(true)), and returns once the
    // report is on the line and 50 ms have passed, so every touch reaches the
    // controller as a read of its own and is served on the page the panel
    // shows. On the UART line a touch goes out at once, and the unit checks
    // when the test ends that every touch was dispatched exactly once and
    // that the line served the road (expect_line_served).
    void press(uint16_t addr, uint16_t code);
    void type_text(uint16_t addr, const std::string& utf8);
    void type_number(uint16_t addr, uint32_t value);

    // Cache entries as the unit's collectors write them: the value and
    // "<key>:time" with the given stamp (seconds since the epoch; now by default).
    void cache_put(const std::string& key, const std::string& value, int64_t stamp = -1);
    // One raw entry, no stamp.
    void cache_put_raw(const std::string& key, const std::string& value);

    // Waits (up to a few seconds) until no frame has crossed the line for
    // 30 ms and, with `before_tick`, the status strip's clock was written less
    // than 500 ms ago, so the next tick is about half a second away.
    //
    // Why touches on the whole-frame line wait for it: the controller does
    // not wait for the panel's write acknowledgements, and the dispatcher
    // reads the panel's page before it serves a report. A second report that
    // arrives while that page read waits is taken as its reply and fails it,
    // so the report is served on the page known before. The UART line's
    // touches do not wait: they show whether the receive side copes.
    void wait_line_quiet(bool before_tick) const;

    const std::string& fake_bin() const { return fakes_->bin(); }

private:
    void before_touch() const;
    void expect_touches_dispatched_once() const;

    std::unique_ptr<StdoutCapture> console_;
    // The parts below are never destroyed: the controller's threads use them
    // until the process ends.
    FakeUnit* fakes_ = nullptr;
    Pty* pty_ = nullptr;
    panelemu::PanelEmulator* panel_ = nullptr;
    std::shared_ptr<FakeIoControl> io_control_;
    boost::asio::io_context* io_ = nullptr;
    Kestrim7* controller_ = nullptr;
    // The reports of every touch, in order; set once start() saw the panel up.
    std::vector<panelemu::Bytes> touches_;
    bool panel_up_ = false;
};

}  // namespace testsupport
