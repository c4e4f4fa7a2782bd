// kestrim7.so as the host sees it: loaded with dlopen, reached only through
// create and the serial hooks.
#include "host/HostDeviceIoControl.h"
#include "include/ORV3rdController.h"
#include "tests/kestrim7/controller_rig.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <dlfcn.h>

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
    for (const char* name : {"create", "iface_uart_send", "iface_uart_receive", "iface_read_rx_flag",
                             "iface_write_rx_flag"}) {
        EXPECT_NE(dlsym(plugin, name), nullptr) << name;
    }
    for (const char* name : {"gKestrim7", "display_port", "uart_rx_route"}) {
        EXPECT_EQ(dlsym(plugin, name), nullptr) << name;
    }
}

TEST_F(PluginEntry, CreateAndStartDriveThePanelLine)
{
    testsupport::Pty panel;
    testsupport::set_config("kestrim7_port", panel.slave_path());
    testsupport::set_config("kestrim7_baud", "115200");
    testsupport::StdoutCapture out;

    auto create_controller = reinterpret_cast<ORVCreateFunction>(dlsym(plugin, "create"));
    ASSERT_NE(create_controller, nullptr);
    auto meter = boost::make_shared<device>();
    meter->device_name = "Meter";
    meter->data_id = 5;
    boost::asio::io_context io;
    ORV3rdController* controller =
        create_controller(std::make_shared<HostDeviceIoControl>(1, ""), io, {meter});
    ASSERT_NE(controller, nullptr);
    controller->start();
    EXPECT_EQ(out.count("device_name:Meter data_id:5\n"), 1);
    EXPECT_EQ(out.count("Start --- >display_port:" + panel.slave_path()), 1);
    EXPECT_EQ(out.count("in SPDev open dc failed"), 0);

    // The plugin's hooks serve the controller create() built.
    using Send = int (*)(uint8_t*, uint16_t);
    auto send = reinterpret_cast<Send>(dlsym(plugin, "iface_uart_send"));
    uint8_t frame[] = {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01};
    EXPECT_EQ(send(frame, sizeof frame), 7);
    EXPECT_EQ(panel.read(std::chrono::seconds(2), 7), std::vector<uint8_t>(frame, frame + 7));

    using ReadFlag = int (*)();
    auto read_flag = reinterpret_cast<ReadFlag>(dlsym(plugin, "iface_read_rx_flag"));
    panel.write({0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B});
    io.run_for(std::chrono::milliseconds(200));
    EXPECT_EQ(read_flag(), 1);
}

}  // namespace
