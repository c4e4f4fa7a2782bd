// One panel text converted to GBK, as every redraw does: through
// util_utf8_to_gbk_size beside a converter opened and closed around each
// conversion, the cost the thread's reused converter saves.
#include "utilities/utils_sys/utils_sys.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstring>

namespace {

const char kText[] = "1号开关电源 温度告警";  // a typical alarm line

void BM_Utf8ToGbkSize(benchmark::State& state)
{
    char out[64];
    for (auto _ : state) {
        if (util_utf8_to_gbk_size(kText, out, sizeof out, 63) < 0) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Utf8ToGbkSize);

void BM_OpenConvertClose(benchmark::State& state)
{
    char out[64];
    for (auto _ : state) {
        iconv_t cd = iconv_open("GBK", "UTF-8");
        char* in = const_cast<char*>(kText);
        size_t in_left = std::strlen(kText);
        char* next = out;
        size_t out_left = sizeof out - 1;
        if (iconv(cd, &in, &in_left, &next, &out_left) == static_cast<size_t>(-1))
            state.SkipWithError("conversion failed");
        iconv_close(cd);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_OpenConvertClose);

}  // namespace

BENCHMARK_MAIN();
