#include "CacheHelper.h"

#include "memcachedclient/MemcachedClient.h"
#include "redisclient/RedisSyncClient.h"

#include <cstring>
#include <exception>
#include <iostream>

std::string cache_driver = "redis";
std::string cache_server_ip = "127.0.0.1";

namespace {

// What the string form of SaveCache passes on in place of its own argument.
constexpr unsigned kStringFormExpiry = 60;

void print_line(const std::string& text)
{
    std::cout << text << std::endl;
}

}  // namespace

CacheHelper::CacheHelper() : CacheHelper(CacheSettings{}) {}

CacheHelper::CacheHelper(CacheSettings settings) : settings_(std::move(settings)), port(settings_.redis_port)
{
    boost::system::error_code parseError;
    address = boost::asio::ip::make_address(settings_.server_ip, parseError);
    addressValid_ = !parseError;

    try {
        if (settings_.driver == "memcached") {
            memcachedClient_ = std::make_shared<MemcachedClient>(settings_.server_ip, settings_.memcached_port,
                                                                 settings_.timeout, settings_.clock);
        } else if (settings_.driver == "redis") {
            redisClient_ = std::make_shared<RedisSyncClient>(ioService, settings_.timeout);
            if (!connectRedis()) print_line(" CacheHelper 连接Redis出错");
        }
    } catch (const std::exception& e) {
        // Only allocation can fail here; the helper then serves as "no back end".
        std::cout << "CacheHelper: " << e.what() << std::endl;
    }
}

// The members' order gives the release order: Redis client (its socket lives
// on ioService), event loop, memcached client.
CacheHelper::~CacheHelper() = default;

bool CacheHelper::connectRedis()
{
    std::string error;  // the cause is not shown: the caller prints its own message
    return addressValid_ && redisClient_->connect(address, port, error);
}

void CacheHelper::reconnectRedis(const char* failureMessage)
{
    redisClient_ = std::make_shared<RedisSyncClient>(ioService, settings_.timeout);
    if (!connectRedis()) print_line(failureMessage);
}

bool CacheHelper::GetCacheValue(const std::string& key, std::string& value)
{
    try {
        std::lock_guard<std::mutex> hold(cacheMutex);  // the client and its socket serve one call at a time
        if (memcachedClient_) return memcachedClient_->GetCacheValue(key, value);
        if (!redisClient_) return false;
        try {
            const RedisReply reply = redisClient_->command("GET", {key});
            if (reply.isNull()) return false;
            value = reply.toString();
            return true;
        } catch (const std::runtime_error&) {
            reconnectRedis(" GetCacheValue 连接Redis出错");
            return false;
        }
    } catch (const std::exception& e) {
        std::cout << "GetCacheValue: " << e.what() << std::endl;
        return false;
    }
}

bool CacheHelper::GetCacheInt(const std::string& key, int& iValue)
{
    std::string value;
    if (!GetCacheValue(key, value) || value.size() < sizeof iValue) return false;
    std::memcpy(&iValue, value.data(), sizeof iValue);
    return true;
}

bool CacheHelper::SaveCache(const std::string& key, const char* data, size_t dataLen, unsigned expiredSeconds)
{
    if (data == nullptr && dataLen != 0) return false;
    try {
        std::lock_guard<std::mutex> hold(cacheMutex);  // the client and its socket serve one call at a time
        if (memcachedClient_) return memcachedClient_->SaveCache(key, data, static_cast<int>(dataLen));
        if (!redisClient_) return true;
        return saveRedis(key, std::string(data, dataLen));
    } catch (const std::exception& e) {
        std::cout << "SaveCache: " << e.what() << std::endl;
        return false;
    }
}

bool CacheHelper::SaveCache(const std::string& key, const std::string& value, unsigned expiredSeconds)
{
    return SaveCache(key, value.data(), value.size(), kStringFormExpiry);
}

bool CacheHelper::saveRedis(const std::string& key, const std::string& value)
{
    try {
        // The value's reply is not examined: a server that refuses it refuses
        // the time key just after, and that reply is.
        redisClient_->command("SET", {key, value});
        const RedisReply stamped = redisClient_->command("SET", {key + ":time", std::to_string(settings_.clock())});
        if (!stamped.isError()) return true;
        print_line(" SetCacheValue fail:" + key);
    } catch (const std::runtime_error&) {
        // Value or time key: either way the connection is gone.
    }
    reconnectRedis(" SetCacheValue 连接Redis出错");
    return false;
}
