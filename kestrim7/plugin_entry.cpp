// The plugin's entries; the host finds them by name with dlsym.
#include "kestrim7/Kestrim7.h"
#include "kestrim7/host_settings.h"

#include "kestrim7/log/cc_log.h"

#include <exception>

extern "C" ORV3rdController* create(std::shared_ptr<ORVDeviceIoControl> driverManager,
                                    boost::asio::io_context& ioService,
                                    std::vector<boost::shared_ptr<device>> devList)
{
    // Nothing may unwind into the host, which has no handler for our errors.
    try {
        Kestrim7Settings settings;
        if (driverManager) kestrim7_settings_from_host(*driverManager, &settings);
        gKestrim7 = new Kestrim7(std::move(driverManager), ioService, std::move(devList), std::move(settings));
    } catch (const std::exception& e) {
        cc::Logger("2025").log(cc::ERROR, "create failed: %s", e.what());
        return nullptr;
    }
    return gKestrim7;
}

extern "C" void stop()
{
    try {
        if (gKestrim7 != nullptr) gKestrim7->stop();
    } catch (const std::exception& e) {
        cc::Logger("2025").log(cc::ERROR, "stop failed: %s", e.what());
    }
}
