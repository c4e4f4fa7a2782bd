#pragma once
// CacheHelper: the one object through which the controller reads and writes
// the unit's key/value cache, where the data-collecting components publish
// the live device data ("device_signal_data_<id>") and, beside every key
// they write, the time of that write ("<key>:time").
//
// It speaks to one back end, chosen once at construction: a Redis server
// through RedisSyncClient, or a memcached server through MemcachedClient.
// Nothing either back end raises leaves this class: every operation returns
// false (or, with no back end, the neutral result documented below).
//
// Threads: every operation takes cacheMutex for its whole round trip, so any
// thread may call; in this controller only the display thread does. An
// operation blocks for the network round trip, bounded by the settings'
// time-out (a reconnection adds one connect).
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <loki/Singleton.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class MemcachedClient;
class RedisSyncClient;

// Process-wide cache settings: "redis" or "memcached" (any other text leaves
// CacheHelper without a back end) and the IPv4 or IPv6 address text of the
// server, used by both back ends. Defined in CacheHelper.cpp with this
// controller's values, "redis" and "127.0.0.1"; set when the shared object is
// loaded and not changed afterwards. Read only when a CacheHelper is built.
extern std::string cache_driver;
extern std::string cache_server_ip;

// Everything CacheHelper takes from outside. A default-built record holds the
// production values: the two globals above, the servers' standard ports and
// the system clock. Tests choose their own servers, time-out and clock.
struct CacheSettings {
    std::string driver = cache_driver;
    std::string server_ip = cache_server_ip;
    uint16_t redis_port = 6379;
    uint16_t memcached_port = 11211;
    // Bound on one connect and on one command's whole round trip. A cache that
    // accepts the connection and never answers would otherwise freeze the
    // display thread for good; a few seconds is far above a loopback reply.
    std::chrono::milliseconds timeout{3000};
    // Seconds since 1970-01-01 00:00:00 UTC, written under "<key>:time".
    std::function<std::time_t()> clock = [] {
        return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    };
};

class CacheHelper {
public:
    // Production form, used by CacheHelperHolder: CacheSettings{}.
    CacheHelper();
    // Parses the address and creates the back end the settings name. For
    // Redis it connects at once; when that fails it prints
    // " CacheHelper 连接Redis出错" and keeps the unconnected client, so the
    // first request fails and reconnects. An address text that does not parse
    // makes every Redis connect fail. Never throws.
    explicit CacheHelper(CacheSettings settings);
    // Releases the Redis client, then the event loop object, then the
    // memcached client.
    ~CacheHelper();
    CacheHelper(const CacheHelper&) = delete;
    CacheHelper& operator=(const CacheHelper&) = delete;

    // Reads `key` (case-sensitive, binary-safe).
    // Returns true with `value` set to the stored bytes when the key exists
    // (an empty value is found and empty). Returns false with `value`
    // unchanged when the key is missing, when there is no back end, or when
    // the Redis connection failed: then it reconnects at once for the next
    // call, printing " GetCacheValue 连接Redis出错" if that fails too; the
    // failed read is not repeated. A Redis error reply counts as found, with
    // the error text as value.
    bool GetCacheValue(const std::string& key, std::string& value);

    // Reads `key` with GetCacheValue and puts its first four bytes, taken as a
    // 32-bit signed integer in the host's byte order (not decimal text), into
    // `iValue`. Returns what GetCacheValue returns, and false for a value
    // shorter than four bytes; `iValue` is unchanged whenever it is false.
    bool GetCacheInt(const std::string& key, int& iValue);

    // Stores the `dataLen` bytes at `data` under `key` and the current time
    // (decimal seconds since the epoch) under `key` + ":time". `data` may be
    // NULL only when `dataLen` is 0 (otherwise false, nothing sent). No expiry is applied: `expiredSeconds`
    // is accepted for callers' sake and ignored, values live until replaced.
    // Returns true when both writes were accepted, and true with no back end
    // (nothing is written). Returns false when a write failed: a broken Redis
    // connection reconnects (" SetCacheValue 连接Redis出错" if that fails);
    // an error reply to the time key prints " SetCacheValue fail:" and the
    // key, then reconnects likewise; memcached prints its own message.
    bool SaveCache(const std::string& key, const char* data, size_t dataLen, unsigned expiredSeconds);
    // The same with the bytes of `value`; passes 60 as expiry.
    bool SaveCache(const std::string& key, const std::string& value, unsigned expiredSeconds);

private:
    // One pointer per back end rather than one interface over both: the
    // reconnection rule replaces the Redis client itself, which memcached has
    // no counterpart for, and the members are the ones the unit's design fixes.
    bool connectRedis();
    void reconnectRedis(const char* failureMessage);
    bool saveRedis(const std::string& key, const std::string& value);

    const CacheSettings settings_;
    bool addressValid_ = false;  // cache_server_ip parsed; otherwise no Redis connect is tried

    std::mutex cacheMutex;  // serialises every read and write, reconnections included
    std::shared_ptr<MemcachedClient> memcachedClient_;  // memcached back end only
    boost::asio::ip::address address;                   // settings_.server_ip, parsed once
    const uint16_t port;                                // Redis port
    // The Redis client's socket lives on it; it is never run, all Redis I/O blocks.
    boost::asio::io_context ioService;
    // Redis back end only; replaced by a new client at every reconnection.
    std::shared_ptr<RedisSyncClient> redisClient_;
};

// The process's one CacheHelper, built by its first Instance() (the display
// thread's first cache read, which also makes the Redis connection). That
// first call is not locked: only the display thread uses the cache.
using CacheHelperHolder = Loki::SingletonHolder<CacheHelper, Loki::CreateUsingNew, Loki::PhoenixSingleton,
                                                Loki::SingleThreaded>;
