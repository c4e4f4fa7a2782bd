// The blocking Redis client on its own, against a real redis-server on
// 127.0.0.1: what each kind of reply looks like to its caller, and the two
// ways a command raises.
#include "redisclient/RedisSyncClient.h"
#include "tests/cache/cache_servers.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

const auto kLoopback = boost::asio::ip::make_address("127.0.0.1");

// Each test gets a new fixture, so every client starts out unconnected and a test that wants
// replies must call connect itself. io_ stands before client_ because the client is constructed
// from it; members are destroyed in reverse order, so the context outlives the client.
class RedisClient : public testing::Test {
protected:
    boost::asio::io_context io_;
    RedisSyncClient client_{io_, 2s};
};

TEST_F(RedisClient, ReplyKinds)
{
    RedisServer server;
    server.start();
    std::string error;
    ASSERT_TRUE(client_.connect(kLoopback, 6379, error)) << error;

    // The explicit length keeps the NUL and the CR LF inside the value. Built from the literal
    // alone, the string would end at the NUL and hold just "a".
    const std::string binary("a\0b\r\n", 5);
    struct Exchange { const char* name; std::string cmd; std::vector<std::string> args; RedisReply::Kind kind; std::string text; };
    // The rows run in order on one connection and build on each other: GET k reads back the bytes
    // that the first row stored, and INCR yields 1 only because no earlier row touched counter.
    const Exchange cases[] = {
        {"statusOk", "SET", {"k", binary}, RedisReply::Kind::Text, "OK"},
        {"binaryBulk", "GET", {"k"}, RedisReply::Kind::Text, binary},
        {"nil", "GET", {"missing"}, RedisReply::Kind::Nil, ""},
        {"integer", "INCR", {"counter"}, RedisReply::Kind::Text, "1"},
        {"error", "NOSUCHCOMMAND", {}, RedisReply::Kind::Error, "ERR unknown command 'NOSUCHCOMMAND', with args beginning with: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RedisReply reply = client_.command(c.cmd, c.args);
        EXPECT_EQ(reply.isNull(), c.kind == RedisReply::Kind::Nil);
        EXPECT_EQ(reply.isError(), c.kind == RedisReply::Kind::Error);
        EXPECT_EQ(reply.toString(), c.text);
    }
}

TEST_F(RedisClient, LargeValueCrossesManyReads)
{
    RedisServer server;
    server.start();
    std::string error;
    ASSERT_TRUE(client_.connect(kLoopback, 6379, error)) << error;
    std::string large(1 << 20, 'x');
    // Every 4093rd byte is replaced by the low byte of its index: 0 at 0, 0xFD at 4093, 0xFA at
    // 8186. A lost or shifted piece would go unnoticed in a plain run of x. A step of 4096 would
    // write 0 each time and mark nothing.
    for (size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>(i);
    client_.command("SET", {"big", large});
    EXPECT_EQ(client_.command("GET", {"big"}).toString(), large);
}

TEST_F(RedisClient, CommandWithoutConnectionRaisesRuntimeError)
{
    EXPECT_THROW(client_.command("GET", {"k"}), std::runtime_error);

    std::string error;
    EXPECT_FALSE(client_.connect(kLoopback, 6379, error));  // nothing listens
    EXPECT_EQ(error, "Connection refused");
    EXPECT_THROW(client_.command("GET", {"k"}), std::runtime_error);
}

TEST_F(RedisClient, ConnectionLostRaisesAndStaysClosed)
{
    RedisServer server;
    server.start();
    std::string error;
    ASSERT_TRUE(client_.connect(kLoopback, 6379, error)) << error;
    server.kill();
    testing::internal::CaptureStdout();
    EXPECT_THROW(client_.command("GET", {"k"}), std::runtime_error);
    const std::string printed = testing::internal::GetCapturedStdout();
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test;
    // the rest of the message is left open.
    EXPECT_EQ(printed.rfind("RedisSyncClient::command Exception:", 0), 0u) << printed;

    // Back again, the old client stays closed until it is connected anew.
    server.start();
    EXPECT_THROW(client_.command("GET", {"k"}), std::runtime_error);
    ASSERT_TRUE(client_.connect(kLoopback, 6379, error)) << error;
    // Nothing in this test sets k, so a nil reply shows that the new connection carries a command
    // and its answer.
    EXPECT_TRUE(client_.command("GET", {"k"}).isNull());
}

}  // namespace
