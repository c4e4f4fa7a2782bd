/*
 * Saves and reads values through one libmemcached handle, which the constructor sets up and later
 * requests reuse. A save is two separate set requests, the value first and then its time key; a
 * read is one get whose buffer is copied out and released. The return code of each request becomes
 * a bool, with a message for failed writes and none for failed reads.
 */
#include "memcachedclient/MemcachedClient.h"

#include <libmemcached/memcached.h>

#include <cstdlib>
#include <iostream>

MemcachedClient::MemcachedClient(const std::string& server_ip, uint16_t port, std::chrono::milliseconds timeout,
                                 std::function<std::time_t()> clock)
    : memc(memcached_create(nullptr)), clock_(std::move(clock))
{
    // libmemcached takes both time-outs as unsigned milliseconds: the default of 3 seconds becomes
    // 3000.
    const auto ms = static_cast<uint64_t>(timeout.count());
    memcached_behavior_set(memc, MEMCACHED_BEHAVIOR_CONNECT_TIMEOUT, ms);
    memcached_behavior_set(memc, MEMCACHED_BEHAVIOR_POLL_TIMEOUT, ms);
    // Without it a key with a blank or a line end would be sent as is and the
    // text protocol would read the rest of the request as further commands.
    memcached_behavior_set(memc, MEMCACHED_BEHAVIOR_VERIFY_KEY, 1);

    memcached_return_t rc = MEMCACHED_SUCCESS;
    memcached_server_st* servers = memcached_server_list_append(nullptr, server_ip.c_str(), port, &rc);
    rc = memcached_server_push(memc, servers);
    if (rc != MEMCACHED_SUCCESS) std::cout << "memcached_server_push failed! rc: " << static_cast<int>(rc) << std::endl;
    // The push copied the entries into the handle, so the temporary list is released whether or
    // not it worked.
    memcached_server_free(servers);
}

MemcachedClient::~MemcachedClient()
{
    memcached_free(memc);
}

std::time_t MemcachedClient::systemSeconds()
{
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

bool MemcachedClient::SaveCache(const std::string& key, const char* data, int data_len)
{
    memcached_return_t rc = memcached_set(memc, key.data(), key.size(), data, static_cast<size_t>(data_len), 0, 0);
    if (rc != MEMCACHED_SUCCESS) {
        std::cout << "memcached set is failed:" << memcached_strerror(memc, rc) << std::endl;
        return false;
    }
    // Reached only once the value is stored. If the second set fails, the new value stays beside a
    // missing or older time key, so false does not mean that nothing was written.
    const std::string timeKey = key + ":time";
    const std::string now = std::to_string(clock_());
    rc = memcached_set(memc, timeKey.data(), timeKey.size(), now.data(), now.size(), 0, 0);
    if (rc != MEMCACHED_SUCCESS) {
        std::cout << "memcached timekey set is failed:" << memcached_strerror(memc, rc) << std::endl;
        return false;
    }
    return true;
}

bool MemcachedClient::GetCacheValue(const std::string& key, std::string& value)
{
    size_t length = 0;
    uint32_t flags = 0;
    memcached_return_t rc = MEMCACHED_SUCCESS;
    char* found = memcached_get(memc, key.data(), key.size(), &length, &flags, &rc);
    if (rc != MEMCACHED_SUCCESS) {
        // The buffer is malloc'd by libmemcached and owned by the caller; free accepts null.
        std::free(found);
        return false;
    }
    // An empty value comes back as success with no buffer.
    value.assign(found != nullptr ? found : "", found != nullptr ? length : 0);
    std::free(found);
    return true;
}
