// The display library's dispatcher with the whole screen map registered, as
// the display thread runs it: every widget event and screen callback on
// arbitrary frames from the panel's side.
//
// Input: one byte, the page the panel shows at the start (255 has no page
// object); then frames, each one length byte and that many bytes (a frame cut
// by the end of the input keeps what there is). Each frame is dispatched from
// a heap block of exactly its size, so a read past its end is caught. The
// mutator keeps inputs in that shape and makes their frames from the screen
// map (panel_frames.h).
//
// Around the controller: the panel is fake_serial.cpp, the library's clock
// is fake (no real waiting), the unit folder is a sample site (twenty devices, thirty
// alarms) in a scratch folder on tmpfs, the host answers 803 with sample
// signals, the cache has no back end, the system's files are fixed files of
// the scratch folder, the processor sample does not pause, "df" and the
// hardware address answer at once without a process, eth0 is
// 192.168.3.198/24 with the alias 192.168.3.199/24 and the default route of
// the scratch routing table, whatever the machine has, the clock setters do
// nothing, the wall clock stands still (below). The process thread does not
// run: the requests the screens post are dropped after each input. The
// target changes into the unit folder (the store opens its files in the
// working directory): give libFuzzer absolute paths.
//
// Every input starts from the same point: the screen map is built once, and
// before each input the library's state, every widget record, the screens'
// values, the fake panel and the database come back to what they were then;
// after each input the store's connections go, with the statements they kept.
// The database is opened without file locks and each connection keeps its
// lock (one process, no other program).
#include "CacheHelper.h"
#include "fuzz/fake_serial.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/panel_frames.h"
#include "kestrim7/Kestrim7.h"
#include "kestrim7/dgus_module.h"
#include "kestrim7/dgus_page.h"
#include "kestrim7/display_settings.h"
#include "kestrim7/net_pending.h"
#include "kestrim7/screen_alert.h"
#include "kestrim7/screen_b_iface.h"
#include "kestrim7/screen_common.h"
#include "kestrim7/screen_data.h"
#include "kestrim7/sqlite/orvdevice_db.h"
#include "tools/virtual-unit/virtual_sample.h"
#include "utilities/utils_dwin/dwin.h"
#include "utilities/utils_msg/utils_msg.h"

#include <arpa/inet.h>
#include <json/reader.h>
#include <sqlite3.h>
#include <sys/time.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

// The screens and the logger read the wall clock (the devices' online
// stamps, the clock page, the log's time): a clock that moves would send the
// same input down other paths from one run to the next. libFuzzer times
// itself through clock_gettime, which stays real.
namespace {
constexpr time_t kWallClock = 1798761600;  // 2027-01-01 00:00:00 UTC
}
extern "C" time_t time(time_t* now) noexcept
{
    if (now != nullptr) *now = kWallClock;
    return kWallClock;
}
extern "C" int gettimeofday(struct timeval* now, void*) noexcept
{
    *now = timeval{kWallClock, 0};
    return 0;
}

namespace {

void fail(const std::string& why)
{
    std::fprintf(stderr, "fuzz_dwin_parse_exe: %s\n", why.c_str());
    std::abort();
}

std::string write_text(const std::string& path, const std::string& text)
{
    if (!fuzzsupport::write_file(path, reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
        fail("cannot write " + path);
    }
    return path;
}

Json::Value sample_signals()
{
    Json::Value all;
    std::istringstream text(vunit::host_device_data(0));
    std::string errors;
    if (!Json::parseFromStream(Json::CharReaderBuilder(), text, &all, &errors) || all.empty()) {
        fail("sample device data: " + errors);
    }
    return all[all.getMemberNames().front()];
}

// The system as the information page reads it, fixed: the same facts for
// every input, and nothing that starts a process or waits.
void fixed_system(const std::string& folder, UtilSysSettings& sys)
{
    sys.proc_stat = write_text(folder + "/stat", "cpu  100 0 50 800 50 0 0 0 0 0\n");
    sys.proc_uptime = write_text(folder + "/uptime", "176700.25 350000.00\n");
    sys.proc_version = write_text(folder + "/version", "Linux version 5.4.0 (builder@unit) #1 SMP\n");
    sys.proc_meminfo =
        write_text(folder + "/meminfo", "MemTotal: 1000 kB\nMemFree: 200 kB\nBuffers: 50 kB\nCached: 250 kB\n");
    sys.proc_net_route = write_text(folder + "/route",
                                    "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n"
                                    "eth0\t00000000\t0103A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    sys.proc_mounts = write_text(folder + "/mounts", "/dev/sda1 /media/usb vfat rw 0 0\n");
    // A model with an /opt partition, so the page reads both file systems.
    sys.etc_hostname = write_text(folder + "/hostname", "Q41pro\n");
    sys.etc_os_release = write_text(folder + "/os-release", "ID=kestrim\nVERSION=\"1.2\"\n");
    sys.rtc_device = folder + "/rtc0";
    sys.restart_software_command = "true";
    sys.reboot_command = "true";
    sys.set_system_clock = [](const timeval&) { return 0; };
    sys.cpu_sample_pause = [](int) {};
    sys.read_command_line = [](const std::string&, std::string& line) {
        line = "42%\n";
        return true;
    };
    sys.read_hardware_address = [](const char*, unsigned char mac[6]) {
        static const unsigned char kFixed[6] = {0x02, 0x4B, 0x37, 0x00, 0xA0, 0x01};
        std::memcpy(mac, kFixed, sizeof kFixed);
        return 0;
    };
}

// Values that are put back as they were when kept.
class KeptValues {
public:
    template <class T>
    void keep(T& value)
    {
        kept_.push_back(std::make_unique<Kept<T>>(value));
    }

    void restore()
    {
        for (const auto& value : kept_) value->restore();
    }

private:
    struct Value {
        virtual ~Value() = default;
        virtual void restore() = 0;
    };
    template <class T>
    struct Kept final : Value {
        explicit Kept(T& value) : at(value) { copy(start, at); }
        void restore() override { copy(at, start); }
        static void copy(T& to, const T& from)
        {
            if constexpr (std::is_array_v<T>) std::memcpy(&to, &from, sizeof(T));
            else to = from;
        }
        T& at;
        T start;
    };
    std::vector<std::unique_ptr<Value>> kept_;
};

// Bytes of each kind's record, struct dwin_obj first.
size_t record_size(dwin_obj_type type)
{
    switch (type) {
    case DWIN_WIDGET_TYPE_BUTTON: return sizeof(struct dwin_button);
    case DWIN_WIDGET_TYPE_NUM: return sizeof(struct dwin_num);
    case DWIN_WIDGET_TYPE_NUM_INPUT: return sizeof(struct dwin_num_input);
    case DWIN_WIDGET_TYPE_GBK: return sizeof(struct dwin_gbk);
    case DWIN_WIDGET_TYPE_GBK_INPUT: return sizeof(struct dwin_gbk_input);
    case DWIN_WIDGET_TYPE_SCALE: return sizeof(struct dwin_scale);
    case DWIN_WIDGET_TYPE_ICON: return sizeof(struct dwin_icon);
    case DWIN_WIDGET_TYPE_QRCODE: return sizeof(struct dwin_qrcode);
    case DWIN_WIDGET_TYPE_INTERFACE: return sizeof(struct dwin_interface);
    case DWIN_WIDGET_TYPE_CURVE: return sizeof(struct dwin_curve);
    default: fail("widget of an unknown kind");
    }
    return 0;
}

// Every widget record of the library's lists (the global ones and each
// page's), copied whole: the screens create and delete none after bring-up,
// so the list links stay what they were.
class KeptWidgets {
public:
    void keep_all()
    {
        keep_list(&dwin.global_objs);
        for (rt_list_t* node = dwin.pages.next; node != &dwin.pages; node = node->next) {
            keep_list(&reinterpret_cast<struct dwin_page*>(node)->objs);
        }
    }

    void restore()
    {
        for (const Record& record : records_) std::memcpy(record.at, record.start.data(), record.start.size());
    }

private:
    struct Record {
        void* at;
        std::vector<uint8_t> start;
    };

    void keep_list(rt_list_t* head)
    {
        static_assert(offsetof(struct dwin_obj, list) == 0, "a list node is its widget record");
        for (rt_list_t* node = head->next; node != head; node = node->next) {
            auto* obj = reinterpret_cast<struct dwin_obj*>(node);
            const auto* bytes = reinterpret_cast<const uint8_t*>(obj);
            records_.push_back({obj, std::vector<uint8_t>(bytes, bytes + record_size(obj->type))});
        }
    }

    std::vector<Record> records_;
};

// Set when one of the unit's connections commits a transaction that wrote.
bool database_written = false;

// Every connection the unit opens: one process and no other program, so it
// takes its file locks once and keeps them (the checks for a hot journal
// that each transaction makes after the last let its lock go only cost),
// and it says when it wrote. The unit drops its connections after every
// input (below), so none keeps pages cached across a restore.
int single_process_connection(sqlite3* db, char**, const sqlite3_api_routines*)
{
    sqlite3_commit_hook(
        db,
        [](void*) {
            database_written = true;
            return 0;
        },
        nullptr);
    return sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
}

// The unit's database as it was at the start, held in memory and copied back
// over the file after an input wrote to it.
class KeptDatabase {
public:
    explicit KeptDatabase(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &file_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_open(":memory:", &start_) != SQLITE_OK || !own_connection(file_) || !copy(file_, start_)) {
            fail("cannot keep the database " + path);
        }
    }

    ~KeptDatabase()
    {
        sqlite3_close(start_);
        sqlite3_close(file_);
    }
    KeptDatabase(const KeptDatabase&) = delete;
    KeptDatabase& operator=(const KeptDatabase&) = delete;

    void restore()
    {
        if (!database_written) return;
        if (!copy(start_, file_)) fail("cannot restore the database");
        database_written = false;
    }

private:
    // This connection is not the unit's: it locks as usual and its own
    // writes are the restore.
    static bool own_connection(sqlite3* db)
    {
        sqlite3_commit_hook(db, nullptr, nullptr);
        return sqlite3_exec(db, "PRAGMA locking_mode=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    static bool copy(sqlite3* from, sqlite3* to)
    {
        sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
        if (backup == nullptr) return false;
        const int stepped = sqlite3_backup_step(backup, -1);
        return sqlite3_backup_finish(backup) == SQLITE_OK && stepped == SQLITE_DONE;
    }

    sqlite3* file_ = nullptr;
    sqlite3* start_ = nullptr;
};

struct Unit {
    Kestrim7Settings settings;
    boost::asio::io_context io;
    std::shared_ptr<fuzzsupport::FuzzHost> host = std::make_shared<fuzzsupport::FuzzHost>();
    Json::Value signals = sample_signals();
    // Live until the process ends, as on the unit.
    EthManage* eth = nullptr;
    Kestrim7* controller = nullptr;
    KeptValues values;
    KeptWidgets widgets;
    std::unique_ptr<KeptDatabase> database;

    Unit()
    {
        // SQLite's own small allocations from each connection's lookaside
        // rather than from the sanitizer's allocator, and no statistics kept
        // under a global mutex: a system library, not the code under test.
        if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK ||
            sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 1200, 200) != SQLITE_OK) {
            fail("SQLite is configured too late");
        }
        const std::string& folder = fuzzsupport::scratch_folder();
        std::string error;
        if (!vunit::make_sample_site(folder, folder + "/panel", &error)) fail("sample site: " + error);
        if (chdir(folder.c_str()) != 0) fail("cannot enter " + folder);
        write_text(folder + "/interfaces", "auto eth0\niface eth0 inet static\n    address 192.168.3.198\n");
        cache_driver = "none";
        // One process and no other program: file locks would only cost.
        if (sqlite3_vfs_register(sqlite3_vfs_find("unix-none"), 1) != SQLITE_OK) fail("no unix-none VFS");
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(single_process_connection));
        SqliteDbHolder::Instance().Init();

        EthSettings eth_settings;
        for (std::string* path : {&eth_settings.network_script, &eth_settings.template_static_file,
                                  &eth_settings.template_dhcp_file, &eth_settings.static_template,
                                  &eth_settings.dhcp_template, &eth_settings.target_config}) {
            *path = folder + "/unused-" + path->substr(path->find_last_of('/') + 1);
        }
        eth_settings.target_dir = folder + "/network/";
        eth_settings.interfaces_file = folder + "/interfaces";
        eth_settings.proc_net_route = folder + "/route";  // written by fixed_system()
        const auto ipv4 = [](const char* text) {
            in_addr address{};
            inet_pton(AF_INET, text, &address);
            return address;
        };
        const in_addr eth0 = ipv4("192.168.3.198"), alias = ipv4("192.168.3.199"), mask = ipv4("255.255.255.0");
        eth_settings.read_address_mask = [=](const std::string& name, in_addr& address, in_addr& netmask) {
            address = name == "eth0" ? eth0 : alias;
            netmask = mask;
            return EthRead{};
        };
        eth_settings.list_addresses = [=](std::vector<EthListedAddress>& entries) {
            entries = {{"eth0", eth0}, {"eth0:0", alias}};
            return EthRead{};
        };
        eth = new EthManage(eth_settings);
        settings.eth = eth;
        settings.usb_mount_point = folder + "/usbdisk";
        settings.line_recorder.directory = folder + "/line";
        fixed_system(folder, settings.sys);

        host->answer = &signals;
        controller = new Kestrim7(host, io, std::vector<boost::shared_ptr<device>>{}, settings);
        gKestrim7 = controller;

        dwin_clock.sleep_ms = fakeserial::clock_sleep_ms;
        dwin_clock.now_ms = fakeserial::clock_now_ms;
        fakeserial::reset(PAGE_20_MENU_INFO);
        dwin_init();
        for (int id = 0; id < kPageObjects; ++id) page[id] = dwin_page_create(static_cast<uint16_t>(id));
        dgus_module_init(settings);
        dwin_run(PAGE_20_MENU_INFO);
        finish_input();

        keep_start();
        database = std::make_unique<KeptDatabase>(folder + "/ORVDevice.db");
        warm_up();
        start(PAGE_20_MENU_INFO);
    }

    // A heap block of exactly the frame's bytes (see the top); the text
    // input's event writes into it.
    static void dispatch(const uint8_t* bytes, size_t len)
    {
        std::unique_ptr<uint8_t[]> frame(new uint8_t[len]);
        std::copy(bytes, bytes + len, frame.get());
        dwin_parse_exe(frame.get(), static_cast<uint8_t>(len));
    }
    static void dispatch(const panelframes::Frame& frame) { dispatch(frame.data(), frame.size()); }

    // What the code makes once, on its first use (the tables of the store,
    // the converters' and the time formats' statics), is made here: else
    // whichever input came first would pay for it, and its features would
    // depend on the order of the inputs.
    void warm_up()
    {
        panelframes::Random random(1);
        for (const uint16_t shown : panelframes::map_pages()) {
            start(shown);
            for (int tick = 0; tick < 10; ++tick) dispatch(panelframes::tick_frame(random));
            for (int frame = 0; frame < 40; ++frame) dispatch(panelframes::dispatcher_frame(random));
            finish_input();
        }
    }

    // The requests the screens posted are dropped, and the store's
    // connections with the statements they keep: what they kept depends on
    // the input. Here and not before the next input, which would else run
    // the teardown of what this one left.
    static void finish_input()
    {
        while (!msg_queue.is_tick_queue_empty()) msg_queue.receive_message(nullptr, 0, nullptr);
        SqliteDbHolder::Instance().Init();
    }

    void keep_start()
    {
        values.keep(dwin);
        values.keep(dwin_page_id);
        values.keep(dwin_parse_page);
        values.keep(dwin_parse_page_ok);
        values.keep(dwin_link);
        values.keep(dgus_hardware_init_flag);
        values.keep(flash_time_signal_cnt);
        values.keep(flash_time_about_info_cnt);
        values.keep(display_port);
        values.keep(display_baud);
        values.keep(display_time);
        values.keep(display_light);
        values.keep(display_light_val);
        values.keep(tmp_ip);
        values.keep(tmp_mask);
        values.keep(tmp_gw);
        values.keep(tmp_ip1);
        values.keep(tmp_mask1);
        for (std::string* value : {&b_iface_ip, &b_iface_port, &b_iface_link, &b_iface_user, &b_iface_pwd,
                                   &b_iface_suip, &b_iface_su_code}) {
            values.keep(*value);
        }
        values.keep(alert_now_page);
        values.keep(alert_all_page);
        values.keep(alert_num_cnt);
        values.keep(device_now_page);
        values.keep(device_all_page);
        values.keep(signal_now_page);
        values.keep(signal_all_page);
        values.keep(device_chose_device_id);
        widgets.keep_all();
    }

    void start(uint16_t shown_page)
    {
        values.restore();
        widgets.restore();
        database->restore();
        fakeserial::reset(shown_page);
    }
};

Unit& unit()
{
    static Unit built;
    return built;
}

// Calls `frame(bytes, len)` for each frame of an input, after its page byte.
template <class Frame>
void each_frame(const uint8_t* data, size_t size, Frame frame)
{
    for (size_t at = 1; at < size;) {
        const size_t want = data[at++];
        const size_t len = std::min(want, size - at);
        frame(data + at, len);
        at += len;
    }
}

// An input as its page byte and its frames, for the mutator.
struct Input {
    uint8_t page = PAGE_20_MENU_INFO;
    std::vector<panelframes::Frame> frames;

    static Input read(const uint8_t* data, size_t size)
    {
        Input input;
        if (size == 0) return input;
        input.page = data[0];
        each_frame(data, size, [&](const uint8_t* bytes, size_t len) { input.frames.emplace_back(bytes, bytes + len); });
        return input;
    }

    size_t write(uint8_t* data, size_t max_size) const
    {
        if (max_size == 0) return 0;
        size_t size = 0;
        data[size++] = page;
        for (const panelframes::Frame& frame : frames) {
            if (size + 1 + frame.size() > max_size) break;
            data[size++] = static_cast<uint8_t>(frame.size());
            std::copy(frame.begin(), frame.end(), data + size);
            size += frame.size();
        }
        return size;
    }
};

}  // namespace

// The unit is built before the first input, outside of what the leak check
// of each input counts.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    unit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Unit& u = unit();
    if (size == 0) return 0;
    u.start(data[0]);
    each_frame(data, size, [](const uint8_t* bytes, size_t len) { Unit::dispatch(bytes, len); });
    Unit::finish_input();
    return 0;
}

// Keeps inputs a page byte and a run of frames: adds frames made from the
// screen map, drops, repeats, swaps or byte-mutates one, or sets the page.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed)
{
    panelframes::Random random(seed);
    Input input = Input::read(data, size);
    auto& frames = input.frames;
    const auto any_frame = [&] { return std::uniform_int_distribution<size_t>(0, frames.size() - 1)(random); };
    switch (random() % 8) {
    case 0:
    case 1:
        frames.insert(frames.begin() + static_cast<long>(frames.empty() ? 0 : any_frame() + random() % 2),
                      panelframes::dispatcher_frame(random));
        break;
    case 2:
        if (!frames.empty()) frames.erase(frames.begin() + static_cast<long>(any_frame()));
        break;
    case 3:  // ticks count up to the periodic redraws
        if (!frames.empty()) {
            const panelframes::Frame again = frames[any_frame()];
            frames.insert(frames.begin() + static_cast<long>(any_frame()), 1 + random() % 10, again);
        }
        break;
    case 4:
        if (frames.size() > 1) std::swap(frames[any_frame()], frames[any_frame()]);
        break;
    case 5: {
        const auto& pages = panelframes::map_pages();
        input.page = random() % 8 != 0 ? static_cast<uint8_t>(pages[random() % pages.size()])
                                       : static_cast<uint8_t>(random());
        break;
    }
    case 6:
        if (!frames.empty()) panelframes::mutate_bytes(frames[any_frame()], 255);
        break;
    default:
        return LLVMFuzzerMutate(data, size, max_size);
    }
    return input.write(data, max_size);
}
