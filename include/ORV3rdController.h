#pragma once
// The boundary between the unit's host framework and a controller plugin.
// The host loads the plugin with dlopen, looks up `create` and meets the
// plugin only through the three types below. Both sides are built from this
// header, so the order of the virtual operations is the contract: do not
// insert, remove or reorder them.
#include <boost/asio/io_context.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One configured device as the host hands it over (a row of the device table).
struct device {
    uint32_t id = 0;       // row id of the device table; the id IoControl expects
    uint32_t data_id = 0;  // the unit's data id of the device
    int32_t dev_type = 0;
    int32_t port = 0;
    std::string device_name;
    std::string model;
    std::string device_id;
    std::string extra_para;
    std::string threshold_setting;
};

// I/O control codes a controller may send through IoControl.
enum : int {
    // Current signal values of one device: `out` receives the address of a
    // host-owned Json::Value (sizeof(void*) bytes), valid until the next 803
    // request for the same device. `in` is unused; `out_len` must be at least
    // sizeof(void*).
    ORV_IOCTL_DEVICE_SIGNALS = 803,
    // A setting the host keeps for its plugin, by name: `in` holds the name
    // (in_len bytes, no terminator), `out` receives the value as text (at
    // most out_len bytes, no terminator) and *bytes_returned its length. `id`
    // is unused. Non-zero when the host has no such setting or the value
    // does not fit; the plugin then keeps its own value.
    ORV_IOCTL_PLUGIN_SETTING = 900,
};

// The host's device I/O object. Operations may be called from any controller
// thread; the host serialises them itself.
class ORVDeviceIoControl {
public:
    // Number of devices in the host's device list.
    virtual int GetDeviceCount() = 0;
    // Runs I/O control `code` for device `id` (see the codes above).
    // Returns 0 on success and fills *bytes_returned; any other value is a
    // failure, after which `out` and *bytes_returned are unspecified.
    virtual int IoControl(uint32_t id, int code, void* in, int in_len, void* out, int out_len,
                          int* bytes_returned) = 0;
    // 1 while LockDeviceData(id, 1) is in force for `id`, else 0.
    virtual int IsDeviceLocked(uint32_t id) = 0;
    // Brackets a read of device `id`'s data: on = 1 before IoControl, on = 0
    // once the caller is done with what it returned. Returns 0, or non-zero
    // for an unknown id; callers may ignore the result.
    virtual int LockDeviceData(uint32_t id, int on) = 0;

protected:
    // Held through std::shared_ptr, which deletes the concrete type.
    ~ORVDeviceIoControl() = default;
};

// Base class of the controller a plugin's `create` returns. The host calls
// start() once after create(); the controller then lives until the process
// ends and is never deleted.
class ORV3rdController {
public:
    ORV3rdController(std::shared_ptr<ORVDeviceIoControl> driverManager, boost::asio::io_context& ioService,
                     std::vector<boost::shared_ptr<device>> devList)
        : gDriverManager(std::move(driverManager)), gIoService(ioService)
    {
    }

    // Data pushed by the host for device `data_id`; true when taken.
    virtual bool SendDeviceData(uint32_t data_id, int dev_type, int c_type, uint8_t* data, int len) = 0;
    // A control request of the host for device `data_id`; 0 when handled.
    virtual int DeviceIoControl(int64_t data_id, int32_t action, std::string parameter) = 0;
    // Starts the controller; called once, on the thread that later runs gIoService.
    virtual void start() = 0;

    std::shared_ptr<ORVDeviceIoControl> gDriverManager;
    // The host's event loop; it runs for the whole life of the process.
    boost::asio::io_context& gIoService;

protected:
    // Not virtual, by the host's contract; protected so that nobody deletes a
    // controller through this base.
    ~ORV3rdController() = default;
};

// The plugin's entry point, exported under this plain name. It builds the
// controller and keeps ownership of it for the life of the process.
// `ioService` is the host's event loop: the plugin's I/O objects run on it,
// so a host exports Asio's per-thread state for its plugins to bind to
// (host/asio_thread_state.dynamic).
extern "C" ORV3rdController* create(std::shared_ptr<ORVDeviceIoControl> driverManager,
                                    boost::asio::io_context& ioService,
                                    std::vector<boost::shared_ptr<device>> devList);
using ORVCreateFunction = decltype(&create);

// A second, optional entry under this plain name. A host that stops in order
// (on SIGTERM or SIGINT) looks it up with dlsym and, when the plugin has it,
// calls it once after its event loop has stopped and before the process
// ends, so the plugin can keep what would otherwise be lost. The controller
// is not deleted and its threads may still run.
extern "C" void stop();
using ORVStopFunction = decltype(&stop);
