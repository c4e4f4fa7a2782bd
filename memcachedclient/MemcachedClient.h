#pragma once
// MemcachedClient: CacheHelper's memcached back end, a small wrapper over one
// libmemcached handle talking to one server. libmemcached connects lazily and
// reconnects by itself after a failure (after its retry pause), so a server
// that comes back is served again without help from here.
//
// Nothing libmemcached reports leaves as an exception: results are bool.
// Threads: one thread at a time (CacheHelper holds cacheMutex around every call).
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

struct memcached_st;

class MemcachedClient {
public:
    // A handle with one server, `server_ip` (IPv4 or IPv6 text) at `port`.
    // `timeout` bounds libmemcached's connect and each wait for the server.
    // `clock` gives the seconds since the epoch written under "<key>:time".
    // When the server list is not accepted it prints
    // "memcached_server_push failed! rc: " and the code; the object is usable
    // and its requests then fail.
    explicit MemcachedClient(const std::string& server_ip, uint16_t port = 11211,
                             std::chrono::milliseconds timeout = std::chrono::seconds(3),
                             std::function<std::time_t()> clock = systemSeconds);
    ~MemcachedClient();
    MemcachedClient(const MemcachedClient&) = delete;
    MemcachedClient& operator=(const MemcachedClient&) = delete;

    // Stores `data_len` bytes at `data` under `key`, then the current time as
    // decimal text under `key` + ":time", both without expiry. Keys must be
    // printable without blanks (memcached's text protocol); others fail.
    // Returns true when both were stored. Failure prints
    // "memcached set is failed:" or "memcached timekey set is failed:" and
    // libmemcached's error text, and returns false.
    bool SaveCache(const std::string& key, const char* data, int data_len);

    // Returns true with `value` set to the stored bytes; false with `value`
    // unchanged when the key is missing or the request failed (silently).
    bool GetCacheValue(const std::string& key, std::string& value);

    static std::time_t systemSeconds();

private:
    memcached_st* memc;  // owned: created in the constructor, freed in the destructor
    std::function<std::time_t()> clock_;
};
