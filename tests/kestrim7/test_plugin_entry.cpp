// kestrim7.so as the host sees it: loaded with dlopen, reached only through
// create and the serial hooks.
#include "host/HostDeviceIoControl.h"
#include "include/ORV3rdController.h"
#include "tools/panel-emulator/panel_emulator.h"
#include "tests/kestrim7/controller_rig.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/make_shared.hpp>

#include <dlfcn.h>

#include <thread>

namespace {

class PluginEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::unit_folder();
        plugin = dlopen(KESTRIM7_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(plugin, nullptr) << dlerror();
    }
    // Never dlclose: the controller it built lives until the process ends.

    void* plugin = nullptr;
};

TEST_F(PluginEntry, ShowsTheEntryAndTheHooksOnly)
{
    for (const char* name : {"create", "iface_uart_send", "iface_uart_receive", "iface_uart_wait", "iface_read_rx_flag",
                             "iface_write_rx_flag", "iface_uart_baud", "iface_uart_out_queued"}) {
        EXPECT_NE(dlsym(plugin, name), nullptr) << name;
    }
    for (const char* name : {"gKestrim7", "display_port", "uart_frame_route"}) {
        EXPECT_EQ(dlsym(plugin, name), nullptr) << name;
    }
}

// The plugin's serial port runs on the host's io_context, so the plugin's
// reactor code runs inside the host's io_context::run() and must see the
// thread record run() made: one copy of Asio's per-thread call stack for
// host and plugin. With a copy of its own the host died on the first read
// readiness that completed nothing (a null thread record). This test binary
// is linked as the host is.
TEST_F(PluginEntry, SharesAsiosThreadRecordWithTheHost)
{
    const char* thread_record =
        "_ZN5boost4asio6detail15keyword_tss_ptrINS1_10call_stackINS1_14thread_contextENS1_"
        "16thread_info_baseEE7contextEE6value_E";
    void* hosts = dlsym(RTLD_DEFAULT, thread_record);
    void* plugins = dlsym(plugin, thread_record);
    ASSERT_NE(hosts, nullptr) << "the host does not export Asio's thread record";
    ASSERT_NE(plugins, nullptr) << "the plugin does not export Asio's thread record";
    EXPECT_EQ(plugins, hosts);
}

TEST_F(PluginEntry, CreateAndStartBringThePanelUp)
{
    // Never destroyed: the plugin's threads use the line and the loop until
    // the process ends.
    auto* line = new testsupport::Pty();
    auto* panel = new panelemu::PanelEmulator(line->master_fd());
    testsupport::set_config("kestrim7_port", line->slave_path());
    testsupport::set_config("kestrim7_baud", "115200");
    testsupport::StdoutCapture out;

    auto create_controller = reinterpret_cast<ORVCreateFunction>(dlsym(plugin, "create"));
    ASSERT_NE(create_controller, nullptr);
    auto meter = boost::make_shared<device>();
    meter->device_name = "Meter";
    meter->data_id = 5;
    auto* io = new boost::asio::io_context();
    ORV3rdController* controller =
        create_controller(std::make_shared<HostDeviceIoControl>(1, ""), *io, {meter});
    ASSERT_NE(controller, nullptr);
    controller->start();
    std::thread([io] {
        auto work = boost::asio::make_work_guard(*io);
        io->run();
    }).detach();

    EXPECT_EQ(out.count("device_name:Meter data_id:5\n"), 1);
    EXPECT_EQ(out.count("Start --- >display_port:" + line->slave_path()), 1);
    EXPECT_EQ(out.count("in SPDev open dc failed"), 0);
    // The plugin's own hooks carry the bring-up and its acknowledgements.
    EXPECT_TRUE(panel->wait_until([&] { return panel->page() == 20; }, std::chrono::seconds(30)));
    EXPECT_TRUE(panel->wait_until([&] { return panel->text(0x5010, 10).size() == 19; }, std::chrono::seconds(30)));
}

}  // namespace
