// The panel's web front end over a real socket on 127.0.0.1, with the panel
// emulator on a pseudo-terminal: what the page sends reaches the line as the
// panel's own reports, what is malformed or too large is refused, and the
// event stream carries what changed.
#include "tools/panel-emulator/gbk_text.h"
#include "tools/panel-emulator/panel_emulator.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"
#include "tools/virtual-unit/frame_meaning.h"
#include "tools/virtual-unit/http_server.h"
#include "tools/virtual-unit/panel_web.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

class PanelWebTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        web_root_.write("index.html", "<!doctype html><title>panel</title>");
        std::string error;
        ASSERT_TRUE(server_.listen(0, &error)) << error;
        server_.start([this](const vunit::HttpRequest& r, vunit::HttpReply& reply) { web_.handle(r, reply); });
        // The controller's end of the line, to read what the panel reports.
        line_ = open(pty_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(line_, 0);
    }

    void TearDown() override
    {
        web_.stop();
        server_.stop();
        if (line_ >= 0) close(line_);
    }

    int connect_to_server() const
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server_.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    // Sends `raw` and reads the answer until the server closes the connection.
    std::string exchange(const std::string& raw) const
    {
        const int fd = connect_to_server();
        EXPECT_EQ(send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
        const std::string answer = read_until(fd, "");
        close(fd);
        return answer;
    }

    // What arrives on `fd` until the server closes it, `until` shows up or 5 s pass.
    static std::string read_until(int fd, const std::string& until)
    {
        std::string answer;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!until.empty() && answer.find(until) != std::string::npos) break;
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char buffer[65536];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<size_t>(n));
        }
        return answer;
    }

    std::string post(const std::string& path, const std::string& body) const
    {
        return exchange("POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    // What reached the controller's end of the line within a second.
    panelemu::Bytes line_bytes(size_t at_least) const
    {
        panelemu::Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + 1s;
        while (got.size() < at_least && std::chrono::steady_clock::now() < deadline) {
            uint8_t buffer[512];
            const ssize_t n = read(line_, buffer, sizeof buffer);
            if (n > 0) {
                got.insert(got.end(), buffer, buffer + n);
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
        return got;
    }

    testsupport::TempDir web_root_;
    testsupport::Pty pty_;
    panelemu::PanelEmulator panel_{pty_.master_fd()};
    vunit::PanelWeb web_{panel_, web_root_.path()};
    vunit::HttpServer server_;
    int line_ = -1;
};

std::string status_line(const std::string& answer)
{
    return answer.substr(0, answer.find("\r\n"));
}

TEST_F(PanelWebTest, ServesOnlyThePageFilesOfItsFolder)
{
    EXPECT_EQ(status_line(exchange("GET / HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
    const struct {
        const char* target;
        const char* status;
    } cases[] = {
        {"/index.html", "HTTP/1.1 200 OK"},
        {"/../index.html", "HTTP/1.1 404 Not Found"},
        {"/%2e%2e/etc/passwd", "HTTP/1.1 404 Not Found"},
        {"/.hidden.js", "HTTP/1.1 404 Not Found"},
        {"/missing.js", "HTTP/1.1 404 Not Found"},
        {"/index.txt", "HTTP/1.1 404 Not Found"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status_line(exchange(std::string("GET ") + c.target + " HTTP/1.1\r\n\r\n")), c.status) << c.target;
    }
    EXPECT_EQ(status_line(exchange("DELETE / HTTP/1.1\r\n\r\n")), "HTTP/1.1 405 Method Not Allowed");
    EXPECT_EQ(status_line(exchange("garbage\r\n\r\n")), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(status_line(exchange("POST /api/key HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n")),
              "HTTP/1.1 400 Bad Request");
}

TEST_F(PanelWebTest, InputsGoOutAsThePanelsReports)
{
    EXPECT_EQ(status_line(post("/api/key", R"({"addr": 25855, "code": 1})")), "HTTP/1.1 204 No Content");
    EXPECT_EQ(line_bytes(9), panelemu::frame_key_report(0x64FF, 1));

    EXPECT_EQ(status_line(post("/api/text", R"({"addr": 28304, "text": "10.0.0.1"})")), "HTTP/1.1 204 No Content");
    EXPECT_EQ(line_bytes(17), panelemu::frame_text_report(0x6E90, panelemu::utf8_to_gbk("10.0.0.1")));

    EXPECT_EQ(status_line(post("/api/text", R"({"addr": 33568, "text": "整流器"})")), "HTTP/1.1 204 No Content");
    EXPECT_EQ(line_bytes(15), panelemu::frame_text_report(0x8320, panelemu::utf8_to_gbk("整流器")));

    EXPECT_EQ(status_line(post("/api/number", R"({"addr": 34433, "value": 115200})")), "HTTP/1.1 204 No Content");
    EXPECT_EQ(line_bytes(11), panelemu::frame_number_report(0x8681, 115200));
}

TEST_F(PanelWebTest, RefusesInputsOutOfRange)
{
    const struct {
        const char* path;
        const char* body;
        const char* status;
    } cases[] = {
        {"/api/key", R"({"addr": 65536, "code": 1})", "HTTP/1.1 400 Bad Request"},
        {"/api/key", R"({"addr": -1, "code": 1})", "HTTP/1.1 400 Bad Request"},
        {"/api/key", R"({"addr": 25855, "code": 65536})", "HTTP/1.1 400 Bad Request"},
        {"/api/key", R"({"addr": 25855})", "HTTP/1.1 400 Bad Request"},
        {"/api/key", R"({"addr": "0x64FF", "code": 1})", "HTTP/1.1 400 Bad Request"},
        {"/api/key", "[1, 2]", "HTTP/1.1 400 Bad Request"},
        {"/api/key", "not json", "HTTP/1.1 400 Bad Request"},
        {"/api/number", R"({"addr": 34432, "value": 4294967296})", "HTTP/1.1 400 Bad Request"},
        {"/api/text", R"({"addr": 28304, "text": 5})", "HTTP/1.1 400 Bad Request"},
        {"/api/other", R"({"addr": 1})", "HTTP/1.1 404 Not Found"},
    };
    for (const auto& c : cases) EXPECT_EQ(status_line(post(c.path, c.body)), c.status) << c.path << " " << c.body;
    // One report carries at most 249 bytes of text: 250 are refused, not cut.
    EXPECT_EQ(status_line(post("/api/text", R"({"addr": 28304, "text": ")" + std::string(250, 'a') + "\"}")),
              "HTTP/1.1 413 Payload Too Large");
    EXPECT_EQ(status_line(post("/api/text", R"({"addr": 28304, "text": ")" + std::string(249, 'a') + "\"}")),
              "HTTP/1.1 204 No Content");
    EXPECT_TRUE(panel_.wait_until([&] { return panel_.log().size() == 1; }, 2s)) << "only the last input went out";
}

TEST_F(PanelWebTest, EventStreamCarriesTheChangedWordsAndFrames)
{
    const uint64_t seen = panel_.change_seq();
    const int fd = connect_to_server();
    const std::string request = "GET /api/events?since=" + std::to_string(seen) + " HTTP/1.1\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    // The controller writes "AB" to 0x9640, the panel acknowledges.
    const panelemu::Bytes write = panelemu::frame_var_write(0x9640, {0x4142});
    ASSERT_EQ(::write(line_, write.data(), write.size()), static_cast<ssize_t>(write.size()));

    const std::string stream = read_until(fd, "write acknowledged");
    close(fd);
    EXPECT_NE(stream.find("Content-Type: text/event-stream"), std::string::npos);
    EXPECT_NE(stream.find("event: change"), std::string::npos);
    EXPECT_NE(stream.find("[38464,[16706]]"), std::string::npos) << stream;
    EXPECT_NE(stream.find("\"meaning\":\"write 1 words at 0x9640\""), std::string::npos) << stream;
    EXPECT_NE(stream.find("write acknowledged"), std::string::npos) << stream;
}

TEST(FrameMeaning, NamesThePanelsSystemVariables)
{
    const auto at = panelemu::Clock::now();
    const auto meaning = [&](const panelemu::Bytes& bytes, panelemu::Direction dir) {
        return vunit::describe_frame({0, dir, at, bytes}, at)["meaning"].asString();
    };
    const auto out = panelemu::Direction::FromController;
    const auto in = panelemu::Direction::ToController;
    EXPECT_EQ(meaning(panelemu::frame_var_write(0x0084, {0x5A01, 70}), out), "switch to page 70");
    EXPECT_EQ(meaning({0x5A, 0xA5, 0x07, 0x82, 0x00, 0xE8, 0x5A, 0x01, 0x00, 0x07}, out), "open the pop-up window (page 7)");
    EXPECT_EQ(meaning({0x5A, 0xA5, 0x04, 0x82, 0x00, 0xE8, 0x00}, out), "close the pop-up window");
    EXPECT_EQ(meaning(panelemu::frame_var_write(0x0082, {0x5000, 30000}), out), "brightness 80% (dimmed 0%), dims after 300 s");
    EXPECT_EQ(meaning(panelemu::frame_var_read(0x0014, 1), out), "ask the current page");
    EXPECT_EQ(meaning(panelemu::frame_var_read(0x9640, 16), out), "read 16 words at 0x9640");
    EXPECT_EQ(meaning(panelemu::frame_key_report(0x96FF, 18), in), "1 words of 0x96FF");
    EXPECT_EQ(meaning(panelemu::frame_write_ack(), in), "write acknowledged");
    EXPECT_EQ(meaning({0x5A, 0xA5, 0x03}, in), "not a whole frame");
    EXPECT_EQ(meaning({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, in), "not a whole frame");
}

}  // namespace
