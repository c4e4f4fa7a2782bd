// The page's HTTP server over real sockets on 127.0.0.1, with a handler that
// names what it was asked: kept-alive connections, the limits of a request's
// head and body, and the bounds that give a silent or dripping client's place
// back. The bounds are the real ten seconds, measured.
#include "tests/tools/virtual-unit/http_client.h"
#include "tools/virtual-unit/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vunittest::body_of;
using vunittest::HttpClient;
using vunittest::status_line;

class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(server_.listen(0, &error)) << error;
        server_.start([](const vunit::HttpRequest& r, vunit::HttpReply& reply) {
            reply.send(200, "text/plain", r.method + " " + r.path + " " + std::to_string(r.body.size()));
        });
    }

    static std::string get(const std::string& path, const std::string& fields = "")
    {
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n";
    }

    // A fresh connection's answer to one request.
    std::string served(const std::string& raw, std::chrono::milliseconds wait = 5s) const
    {
        HttpClient client(server_.port());
        client.send(raw);
        return client.answer(wait);
    }

    vunit::HttpServer server_;
};

TEST_F(HttpServerTest, KeepAliveServesSeveralRequestsOnOneConnection)
{
    HttpClient client(server_.port());
    for (const char* path : {"/a", "/b", "/c"}) {
        ASSERT_TRUE(client.send(get(path)));
        EXPECT_EQ(body_of(client.answer()), std::string("GET ") + path + " 0");
    }
    // Two requests in one write are answered in their order.
    ASSERT_TRUE(client.send(get("/d") + "POST /e HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nxyz"));
    EXPECT_EQ(body_of(client.answer()), "GET /d 0");
    EXPECT_EQ(body_of(client.answer()), "POST /e 3");
    ASSERT_TRUE(client.send(get("/f", "Connection: close\r\n")));
    const std::string last = client.answer();
    EXPECT_EQ(body_of(last), "GET /f 0");
    EXPECT_NE(last.find("\r\nConnection: close\r\n"), std::string::npos) << last;
    EXPECT_TRUE(client.closed_within(2s));
}

TEST_F(HttpServerTest, AHeadOrBodyBeyondItsLimitIsRefusedWithItsStatus)
{
    const std::string filler = "X-Filler: " + std::string(16 * 1024, 'a') + "\r\n";
    const std::string body_of_1mib(1024 * 1024, 'b');
    const std::string body_of_64kib(64 * 1024, 'c');
    const auto post = [](const std::string& body) {
        return "POST /in HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const struct {
        const char* what;
        std::string request;
        const char* status;
    } cases[] = {
        {"a 16 KiB header", get("/", filler), "HTTP/1.1 431 Request Header Fields Too Large"},
        {"a head just within 8 KiB", get("/", "X-Filler: " + std::string(8000, 'a') + "\r\n"), "HTTP/1.1 200 OK"},
        {"a 1 MiB body", post(body_of_1mib), "HTTP/1.1 413 Payload Too Large"},
        {"a body of 64 KiB", post(body_of_64kib), "HTTP/1.1 200 OK"},
        {"not HTTP", "garbage\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        HttpClient client(server_.port());
        client.send(c.request);
        const std::string answer = client.answer();
        EXPECT_EQ(status_line(answer), c.status) << c.what;
        EXPECT_NE(answer.find("\r\nContent-Security-Policy: frame-ancestors 'none'\r\n"), std::string::npos) << c.what;
        if (std::string(c.status) != "HTTP/1.1 200 OK") {
            EXPECT_TRUE(client.closed_within(3s)) << c.what;
        }
    }
    EXPECT_EQ(body_of(served(post(body_of_64kib))), "POST /in 65536");
}

// One byte every 2 s: within its first 10 s the request is not whole, so the
// connection is dropped unanswered, while another client is served throughout.
TEST_F(HttpServerTest, ADrippingRequestIsDroppedWithinElevenSecondsWhileOthersAreServed)
{
    std::atomic<bool> dripping{true};
    auto others = std::async(std::launch::async, [&] {
        std::vector<std::string> answers;
        while (dripping) {
            answers.push_back(status_line(served(get("/other"), 1s)));
            std::this_thread::sleep_for(500ms);
        }
        return answers;
    });
    const std::string request = get("/slow");
    HttpClient drip(server_.port());
    const auto first_byte = Clock::now();
    bool closed = false;
    for (size_t i = 0; i < request.size() && !closed; ++i) {
        if (!drip.send(request.substr(i, 1))) break;
        closed = drip.closed_within(2s);
    }
    const auto held = Clock::now() - first_byte;
    dripping = false;
    EXPECT_TRUE(closed);
    EXPECT_LE(held, 11s);
    EXPECT_GE(held, 9s);
    EXPECT_EQ(drip.answer(0ms), "") << "a dropped request gets no answer";
    const std::vector<std::string> answers = others.get();
    EXPECT_GE(answers.size(), 8u);
    for (const std::string& a : answers) EXPECT_EQ(a, "HTTP/1.1 200 OK");
}

// 64 connections that never say a word fill the server; the next is told it
// is busy, and is let in again once the idle bound has closed them.
TEST_F(HttpServerTest, SixtyFourSilentConnectionsKeepOthersOutForAtMostElevenSeconds)
{
    const auto opened = Clock::now();
    std::vector<std::unique_ptr<HttpClient>> silent;
    for (size_t i = 0; i < vunit::HttpServer::kMaxConnections; ++i) {
        silent.push_back(std::make_unique<HttpClient>(server_.port()));
        ASSERT_TRUE(silent.back()->connected());
    }
    const std::string busy = served(get("/"));
    EXPECT_EQ(status_line(busy), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(busy.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << busy;

    std::string answer;
    while (status_line(answer) != "HTTP/1.1 200 OK" && Clock::now() - opened < 12s) {
        answer = served(get("/tab"), 1s);
        if (status_line(answer) != "HTTP/1.1 200 OK") std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
    EXPECT_LE(Clock::now() - opened, 11s);
    for (const auto& s : silent) EXPECT_TRUE(s->closed_within(1s)) << "a silent connection is closed when idle";
}

}  // namespace
