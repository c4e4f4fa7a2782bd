/*
 * Starts real redis-server and memcached processes for tests and reads or writes their keys
 * directly. start() launches the command line that the derived class supplies and returns once
 * both loopback addresses accept connections. The put, get and run calls each open a connection of
 * their own and release it before returning, so they carry no state across a kill() and a later
 * start().
 */
#include "tests/cache/cache_servers.h"

#include <hiredis/hiredis.h>
#include <libmemcached/memcached.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

using namespace std::chrono_literals;

void CacheServer::start()
{
    process_ = std::make_unique<testsupport::Process>(commandLine(), dir_.file("server.log"));
    // Both addresses it listens on: the IPv6 socket can come up a little
    // after the IPv4 one.
    if (!testsupport::wait_for_tcp_port("127.0.0.1", port(), 10s) || !testsupport::wait_for_tcp_port("::1", port(), 10s)) {
        // The server's own log goes into the exception text, so a failed start shows its cause in
        // the test output.
        throw std::runtime_error(commandLine()[0] + " did not start: " + testsupport::read_file(dir_.file("server.log")));
    }
}

void CacheServer::kill()
{
    // Needs a preceding start(): `process_` is null before the first one and again after this
    // call.
    process_->stop(SIGKILL);
    process_.reset();
}

std::vector<std::string> RedisServer::commandLine() const
{
    // The port given here must agree with port(), which start() waits on and the direct
    // connections use.
    return {"redis-server", "--port", "6379", "--bind", "127.0.0.1", "::1", "--save", "", "--appendonly", "no",
            "--dir", dir_.path()};
}

void RedisServer::run(const std::vector<std::string>& argv)
{
    redisContext* c = redisConnect("127.0.0.1", port());
    if (c == nullptr || c->err) throw std::runtime_error("cannot reach redis-server");
    std::vector<const char*> args;
    std::vector<size_t> lengths;
    for (const auto& a : argv) {
        args.push_back(a.data());
        lengths.push_back(a.size());
    }
    auto* reply = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(args.size()), args.data(), lengths.data()));
    // Worked out before the reply is freed. A null reply means the connection failed during the
    // command; an error reply means that Redis refused it. Both end in the exception below, after
    // the cleanup.
    const bool ok = reply != nullptr && reply->type != REDIS_REPLY_ERROR;
    freeReplyObject(reply);
    redisFree(c);
    if (!ok) throw std::runtime_error("redis command refused: " + argv[0]);
}

void RedisServer::put(const std::string& key, const std::string& value)
{
    run({"SET", key, value});
}

std::optional<std::string> RedisServer::get(const std::string& key)
{
    redisContext* c = redisConnect("127.0.0.1", port());
    if (c == nullptr || c->err) throw std::runtime_error("cannot reach redis-server");
    const char* args[] = {"GET", key.data()};
    const size_t lengths[] = {3, key.size()};
    auto* reply = static_cast<redisReply*>(redisCommandArgv(c, 2, args, lengths));
    std::optional<std::string> value;
    // A missing key gives a nil reply and so nullopt, but so does any other reply that is not a
    // string, and a lost connection.
    if (reply != nullptr && reply->type == REDIS_REPLY_STRING) value = std::string(reply->str, reply->len);
    freeReplyObject(reply);
    redisFree(c);
    return value;
}

// The brackets mark the IPv6 address in the -l list, and -U 0 turns UDP off. The port must agree
// with port() and with the one in memcached_line().
std::vector<std::string> MemcachedServer::commandLine() const
{
    // memcached refuses to run as root unless told which user to be; inside
    // the test namespace we are root.
    return {"memcached", "-l", "127.0.0.1,[::1]", "-p", "11211", "-U", "0", "-u", "root"};
}

namespace {

// The caller owns the returned handle and must release it with memcached_free.
memcached_st* memcached_line()
{
    memcached_st* memc = memcached_create(nullptr);
    memcached_server_add(memc, "127.0.0.1", 11211);
    return memc;
}

}  // namespace

void MemcachedServer::put(const std::string& key, const std::string& value)
{
    memcached_st* memc = memcached_line();
    const memcached_return_t rc = memcached_set(memc, key.data(), key.size(), value.data(), value.size(), 0, 0);
    // Freed before the check, so the exception does not leak the handle.
    memcached_free(memc);
    if (rc != MEMCACHED_SUCCESS) throw std::runtime_error("memcached refused " + key);
}

std::optional<std::string> MemcachedServer::get(const std::string& key)
{
    memcached_st* memc = memcached_line();
    size_t length = 0;
    uint32_t flags = 0;
    memcached_return_t rc;
    char* found = memcached_get(memc, key.data(), key.size(), &length, &flags, &rc);
    std::optional<std::string> value;
    // Success with a null buffer is a stored empty value, which must stay distinct from nullopt
    // for a key that was not found.
    if (rc == MEMCACHED_SUCCESS) value = found != nullptr ? std::string(found, length) : std::string();
    std::free(found);
    memcached_free(memc);
    return value;
}
