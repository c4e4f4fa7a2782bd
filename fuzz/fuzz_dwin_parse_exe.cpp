// The display library's dispatcher with the whole screen map registered, as
// the display thread runs it: every widget event and screen callback on
// arbitrary frames from the panel's side.
//
// Input: one byte, the page the panel shows at the start (255 has no page
// object); then frames, each one length byte and that many bytes (a frame cut
// by the end of the input keeps what there is). Each frame is dispatched from
// a heap block of exactly its size, so a read past its end is caught.
//
// Around the controller: the panel is fake_serial.cpp, the library's clock
// is fake (no real waiting), the unit folder is a sample site (twenty devices, thirty
// alarms) in a scratch folder, the host answers 803 with sample signals, the
// cache has no back end, and the system's files and commands point into the
// scratch folder (a fake df first on PATH, the clock setters do nothing).
// The process thread does not run: the requests the screens post are
// dropped after each input. The target changes into the unit folder (the
// store opens its files in the working directory): give libFuzzer absolute
// paths.
#include "CacheHelper.h"
#include "fuzz/fake_serial.h"
#include "fuzz/fuzz_support.h"
#include "kestrim7/Kestrim7.h"
#include "kestrim7/dgus_module.h"
#include "kestrim7/dgus_page.h"
#include "kestrim7/screen_common.h"
#include "kestrim7/sqlite/orvdevice_db.h"
#include "tools/virtual-unit/virtual_sample.h"
#include "utilities/utils_dwin/dwin.h"
#include "utilities/utils_msg/utils_msg.h"

#include <json/reader.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

namespace {

void fail(const std::string& why)
{
    std::fprintf(stderr, "fuzz_dwin_parse_exe: %s\n", why.c_str());
    std::abort();
}

void write_text(const std::string& path, const std::string& text)
{
    if (!fuzzsupport::write_file(path, reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
        fail("cannot write " + path);
    }
}

// The storage facts of the system information page come from "df".
void install_fake_df(const std::string& folder)
{
    const std::string bin = folder + "/bin";
    mkdir(bin.c_str(), 0755);
    write_text(bin + "/df",
               "#!/bin/sh\n"
               "echo 'Filesystem 1024-blocks Used Available Capacity Mounted on'\n"
               "echo 'fake 1000 420 580 42% /'\n");
    chmod((bin + "/df").c_str(), 0755);
    const char* path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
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

struct Unit {
    EthManage* eth = nullptr;
    Kestrim7Settings settings;
    boost::asio::io_context io;
    std::shared_ptr<fuzzsupport::FuzzHost> host = std::make_shared<fuzzsupport::FuzzHost>();
    Json::Value signals = sample_signals();
    // Lives until the process ends, as on the unit.
    Kestrim7* controller = nullptr;

    Unit()
    {
        const std::string& folder = fuzzsupport::scratch_folder();
        std::string error;
        if (!vunit::make_sample_site(folder, folder + "/panel", &error)) fail("sample site: " + error);
        if (chdir(folder.c_str()) != 0) fail("cannot enter " + folder);
        install_fake_df(folder);
        write_text(folder + "/interfaces", "auto eth0\niface eth0 inet static\n    address 192.168.3.198\n");
        cache_driver = "none";
        SqliteDbHolder::Instance().Init();

        EthSettings eth_settings;
        for (std::string* path : {&eth_settings.network_script, &eth_settings.template_static_file,
                                  &eth_settings.template_dhcp_file, &eth_settings.static_template,
                                  &eth_settings.dhcp_template, &eth_settings.target_config}) {
            *path = folder + "/unused-" + path->substr(path->find_last_of('/') + 1);
        }
        eth_settings.target_dir = folder + "/network/";
        eth_settings.interfaces_file = folder + "/interfaces";
        eth = new EthManage(eth_settings);
        settings.eth = eth;
        settings.usb_mount_point = folder + "/usbdisk";
        settings.line_recorder.directory = folder + "/line";
        settings.sys.rtc_device = folder + "/rtc0";
        settings.sys.restart_software_command = "true";
        settings.sys.reboot_command = "true";
        settings.sys.set_system_clock = [](const timeval&) { return 0; };

        host->answer = &signals;
        controller = new Kestrim7(host, io, std::vector<boost::shared_ptr<device>>{}, settings);
        gKestrim7 = controller;

        dwin_clock.sleep_ms = fakeserial::clock_sleep_ms;
        dwin_clock.now_ms = fakeserial::clock_now_ms;
        dwin_init();
        for (int id = 0; id < kPageObjects; ++id) page[id] = dwin_page_create(static_cast<uint16_t>(id));
        fakeserial::page = PAGE_20_MENU_INFO;
        dgus_module_init(settings);
        dwin_run(PAGE_20_MENU_INFO);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Unit unit;
    if (size == 0) return 0;
    fakeserial::page = data[0];
    for (size_t at = 1; at < size;) {
        const size_t want = data[at++];
        const size_t len = std::min(want, size - at);
        // Exactly the frame's bytes: the text input's event writes into it.
        std::unique_ptr<uint8_t[]> frame(new uint8_t[len]);
        std::memcpy(frame.get(), data + at, len);
        dwin_parse_exe(frame.get(), static_cast<uint8_t>(len));
        at += len;
    }
    while (!msg_queue.is_tick_queue_empty()) msg_queue.receive_message(nullptr, 0, nullptr);
    return 0;
}
