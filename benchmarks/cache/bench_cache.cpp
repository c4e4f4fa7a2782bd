// Cost of one CacheHelper::GetCacheValue round trip against a local
// redis-server, beside a bare hiredis GET and redis-benchmark's GET with one
// client and no pipelining on the same server, so the helper's overhead
// reads as a ratio. The server is started here, on a free loopback port.
#include "CacheHelper.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <hiredis/hiredis.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

int g_port = 0;
const std::string kKey = "device_signal_data_1";
// The size of a typical device's signal object: a dozen 12-digit ids with short values.
const std::string kValue = [] {
    std::string json = "{";
    for (int i = 0; i < 12; ++i) json += "\"0010010010" + std::to_string(10 + i) + "\":\"53.2\",";
    json.back() = '}';
    return json;
}();

void BM_GetCacheValue(benchmark::State& state)
{
    CacheSettings settings;
    settings.redis_port = static_cast<uint16_t>(g_port);
    CacheHelper cache(settings);
    std::string value;
    for (auto _ : state) {
        if (!cache.GetCacheValue(kKey, value)) state.SkipWithError("GetCacheValue failed");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_GetCacheValue);

void BM_HiredisGet(benchmark::State& state)
{
    redisContext* c = redisConnect("127.0.0.1", g_port);
    for (auto _ : state) {
        auto* reply = static_cast<redisReply*>(redisCommand(c, "GET %b", kKey.data(), kKey.size()));
        benchmark::DoNotOptimize(reply);
        freeReplyObject(reply);
    }
    redisFree(c);
}
BENCHMARK(BM_HiredisGet);

// redis-benchmark GETs its own fixed key; main() stores kValue under it too,
// so both sides move the same bytes.
const std::string kRedisBenchmarkKey = "key:__rand_int__";

void run_redis_benchmark()
{
    const std::string cmd = "redis-benchmark -h 127.0.0.1 -p " + std::to_string(g_port) +
                            " -c 1 -P 1 -n 50000 -t get -q 2>&1";
    FILE* out = popen(cmd.c_str(), "r");
    if (out == nullptr) return;
    std::string text;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, out) != nullptr) text += chunk;
    pclose(out);
    // It redraws a progress line with carriage returns; the summary comes last.
    const size_t redraw = text.find_last_of('\r');
    const std::string summary = redraw == std::string::npos ? text : text.substr(redraw + 1);
    std::cout << "\n" << cmd << "\n" << summary;
    double rps = 0;
    if (std::sscanf(summary.c_str(), " GET: %lf requests per second", &rps) == 1 && rps > 0) {
        std::cout << "redis-benchmark GET: " << static_cast<long>(1e9 / rps) << " ns per round trip"
                  << " (compare BM_GetCacheValue's Time)\n";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    testsupport::TempDir dir;
    g_port = testsupport::free_tcp_port();
    testsupport::Process server({"redis-server", "--port", std::to_string(g_port), "--bind", "127.0.0.1", "--save", "",
                                 "--appendonly", "no", "--dir", dir.path()},
                                dir.file("redis.log"));
    if (!testsupport::wait_for_tcp_port("127.0.0.1", g_port, std::chrono::seconds(10))) {
        std::cerr << "redis-server did not start\n";
        return 1;
    }
    redisContext* c = redisConnect("127.0.0.1", g_port);
    for (const std::string* key : {&kKey, &kRedisBenchmarkKey}) {
        freeReplyObject(redisCommand(c, "SET %b %b", key->data(), key->size(), kValue.data(), kValue.size()));
    }
    redisFree(c);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    run_redis_benchmark();
    return 0;
}
