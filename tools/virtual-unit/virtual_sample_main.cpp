// kestrim7-virtual-sample: makes the virtual unit's sample site and keeps its
// values moving.
//
//   kestrim7-virtual-sample make FOLDER PANEL_LINE
//       the database files, configuration keys and device-data file
//   kestrim7-virtual-sample feed FOLDER [--redis-port P] [--every-ms N]
//       every N ms (default 2000) writes the cache entries and time stamps to
//       the Redis server on 127.0.0.1:P (default 6379) and rewrites the
//       device-data file, until SIGINT or SIGTERM
#include "tools/tool-cli/tool_cli.h"
#include "tools/virtual-unit/virtual_sample.h"

#include <hiredis/hiredis.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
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

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Makes the virtual unit's sample site and keeps its values moving.", "kestrim7-virtual-sample"};
    toolcli::tool_cli_init(app);
    app.require_subcommand(1);
    std::string folder;
    std::string panel_line;
    CLI::App* make = app.add_subcommand("make", "the database files, configuration keys and device-data file");
    make->add_option("FOLDER", folder, "the sample unit's folder")->check(toolcli::tool_cli_not_empty())->required();
    make->add_option("PANEL_LINE", panel_line, "the serial port the unit's controller opens")
        ->check(toolcli::tool_cli_not_empty())
        ->required();
    int port = 6379;
    int every_ms = 2000;
    CLI::App* feed_command = app.add_subcommand(
        "feed", "every N ms writes the cache entries and time stamps to the Redis server on 127.0.0.1 and "
                "rewrites the device-data file, until SIGINT or SIGTERM");
    feed_command->add_option("FOLDER", folder, "the sample unit's folder")
        ->check(toolcli::tool_cli_not_empty())
        ->required();
    feed_command->add_option("--redis-port", port, "the Redis server's port (default 6379)")
        ->check(CLI::Range(1, 65535))
        ->type_name("P");
    feed_command->add_option("--every-ms", every_ms, "milliseconds between two rounds, 100 or more (default 2000)")
        ->check(CLI::Range(100, std::numeric_limits<int>::max()))
        ->type_name("N");
    int status = 0;
    if (!toolcli::tool_cli_parse(app, argc, argv, &status)) return status;

    if (make->parsed()) {
        std::string error;
        if (!vunit::make_sample_site(folder, panel_line, &error)) {
            std::fprintf(stderr, "kestrim7-virtual-sample: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    return feed(folder, port, every_ms);
}
