// kestrim7-virtual-sample: makes the virtual unit's sample site and keeps its
// values moving.
//
//   kestrim7-virtual-sample make FOLDER PANEL_LINE
//       the database files, configuration keys and device-data file
//   kestrim7-virtual-sample feed FOLDER [--redis-port P] [--every-ms N]
//       every N ms (default 2000) writes the cache entries and time stamps to
//       the Redis server on 127.0.0.1:P (default 6379) and rewrites the
//       device-data file, until SIGINT or SIGTERM
#include "tools/virtual-unit/virtual_sample.h"

#include <hiredis/hiredis.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int)
{
    stop_requested = 1;
}

// How old a stale time stamp is: well past the screen's 30 s limit.
constexpr std::time_t kStaleAge = 3600;

bool set_key(redisContext* redis, const std::string& key, const std::string& value)
{
    auto* reply = static_cast<redisReply*>(redisCommand(redis, "SET %b %b", key.data(), key.size(), value.data(), value.size()));
    const bool ok = reply != nullptr && reply->type == REDIS_REPLY_STATUS;
    if (reply != nullptr) freeReplyObject(reply);
    return ok;
}

void delete_key(redisContext* redis, const std::string& key)
{
    auto* reply = static_cast<redisReply*>(redisCommand(redis, "DEL %b", key.data(), key.size()));
    if (reply != nullptr) freeReplyObject(reply);
}

// One round of cache writes; false when the server cannot be reached.
bool feed_cache(redisContext* redis, uint64_t tick)
{
    const std::time_t now = std::time(nullptr);
    for (const vunit::SampleDevice& d : vunit::sample_devices()) {
        const std::string id = std::to_string(d.id);
        if (d.source == vunit::Source::Cache && !set_key(redis, "device_signal_data_" + id, vunit::cache_device_data(d, tick))) {
            return false;
        }
        switch (d.stamp) {
        case vunit::Stamp::Fresh:
            if (!set_key(redis, id + ":time", std::to_string(now))) return false;
            break;
        case vunit::Stamp::Stale:
            if (!set_key(redis, id + ":time", std::to_string(now - kStaleAge))) return false;
            break;
        case vunit::Stamp::Missing: delete_key(redis, id + ":time"); break;
        }
    }
    return true;
}

// Replaced in one rename, so the host never reads a half-written file.
bool write_device_data(const std::string& folder, uint64_t tick)
{
    const std::string path = folder + "/device-data.json";
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << vunit::host_device_data(tick);
        if (!out.flush()) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

int feed(const std::string& folder, int port, int every_ms)
{
    redisContext* redis = nullptr;
    for (uint64_t tick = 0; stop_requested == 0; ++tick) {
        if (redis == nullptr || redis->err != 0) {
            if (redis != nullptr) redisFree(redis);
            const timeval wait{1, 0};
            redis = redisConnectWithTimeout("127.0.0.1", port, wait);
        }
        if (redis == nullptr || redis->err != 0 || !feed_cache(redis, tick)) {
            std::fprintf(stderr, "kestrim7-virtual-sample: Redis on 127.0.0.1:%d not reachable\n", port);
            if (redis != nullptr) {
                redisFree(redis);
                redis = nullptr;
            }
        }
        if (!write_device_data(folder, tick)) {
            std::fprintf(stderr, "kestrim7-virtual-sample: cannot write %s/device-data.json\n", folder.c_str());
        }
        for (int slept = 0; slept < every_ms && stop_requested == 0; slept += 50) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (redis != nullptr) redisFree(redis);
    return 0;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: kestrim7-virtual-sample make FOLDER PANEL_LINE\n"
                 "       kestrim7-virtual-sample feed FOLDER [--redis-port P] [--every-ms N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return usage();
    const std::string command = argv[1];
    const std::string folder = argv[2];
    if (command == "make" && argc == 4) {
        std::string error;
        if (!vunit::make_sample_site(folder, argv[3], &error)) {
            std::fprintf(stderr, "kestrim7-virtual-sample: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (command != "feed") return usage();
    int port = 6379;
    int every_ms = 2000;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (flag == "--redis-port" && value > 0 && value < 65536) {
            port = value;
        } else if (flag == "--every-ms" && value >= 100) {
            every_ms = value;
        } else {
            return usage();
        }
    }
    if (argc % 2 == 0) return usage();
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    return feed(folder, port, every_ms);
}
