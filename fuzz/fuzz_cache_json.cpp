// The signal screen's reading of a cache entry ("device_signal_data_<id>"),
// on any entry text: the JSON reader, the dictionary names and the cut of
// the values into the signal table.
#include "fuzz/fuzz_support.h"
#include "kestrim7/signal_table.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

static int run_one(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::warm_up(run_one, {"{}", "[1]", "x", "{\"110660510010\":\"\",\"110610200010\":2,\"111200080010\":\"a\"}",
                                   "{\"unknown\":\"\u4e2d\u6587 text\",\"2\":1.5}"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return run_one(data, size); }

static int run_one(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;  // the screen's caller answers an empty entry itself
    std::vector<std::string> table(kSignalTableEntries);
    size_t kv_len = 99;
    const int result = signal_table_read_cache(std::string(reinterpret_cast<const char*>(data), size), table.data(),
                                               &kv_len);
    if (result != 0 && result != -2 && result != -4) std::abort();
    if (kv_len > kSignalTableEntries || kv_len % 2 != 0 || (result != 0 && kv_len != 0)) std::abort();
    // Names outside the dictionary are shown as stored; values are always cut.
    for (size_t i = 1; i < kv_len; i += 2) {
        if (table[i].size() > kCacheValueLimit) std::abort();
    }
    return 0;
}
