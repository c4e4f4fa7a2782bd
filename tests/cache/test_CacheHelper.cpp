// CacheHelper against real redis-server and memcached processes on
// 127.0.0.1, and against a scripted stand-in for the faults real servers do
// not show on demand.
#include "CacheHelper.h"
#include "tests/cache/cache_servers.h"
#include "tests/cache/scripted_redis.h"
#include "tests/support/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>
#include <memory>
#include <string>

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// A fixed clock makes the stored time key predictable: exactly the text "1700000000".
constexpr std::time_t kNow = 1700000000;

// The time-out bounds how long a test with a silent server takes. Fields not set here keep the
// defaults of CacheSettings.
CacheSettings settings_for(const std::string& driver)
{
    CacheSettings s;
    s.driver = driver;
    s.server_ip = "127.0.0.1";
    s.timeout = 500ms;  // only the stand-in that never answers waits this long
    s.clock = [] { return kNow; };
    return s;
}

// Runs `call` and returns what it printed to standard output.
std::string printed_by(const std::function<void()>& call)
{
    // GoogleTest allows one capture of standard output at a time, so `call` must not use
    // printed_by itself.
    CaptureStdout();
    call();
    return GetCapturedStdout();
}

// The cause is left open because a dead connection can surface in different ways, such as end of
// file or a reset. It must still be one non-empty line.
const char kConnectionLost[] = "RedisSyncClient::command Exception:[^\n]+\n";

// ---------------------------------------------------------------------------
// Behaviour both back ends share, written once.

struct Backend {
    const char* name;
    // A factory instead of a server object, so each test gets a fresh process and no keys from an
    // earlier test.
    std::function<std::unique_ptr<CacheServer>()> make;
};
// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter by its
// name.
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

class CacheBackend : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        server_ = GetParam().make();
        // The server has to be up before the cache is built, because the Redis back end connects
        // during construction. In the other order the first call would only reconnect and return
        // false.
        server_->start();
        cache_ = std::make_unique<CacheHelper>(settings_for(server_->driver()));
    }

    // Declared before the cache so that it is destroyed after it.
    std::unique_ptr<CacheServer> server_;
    std::unique_ptr<CacheHelper> cache_;
};

TEST_P(CacheBackend, ReadsStoredBytesExactly)
{
    struct Stored { const char* name; std::string bytes; };
    // The binary case passes its length of 6, since a string built from the bare literal would end
    // at the leading zero byte. It also holds a line end, which a reader that works by lines would
    // trip over.
    const Stored cases[] = {
        {"empty", ""},
        {"json", R"({"001001001001":"53.2","001001002001":"1"})"},
        {"binary", std::string("\0\r\n\xff z", 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_->put("device_signal_data_7", c.bytes);
        // Starting from other text shows that an empty stored value really replaces the old
        // contents.
        std::string value = "stale";
        EXPECT_TRUE(cache_->GetCacheValue("device_signal_data_7", value));
        EXPECT_EQ(value, c.bytes);
    }
}

TEST_P(CacheBackend, MissingKeyIsNotFoundAndLeavesValue)
{
    server_->put("device_signal_data_7", "x");
    std::string value = "kept";
    EXPECT_FALSE(cache_->GetCacheValue("device_signal_data_8", value));
    // Differs from the stored key only in case, so this pins down that keys are matched exactly.
    EXPECT_FALSE(cache_->GetCacheValue("DEVICE_SIGNAL_DATA_7", value));
    EXPECT_EQ(value, "kept");
}

TEST_P(CacheBackend, SaveCacheStoresValueAndTimeKey)
{
    // The zero byte in the middle shows that the length counts, not a terminator.
    EXPECT_TRUE(cache_->SaveCache("12", "\x01\x00\x02", 3, 0));
    EXPECT_EQ(server_->get("12"), std::string("\x01\x00\x02", 3));
    EXPECT_EQ(server_->get("12:time"), "1700000000");

    EXPECT_TRUE(cache_->SaveCache("13", std::string("text"), 0));
    EXPECT_EQ(server_->get("13"), "text");
    EXPECT_EQ(server_->get("13:time"), "1700000000");

    // A null pointer is accepted with length 0 and stores an empty value. With length 3 it is
    // refused, and the absent time key shows that the save did not go on to its second write.
    EXPECT_TRUE(cache_->SaveCache("14", nullptr, 0, 0));
    EXPECT_EQ(server_->get("14"), "");
    EXPECT_FALSE(cache_->SaveCache("15", nullptr, 3, 0));
    EXPECT_EQ(server_->get("15:time"), std::nullopt);
}

TEST_P(CacheBackend, GetCacheIntTakesFirstFourBytesInHostOrder)
{
    struct IntCase { const char* name; std::string bytes; bool found; int expected; };
    // The expected numbers hold for a little-endian host: 2A 00 00 00 reads as 42. Four ff bytes
    // give -1 and the fifth byte is ignored. The text "42" is only two bytes long, too short for
    // an int, so it counts as not found.
    const IntCase cases[] = {
        {"fortyTwo", std::string("\x2A\x00\x00\x00", 4), true, 42},
        {"longerValueUsesItsHead", std::string("\xff\xff\xff\xff\x07", 5), true, -1},
        {"threeBytes", std::string("\x2A\x00\x00", 3), false, 5},
        {"empty", "", false, 5},
        {"decimalTextIsNotParsed", "42", false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_->put("n", c.bytes);
        // Reset for each case, so that 5 after a failed read proves the output was left alone.
        int value = 5;
        EXPECT_EQ(cache_->GetCacheInt("n", value), c.found);
        EXPECT_EQ(value, c.expected);
    }
    int value = 5;
    EXPECT_FALSE(cache_->GetCacheInt("missing", value));
    EXPECT_EQ(value, 5);
}

TEST_P(CacheBackend, ServerKilledThenRestartedIsServedAgain)
{
    std::string value;
    server_->put("k", "before");
    ASSERT_TRUE(cache_->GetCacheValue("k", value));

    server_->kill();
    // The captured text is dropped because the two back ends word their failures differently; only
    // the results matter here.
    printed_by([&] {
        EXPECT_FALSE(cache_->GetCacheValue("k", value));
        EXPECT_FALSE(cache_->SaveCache("k", std::string("v"), 0));
    });
    EXPECT_EQ(value, "before");

    server_->start();
    // Written under the same key with new text, so a later "after" can only have come from the
    // restarted server.
    server_->put("k", "after");
    printed_by([&] {
        // Repeated because recovery takes more than one call: the Redis back end spends one on
        // reconnecting, and libmemcached waits out its retry pause first.
        EXPECT_TRUE(testsupport::eventually([&] { return cache_->GetCacheValue("k", value); }, 10s));
        EXPECT_TRUE(cache_->SaveCache("w", std::string("v"), 0));
    });
    EXPECT_EQ(value, "after");
    EXPECT_EQ(server_->get("w"), "v");
}

TEST_P(CacheBackend, ServesOverIpv6)
{
    CacheSettings s = settings_for(server_->driver());
    s.server_ip = "::1";
    CacheHelper cache(s);
    server_->put("k", "v6");
    std::string value;
    EXPECT_TRUE(cache.GetCacheValue("k", value));
    EXPECT_EQ(value, "v6");
    EXPECT_TRUE(cache.SaveCache("w", std::string("x"), 0));
    EXPECT_EQ(server_->get("w"), "x");
}

TEST_P(CacheBackend, ConcurrentCallersEachGetTheirOwnReply)
{
    // One connection serves every caller: without the lock, replies would
    // reach the wrong caller or the protocol stream would interleave.
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference.
        callers.emplace_back([&, t] {
            const std::string key = "device_signal_data_" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                // Each thread has its own key and a text that is new in every round. Thread 2 in
                // round 17 writes "2:17" and must read just that; "1:17" would be another caller's
                // reply and "2:16" a late one.
                const std::string mine = std::to_string(t) + ":" + std::to_string(i);
                std::string value;
                // A failed save skips the read, so one round adds at most one to `wrong`.
                if (!cache_->SaveCache(key, mine, 0) || !cache_->GetCacheValue(key, value) || value != mine) ++wrong;
            }
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The last argument names the instances, which gives tests such as
// Servers/CacheBackend.ServesOverIpv6/Redis. GoogleTest needs these names to be unique and free of
// blanks.
INSTANTIATE_TEST_SUITE_P(Servers, CacheBackend,
                         testing::Values(Backend{"Redis", [] { return std::make_unique<RedisServer>(); }},
                                         Backend{"Memcached", [] { return std::make_unique<MemcachedServer>(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Redis: the reconnection rule and its messages, exactly.

class RedisCache : public testing::Test {
protected:
    // Constructed but not started: each test decides when the server comes up, which lets some
    // begin with it down.
    RedisServer server_;
};

TEST_F(RedisCache, ServerDownAtFirstReadThenUp)
{
    std::unique_ptr<CacheHelper> cache;
    EXPECT_EQ(printed_by([&] { cache = std::make_unique<CacheHelper>(settings_for("redis")); }),
              " CacheHelper 连接Redis出错\n");
    std::string value;
    // Only the reconnection message appears. A client that is not connected raises before it
    // sends, without the "RedisSyncClient::command Exception:" line.
    EXPECT_EQ(printed_by([&] { EXPECT_FALSE(cache->GetCacheValue("k", value)); }), " GetCacheValue 连接Redis出错\n");

    server_.start();
    server_.put("k", "v");
    // The read that finds the server back only reconnects; the next one is served.
    EXPECT_EQ(printed_by([&] { EXPECT_FALSE(cache->GetCacheValue("k", value)); }), "");
    EXPECT_TRUE(cache->GetCacheValue("k", value));
    EXPECT_EQ(value, "v");
}

TEST_F(RedisCache, ServerKilledWhileConnectedReconnectsOnNextCall)
{
    server_.start();
    server_.put("k", "v");
    CacheHelper cache(settings_for("redis"));
    std::string value;
    ASSERT_TRUE(cache.GetCacheValue("k", value));

    server_.kill();
    value = "kept";
    // The client still counts as connected here, so the command itself fails and prints its cause
    // first. The reconnection that follows is refused and adds the second line.
    EXPECT_THAT(printed_by([&] { EXPECT_FALSE(cache.GetCacheValue("k", value)); }),
                MatchesRegex(std::string(kConnectionLost) + " GetCacheValue 连接Redis出错\n"));
    EXPECT_EQ(value, "kept");
    // Now unconnected: the write raises before sending and only reconnects.
    EXPECT_EQ(printed_by([&] { EXPECT_FALSE(cache.SaveCache("k", std::string("v"), 0)); }),
              " SetCacheValue 连接Redis出错\n");

    server_.start();
    server_.put("k", "v2");
    // Empty output means the reconnection worked, yet the result is false because the write is not
    // repeated. The missing key on the next line confirms it, so a caller that needs the value
    // stored has to save again.
    EXPECT_EQ(printed_by([&] { EXPECT_FALSE(cache.SaveCache("w", std::string("x"), 0)); }), "");
    EXPECT_EQ(server_.get("w"), std::nullopt);
    EXPECT_TRUE(cache.GetCacheValue("k", value));
    EXPECT_EQ(value, "v2");
}

TEST_F(RedisCache, WriteOnBrokenConnectionReconnects)
{
    server_.start();
    CacheHelper cache(settings_for("redis"));
    // Proves that the connection works before the kill, so the failure below comes from a broken
    // connection and not from one that never stood.
    ASSERT_TRUE(cache.SaveCache("12", std::string("a"), 0));

    server_.kill();
    EXPECT_THAT(printed_by([&] { EXPECT_FALSE(cache.SaveCache("12", std::string("b"), 0)); }),
                MatchesRegex(std::string(kConnectionLost) + " SetCacheValue 连接Redis出错\n"));
}

TEST_F(RedisCache, ErrorReplyCountsAsFoundWithItsText)
{
    server_.start();
    // Puts a list under the key, which makes Redis answer GET with a WRONGTYPE error. The
    // connection stays intact, and the cache hands the error text out as the value with a result
    // of true.
    server_.run({"RPUSH", "list", "a"});
    CacheHelper cache(settings_for("redis"));
    std::string value;
    EXPECT_TRUE(cache.GetCacheValue("list", value));
    EXPECT_THAT(value, StartsWith("WRONGTYPE"));
}

TEST_F(RedisCache, ProductionInstanceUsesLocalRedis)
{
    server_.start();
    server_.put("device_signal_data_3", "{}");
    std::string value;
    // No settings are passed, so this succeeds only if the instance's own defaults lead to the
    // Redis server started above.
    EXPECT_TRUE(CacheHelperHolder::Instance().GetCacheValue("device_signal_data_3", value));
    EXPECT_EQ(value, "{}");
}

// ---------------------------------------------------------------------------
// Redis faults from a scripted stand-in. It accepts only one connection, so
// every reconnection here fails and prints its message.

struct Fault {
    const char* name;
    // One step for each command the client sends: a read uses one, a save up to two, for the value
    // and then the time key.
    std::vector<ScriptedRedis::Step> steps;
    bool save;  // SaveCache("12", "abc") instead of GetCacheValue("12")
    // Has to match the whole output, so an extra or missing line fails the test too.
    std::string printed;  // regular expression
};
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class RedisFault : public testing::TestWithParam<Fault> {};

TEST_P(RedisFault, FailsAndReconnects)
{
    const Fault& f = GetParam();
    // Must be listening before the cache is built, since the cache's first connection is the only
    // one it accepts.
    ScriptedRedis stand_in(6379, f.steps);
    CacheHelper cache(settings_for("redis"));
    std::string value = "kept";
    // Starts as true, so the false expected below has to come from the call.
    bool result = true;
    const std::string out = printed_by([&] {
        result = f.save ? cache.SaveCache("12", std::string("abc"), 0) : cache.GetCacheValue("12", value);
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(value, "kept");
    EXPECT_THAT(out, MatchesRegex(f.printed));
}

using Step = ScriptedRedis::Step;
// "hello" does not begin with a RESP type byte, so the parser rejects it. "$5" announces five
// bytes but only two follow before the steps run out and the connection closes. In the save cases
// "+OK" answers the write of the value, so the fault hits the time key. The last case keeps the
// connection up and sends an error reply, which a save treats as a failure and answers by
// reconnecting.
const Fault kFaults[] = {
    {"SilentServerTimesOut", {{Step::Silent, ""}}, false,
     "RedisSyncClient::command Exception:timed out\n GetCacheValue 连接Redis出错\n"},
    {"GarbageReply", {{Step::Reply, "hello\r\n"}}, false,
     "RedisSyncClient::command Exception:Protocol error[^\n]*\n GetCacheValue 连接Redis出错\n"},
    {"ReplyCutShort", {{Step::Reply, "$5\r\nab"}}, false,
     std::string(kConnectionLost) + " GetCacheValue 连接Redis出错\n"},
    {"TimeKeyConnectionLost", {{Step::Reply, "+OK\r\n"}, {Step::Close, ""}}, true,
     std::string(kConnectionLost) + " SetCacheValue 连接Redis出错\n"},
    {"TimeKeyTimesOut", {{Step::Reply, "+OK\r\n"}, {Step::Silent, ""}}, true,
     "RedisSyncClient::command Exception:timed out\n SetCacheValue 连接Redis出错\n"},
    {"TimeKeyErrorReply", {{Step::Reply, "+OK\r\n"}, {Step::Reply, "-ERR refused\r\n"}}, true,
     " SetCacheValue fail:12\n SetCacheValue 连接Redis出错\n"},
};

INSTANTIATE_TEST_SUITE_P(StandIn, RedisFault, testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// memcached: its own messages.

TEST(MemcachedCache, WriteFailuresPrintLibraryError)
{
    MemcachedServer server;
    {
        // The server is not running yet, so the very first set fails and the time key is not
        // attempted.
        CacheHelper down(settings_for("memcached"));
        EXPECT_THAT(printed_by([&] { EXPECT_FALSE(down.SaveCache("12", std::string("abc"), 0)); }),
                    MatchesRegex("memcached set is failed:[^\n]+\n"));
    }
    server.start();
    // A fresh handle: libmemcached holds a failed server off for its retry pause.
    CacheHelper cache(settings_for("memcached"));
    // memcached keys end at 250 bytes: this one fits, its time key does not.
    const std::string longest(246, 'k');
    // The key has 246 bytes and ":time" adds 5, which makes 251, one over the limit. The value is
    // therefore stored and only the second write fails.
    EXPECT_THAT(printed_by([&] { EXPECT_FALSE(cache.SaveCache(longest, std::string("abc"), 0)); }),
                MatchesRegex("memcached timekey set is failed:[^\n]+\n"));
    // The result was false, yet the value is there: a failed time key does not undo the first
    // write.
    EXPECT_EQ(server.get(longest), "abc");
}

TEST(MemcachedCache, KeyWithBlankIsRefusedNotSentAsTwoKeys)
{
    MemcachedServer server;
    server.start();
    server.put("a", "A");
    CacheHelper cache(settings_for("memcached"));
    std::string value = "kept";
    // Sent as it stands, this would ask for the two keys "a" and "b" and could bring back "A".
    EXPECT_FALSE(cache.GetCacheValue("a b", value));
    // Here the line end would close the first command and "delete a" would run as the next one.
    // The last check, that "a" still holds "A", shows that it did not.
    printed_by([&] { EXPECT_FALSE(cache.SaveCache("x\r\ndelete a", std::string("v"), 0)); });
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(server.get("a"), "A");
}

// ---------------------------------------------------------------------------

TEST(NoBackend, ReadsFailWritesSucceedAndNoServerIsReached)
{
    ScriptedRedis redis_port(6379, {});
    ScriptedRedis memcached_port(11211, {});
    // Driver names are compared with their case, so "Redis" and "MEMCACHED" select no back end,
    // just like "none".
    for (const char* driver : {"", "none", "Redis", "MEMCACHED"}) {
        SCOPED_TRACE(driver);
        std::string out = printed_by([&] {
            CacheHelper cache(settings_for(driver));
            std::string value = "kept";
            int number = 5;
            EXPECT_FALSE(cache.GetCacheValue("k", value));
            EXPECT_FALSE(cache.GetCacheInt("k", number));
            // With no back end a save reports success although nothing is stored, while reads
            // report not found and leave their output alone.
            EXPECT_TRUE(cache.SaveCache("k", "abc", 3, 0));
            EXPECT_TRUE(cache.SaveCache("k", std::string("abc"), 0));
            EXPECT_EQ(value, "kept");
            EXPECT_EQ(number, 5);
        });
        EXPECT_EQ(out, "");
    }
    EXPECT_EQ(redis_port.connections(), 0);
    EXPECT_EQ(memcached_port.connections(), 0);
}

TEST(BadAddress, RedisConnectFailsWithoutThrowing)
{
    std::unique_ptr<CacheHelper> cache;
    CacheSettings s = settings_for("redis");
    // Not an IP address in text form, so connecting fails without a server being involved. It must
    // end in the same messages as a refused connection, both in the constructor and when the first
    // read tries to reconnect.
    s.server_ip = "not-an-address";
    EXPECT_EQ(printed_by([&] { cache = std::make_unique<CacheHelper>(s); }), " CacheHelper 连接Redis出错\n");
    std::string value;
    EXPECT_EQ(printed_by([&] { EXPECT_FALSE(cache->GetCacheValue("k", value)); }), " GetCacheValue 连接Redis出错\n");
}

}  // namespace
