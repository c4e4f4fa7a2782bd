#pragma once
// RedisSyncClient: a small blocking Redis client over one TCP connection.
// hiredis encodes the commands and parses the replies (RESP); the bytes move
// over a Boost.Asio socket created on the caller's io_context, which is never
// run: every operation blocks its caller, for at most the client's time-out.
//
// Errors: connect reports through its result and error text. command raises
// std::runtime_error, by design: its one caller, CacheHelper, recovers from
// exactly that type by reconnecting, and catches it at its own edge.
//
// Threads: one client serves one thread at a time (CacheHelper holds
// cacheMutex around every call).
#include "redisclient/RedisReply.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct redisReader;

class RedisSyncClient {
public:
    // `timeout` bounds one connect and one command's whole round trip (send
    // and reply); it must be positive.
    RedisSyncClient(boost::asio::io_context& ioService, std::chrono::milliseconds timeout);
    ~RedisSyncClient();
    RedisSyncClient(const RedisSyncClient&) = delete;
    RedisSyncClient& operator=(const RedisSyncClient&) = delete;

    // Opens the TCP connection to address:port, closing any earlier one.
    // Returns true when it stands; false with `errmsg` set to the cause
    // (refused, unreachable, "connect timed out", ...), the client then
    // counting as not connected.
    bool connect(const boost::asio::ip::address& address, uint16_t port, std::string& errmsg);

    // Sends `cmd` with `args` (each binary-safe) and blocks until its reply
    // has been read. An error reply is returned, not raised.
    // Raises std::runtime_error when the client is not connected (connect
    // failed or never ran), and when the transport fails during the command
    // (send or receive error, server gone, garbage, time-out): then it first
    // prints "RedisSyncClient::command Exception:" and the cause to standard
    // output and closes the connection, so a late reply is never taken for
    // the next command's and the caller knows to reconnect.
    RedisReply command(const std::string& cmd, const std::vector<std::string>& args);

private:
    using Clock = std::chrono::steady_clock;

    void close();
    bool sendAll(const char* data, size_t size, Clock::time_point deadline, std::string& error);
    bool receiveReply(Clock::time_point deadline, RedisReply& reply, std::string& error);

    boost::asio::ip::tcp::socket socket_;
    const std::chrono::milliseconds timeout_;
    redisReader* reader_ = nullptr;  // fresh per connection: it stays failed after a protocol error
    bool connected_ = false;
};
