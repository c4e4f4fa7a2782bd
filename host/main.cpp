// kestrim7-host: a small stand-in for the unit's host framework, so the
// plugin can run on a development machine.
//
//   kestrim7-host --plugin PATH/kestrim7.so [--workdir DIR] [--device-data FILE]
//                 [--setting NAME=VALUE]...
//
// Changes to DIR, reads the device list from DIR/ORVDevice.db, loads the
// plugin, calls create and start, and runs the event loop until SIGINT or
// SIGTERM; then calls the plugin's stop entry when it has one. FILE answers
// I/O control 803, the settings the plugin's setting requests (900; see
// HostDeviceIoControl.h).
#include "host/HostDeviceIoControl.h"
#include "host/device_table.h"
#include "kestrim7/log/cc_log.h"

#include <boost/asio/signal_set.hpp>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

struct HostOptions {
    std::string plugin;
    std::string workdir = ".";
    std::string device_data;
    std::map<std::string, std::string> settings;
};

int usage()
{
    std::fprintf(stderr, "usage: kestrim7-host --plugin PATH/kestrim7.so [--workdir DIR] [--device-data FILE]"
                         " [--setting NAME=VALUE]...\n");
    return 2;
}

bool parse_options(int argc, char** argv, HostOptions* options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (flag == "--plugin") {
            options->plugin = value;
        } else if (flag == "--workdir") {
            options->workdir = value;
        } else if (flag == "--device-data") {
            options->device_data = value;
        } else if (flag == "--setting") {
            const std::size_t equals = value.find('=');
            if (equals == 0 || equals == std::string::npos) return false;
            // The last one of a name counts, as a later line of a settings file would.
            options->settings[value.substr(0, equals)] = value.substr(equals + 1);
        } else {
            return false;
        }
    }
    return !options->plugin.empty();
}

// Paths given on the command line mean what they meant where the host was
// started, also after it has changed to the unit's folder.
std::string absolute_path(const std::string& path)
{
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return path;
    return std::string(cwd) + "/" + path;
}

}  // namespace

int main(int argc, char** argv)
{
    // One log line at a time also when the console is a pipe or a file, as
    // for the unit's service log; the plugin prints through the same stream.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    HostOptions options;
    if (!parse_options(argc, argv, &options)) return usage();
    options.plugin = absolute_path(options.plugin);
    options.device_data = absolute_path(options.device_data);

    const cc::Logger log("host");
    if (chdir(options.workdir.c_str()) != 0) {
        log.log(cc::ERROR, "cannot change to %s: %s", options.workdir.c_str(), std::strerror(errno));
        return 1;
    }

    std::vector<boost::shared_ptr<device>> devices;
    std::string error;
    if (!host_read_device_table("ORVDevice.db", &devices, &error)) {
        // The plugin reports the missing database in its own words; the host
        // goes on with no devices, as the unit's framework would.
        log.log(cc::ERROR, "device table of ORVDevice.db cannot be read: %s", error.c_str());
    }
    log.log(cc::INFO, "%zu devices, device data %s", devices.size(),
            options.device_data.empty() ? "(none)" : options.device_data.c_str());

    void* plugin = dlopen(options.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        log.log(cc::ERROR, "cannot load plugin: %s", dlerror());
        return 1;
    }
    auto* create_controller = reinterpret_cast<ORVCreateFunction>(dlsym(plugin, "create"));
    if (create_controller == nullptr) {
        log.log(cc::ERROR, "plugin has no create: %s", dlerror());
        return 1;
    }

    boost::asio::io_context io;
    // Registered before the plugin starts threads, so a signal that arrives
    // during start-up already ends the loop.
    boost::asio::signal_set stop_signals(io, SIGINT, SIGTERM);
    stop_signals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });

    auto manager = std::make_shared<HostDeviceIoControl>(static_cast<int>(devices.size()), options.device_data,
                                                         options.settings);
    ORV3rdController* controller = create_controller(manager, io, devices);
    if (controller == nullptr) {
        log.log(cc::ERROR, "plugin create returned no controller");
        return 1;
    }
    controller->start();
    io.run();

    log.log(cc::INFO, "stopped by signal");
    // Optional: a plugin without it has nothing to keep.
    if (auto* stop_plugin = reinterpret_cast<ORVStopFunction>(dlsym(plugin, "stop"))) stop_plugin();
    std::fflush(stdout);
    std::fflush(stderr);
    // The controller's threads are never joined and keep running until the
    // process ends: leave without running static destructors under them.
    _exit(0);
}
