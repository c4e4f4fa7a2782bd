// The plugin's entry point; the host finds it by name with dlsym.
#include "kestrim7/Kestrim7.h"

#include "kestrim7/log/cc_log.h"

#include <exception>

extern "C" ORV3rdController* create(std::shared_ptr<ORVDeviceIoControl> driverManager,
                                    boost::asio::io_context& ioService,
                                    std::vector<boost::shared_ptr<device>> devList)
{
    // Nothing may unwind into the host, which has no handler for our errors.
    try {
        gKestrim7 = new Kestrim7(std::move(driverManager), ioService, std::move(devList));
    } catch (const std::exception& e) {
        cc::Logger("2025").log(cc::ERROR, "create failed: %s", e.what());
        return nullptr;
    }
    return gKestrim7;
}
