// The controller's reading of the host's 803 reply: the input is the JSON
// text of the value the host hands over (any JSON, not only an object), read
// as the host stand-in reads its device-data file; its address then reaches
// device_get_data_803 through the I/O control, as on the unit.
#include "fuzz/fuzz_support.h"
#include "kestrim7/Kestrim7.h"
#include "kestrim7/signal_table.h"

#include <json/reader.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

// The controller is built before the first input: built inside it, its
// construction would count among that input's features alone, so the
// features would depend on which input came first.
struct Unit {
    boost::asio::io_context io;
    std::shared_ptr<fuzzsupport::FuzzHost> host = std::make_shared<fuzzsupport::FuzzHost>();
    Kestrim7 controller{host, io, {}};
};

Unit& unit()
{
    static Unit built;
    return built;
}

}  // namespace

static int run_one(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    unit();
    fuzzsupport::warm_up(run_one, {"{}", "null", "[1]", "{\"1\":{\"a\":\"1\",\"b\":2}}",
                                   "{\"1\":{\"update_time\":\"2027-01-01 00:00:00\",\"a\":\"x\"}}"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return run_one(data, size); }

static int run_one(const uint8_t* data, size_t size)
{
    const auto& host = unit().host;
    Kestrim7& controller = unit().controller;

    Json::Value reply;
    try {
        std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
        std::string errors;
        if (!Json::parseFromStream(Json::CharReaderBuilder(), text, &reply, &errors)) return 0;
    } catch (const std::exception&) {
        return 0;  // a text the host cannot read never becomes a reply
    }
    host->answer = &reply;

    std::vector<std::string> table(kSignalTableEntries);
    size_t kv_len = 99;
    char update_time[kUpdateTimeSize + 1];
    std::memset(update_time, 'x', sizeof update_time);
    update_time[kUpdateTimeSize] = '\0';
    const int result = controller.device_get_data_803(1, table.data(), &kv_len, update_time);
    host->answer = nullptr;

    check(result == 0 || result == 1);
    if (result != 0) {
        check(kv_len == 99);
        return 0;
    }
    check(kv_len <= kSignalTableEntries && kv_len % 2 == 0);
    for (size_t i = 0; i < kv_len; i += 2) {
        check(table[i].size() <= kSignalNameLimit && table[i + 1].size() <= kHostValueLimit);
    }
    // The update time is left alone or is one terminated text inside its room.
    check(update_time[kUpdateTimeSize] == '\0');
    check(std::memchr(update_time, '\0', kUpdateTimeSize) != nullptr || update_time[0] == 'x');
    return 0;
}
