// The panel's web front end over a real socket on 127.0.0.1, with the panel
// emulator on a pseudo-terminal: what the page sends reaches the line as the
// panel's own reports, what is malformed or too large is refused, the event
// stream carries what changed, a typed password never leaves in the clear,
// and the saved capture decodes to the log.
#include "tools/line-decode/capture.h"
#include "tools/line-decode/follower.h"
#include "tools/line-decode/line_decode.h"
#include "tools/panel-emulator/gbk_text.h"
#include "tools/panel-emulator/panel_emulator.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"
#include "tools/virtual-unit/frame_meaning.h"
#include "tools/virtual-unit/http_server.h"
#include "tools/virtual-unit/line_capture.h"
#include "tools/virtual-unit/panel_web.h"
#include "tools/virtual-unit/panel_web_access.h"
#include "tests/tools/virtual-unit/http_client.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The fixture builds its emulator in a member initializer, where no statement can set a field, so
// this returns a finished Options value; the other options keep their defaults.
panelemu::Options with_log_limit(size_t limit)
{
    panelemu::Options options;
    options.log_limit = limit;
    return options;
}

// Fixed, so that tests can write out the cookies and addresses they expect. It has the 32
// lower-case hex digits that panel_web_token() is checked for below.
constexpr char kToken[] = "00112233445566778899aabbccddeeff";

// A request runs through the server's handler, PageAccess and PanelWeb to the emulator, whose
// reports leave through the pseudo-terminal and are read back at line_. The log limit is a
// template parameter because panel_ is built with the fixture, before SetUp() could choose one.
template <size_t kLogLimit>
class PanelWebOn : public ::testing::Test {
protected:
    void SetUp() override
    {
        web_root_.write("index.html", "<!doctype html><title>panel</title>");
        std::string error;
        // Port 0 lets the system pick a free port. The order matters: PageAccess needs the port
        // that listen() settled, and the handler uses access_, so it must exist before start().
        ASSERT_TRUE(server_.listen(0, &error)) << error;
        access_ = std::make_unique<vunit::PageAccess>(server_.port(), kToken);
        server_.start([this](const vunit::HttpRequest& r, vunit::HttpReply& reply) {
            // A request that admit() turns down never reaches web_; the client still gets an
            // answer, such as the 401 and 403 the access test looks for.
            if (access_->admit(r, reply)) web_.handle(r, reply);
        });
        // The controller's end of the line, to read what the panel reports.
        line_ = open(pty_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(line_, 0);
    }

    // GoogleTest calls this even when an ASSERT in SetUp() failed, hence the test for a line_ that
    // was never opened. Stopping the server here also matters because its handler uses access_,
    // which is declared after server_ and so destroyed before it.
    void TearDown() override
    {
        web_.stop();
        server_.stop();
        if (line_ >= 0) close(line_);
    }

    std::string port() const { return std::to_string(server_.port()); }
    // The head fields every request of the page's own tab carries.
    std::string own() const { return "Host: 127.0.0.1:" + port() + "\r\nCookie: kestrim7_" + port() + "=" + kToken + "\r\n"; }

    // Sends `raw` on a connection of its own and reads the one answer.
    std::string exchange(const std::string& raw) const
    {
        // A connection per request keeps one refusal, after which the server may close, from
        // spoiling the next. With no answer in five seconds the result is "", which then fails the
        // caller's status comparison.
        vunittest::HttpClient client(server_.port());
        EXPECT_TRUE(client.send(raw));
        return client.answer();
    }

    std::string get(const std::string& target) const { return exchange("GET " + target + " HTTP/1.1\r\n" + own() + "\r\n"); }

    std::string post(const std::string& path, const std::string& body) const
    {
        // The cookie alone does not let a POST in: without the Origin it would get 403, and
        // without the JSON type 415. Content-Length counts bytes, so Chinese text in UTF-8 is
        // measured correctly.
        return exchange("POST " + path + " HTTP/1.1\r\n" + own() + "Origin: http://127.0.0.1:" + port() +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body);
    }

    // What reached the controller's end of the line within a second.
    panelemu::Bytes line_bytes(size_t at_least) const
    {
        panelemu::Bytes got;
        // Callers pass the exact length of the frame they expect. A late or short frame ends the
        // loop at the deadline and fails their comparison, and surplus bytes that came in the same
        // read fail it too.
        const auto deadline = std::chrono::steady_clock::now() + 1s;
        while (got.size() < at_least && std::chrono::steady_clock::now() < deadline) {
            uint8_t buffer[512];
            // The descriptor is non-blocking, so an idle line returns -1 at once; the short sleep
            // below keeps the loop from spinning until the deadline.
            const ssize_t n = read(line_, buffer, sizeof buffer);
            if (n > 0) {
                got.insert(got.end(), buffer, buffer + n);
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
        return got;
    }

    // The controller sends `frame` as it would on its UART.
    void controller_sends(const panelemu::Bytes& frame) const
    {
        // A failed ASSERT leaves this helper but not the test that called it, which goes on and
        // usually fails at its next wait for the log.
        ASSERT_EQ(::write(line_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }

    // Waits until the panel's log holds `count` entries.
    void logged(size_t count) const
    {
        // Waits for at least this many entries, so a test that must rule out extra ones has to
        // compare the size itself afterwards.
        ASSERT_TRUE(panel_.wait_until([&] { return panel_.log().size() >= count; }, 5s))
            << panel_.log().size() << " of " << count << " entries logged";
    }

    // The declaration order is the construction order and must stay: panel_ takes the master
    // descriptor of pty_, and web_ takes panel_ and the path of web_root_. Destruction runs the
    // other way, so web_ goes before the panel it was given.
    testsupport::TempDir web_root_;
    testsupport::Pty pty_;
    panelemu::PanelEmulator panel_{pty_.master_fd(), with_log_limit(kLogLimit)};
    vunit::PanelWeb web_{panel_, web_root_.path(), "test-line"};
    vunit::HttpServer server_;
    // A pointer, since the port it is bound to is not known until SetUp() has called listen().
    std::unique_ptr<vunit::PageAccess> access_;
    int line_ = -1;
};

using PanelWebTest = PanelWebOn<100000>;

using vunittest::body_of;
using vunittest::status_line;

Json::Value json_of(const std::string& answer)
{
    Json::Value value;
    std::istringstream in(body_of(answer));
    Json::CharReaderBuilder builder;
    // A body that does not parse is recorded as a failure with the start of the answer, but the
    // caller still gets a value back and carries on.
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors << answer.substr(0, 300);
    return value;
}

// The lines of a capture that hold entries, without its comments.
std::vector<std::string> entry_lines(const std::string& capture)
{
    std::vector<std::string> lines;
    std::istringstream in(capture);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

// The client writes the target exactly as given, so the dot segments, plain or as %2e%2e, reach
// the server without being folded first as a browser would do.
TEST_F(PanelWebTest, ServesOnlyThePageFilesOfItsFolder)
{
    EXPECT_EQ(status_line(get("/")), "HTTP/1.1 200 OK");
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
        EXPECT_EQ(status_line(get(c.target)), c.status) << c.target;
    }
    EXPECT_EQ(status_line(exchange("DELETE / HTTP/1.1\r\n" + own() + "\r\n")), "HTTP/1.1 405 Method Not Allowed");
    // This carries neither Host nor token and still gets 400, not 403: a request that cannot be
    // parsed is answered by the server itself and never reaches PageAccess.
    EXPECT_EQ(status_line(exchange("garbage\r\n\r\n")), "HTTP/1.1 400 Bad Request");
    // No byte of the body is sent, so the refusal has to come from the declared length; a server
    // that waited for the body would leave the client without an answer.
    EXPECT_EQ(status_line(exchange("POST /api/key HTTP/1.1\r\n" + own() + "Content-Length: 99999999\r\n\r\n")),
              "HTTP/1.1 413 Payload Too Large");
}

// Another page in the technician's browser, a name rebound to 127.0.0.1 or a
// script without the run's token gets nothing of the page and presses no key;
// the page's own tab and a script with the token do. Every answer keeps
// itself out of frames, sniffing, caches and referrers.
TEST_F(PanelWebTest, OnlyThePagesOwnTabGetsIn)
{
    const std::string p = port();
    const std::string host = "Host: 127.0.0.1:" + p + "\r\n";
    const std::string cookie = "Cookie: kestrim7_" + p + "=" + kToken + "\r\n";
    const std::string bearer = std::string("Authorization: Bearer ") + kToken + "\r\n";
    const std::string json = "Content-Type: application/json\r\n";
    const std::string own_origin = "Origin: http://127.0.0.1:" + p + "\r\n";
    // The rows also fix the order of the checks. A wrong Host gives 403 even with a good cookie, a
    // foreign Origin gives 403 even with a good Bearer token, and the cross-site POST, wrong in
    // both Origin and type, gets 403 rather than 415. A script with the Bearer header needs no
    // Origin, but still needs the JSON type.
    const struct {
        const char* what;
        std::string request;  // method and target
        std::string fields;
        const char* status;
    } cases[] = {
        {"no Host", "GET /", cookie, "403 Forbidden"},
        {"a rebound name", "GET /api/log", "Host: rebound.example:" + p + "\r\n" + cookie, "403 Forbidden"},
        {"another port", "GET /", "Host: 127.0.0.1:1\r\n" + cookie, "403 Forbidden"},
        {"localhost", "GET /", "Host: localhost:" + p + "\r\n" + cookie, "200 OK"},
        {"[::1]", "GET /", "Host: [::1]:" + p + "\r\n" + cookie, "200 OK"},
        {"no token", "GET /", host, "401 Unauthorized"},
        {"the page's files without a token", "GET /index.html", host, "401 Unauthorized"},
        {"the event stream without a token", "GET /api/events", host, "401 Unauthorized"},
        {"the cookie of another port", "GET /", host + "Cookie: kestrim7_1=" + kToken + "\r\n", "401 Unauthorized"},
        {"a wrong cookie", "GET /", host + "Cookie: kestrim7_" + p + "=00112233445566778899aabbccddeefe\r\n",
         "401 Unauthorized"},
        {"the cookie among others", "GET /", host + "Cookie: a=b; kestrim7_" + p + "=" + kToken + "; c=d\r\n", "200 OK"},
        {"the Bearer header", "GET /api/log", host + bearer, "200 OK"},
        {"a wrong Bearer header", "GET /api/log", host + "Authorization: Bearer 0011\r\n", "401 Unauthorized"},
        {"a wrong token in the address", "GET /?token=0011", host, "401 Unauthorized"},
        {"a foreign Origin, whatever it holds", "GET /api/log", host + bearer + "Origin: http://evil.example\r\n",
         "403 Forbidden"},
        {"Origin null", "GET /api/log", host + cookie + "Origin: null\r\n", "403 Forbidden"},
        {"a cross-site simple POST", "POST /api/key",
         host + cookie + "Origin: http://127.0.0.1:1\r\nContent-Type: text/plain\r\n", "403 Forbidden"},
        {"a POST with the cookie and no Origin", "POST /api/key", host + cookie + json, "403 Forbidden"},
        {"the page's POST as text", "POST /api/key", host + cookie + own_origin + "Content-Type: text/plain\r\n",
         "415 Unsupported Media Type"},
        {"a script's POST without a type", "POST /api/key", host + bearer, "415 Unsupported Media Type"},
        {"the page's POST", "POST /api/key", host + cookie + own_origin + json, "204 No Content"},
        {"the page's POST as localhost", "POST /api/key",
         host + cookie + "Origin: http://localhost:" + p + "\r\nContent-Type: application/json; charset=utf-8\r\n",
         "204 No Content"},
        {"a script's POST", "POST /api/key", host + bearer + json, "204 No Content"},
    };
    // 25855 is 0x64FF. The same body goes with every row, the refused ones included, so a POST to
    // the key path that was let in by mistake would put a report on the line and upset the count
    // below.
    const std::string key = R"({"addr": 25855, "code": 6})";
    size_t let_in = 0;
    for (const auto& c : cases) {
        const std::string answer = exchange(c.request + " HTTP/1.1\r\n" + c.fields +
                                            "Content-Length: " + std::to_string(key.size()) + "\r\n\r\n" + key);
        EXPECT_EQ(status_line(answer), std::string("HTTP/1.1 ") + c.status) << c.what;
        for (const char* field : {"\r\nContent-Security-Policy: frame-ancestors 'none'\r\n",
                                  "\r\nX-Content-Type-Options: nosniff\r\n", "\r\nReferrer-Policy: no-referrer\r\n",
                                  "\r\nCache-Control: no-store\r\n"})
            EXPECT_NE(answer.find(field), std::string::npos) << c.what << ": " << answer;
        // Counts the accepted key presses from the table itself, so rows can be added without
        // changing a number; here it ends at 3.
        if (std::string(c.status) == "204 No Content") ++let_in;
    }
    // Only the key reports that were let in reached the line.
    ASSERT_TRUE(panel_.flush());
    logged(let_in);
    // logged() is content with more entries than asked for; this equality is what shows that no
    // refused request pressed a key.
    EXPECT_EQ(panel_.log().size(), let_in);

    const std::string rebound = exchange("GET / HTTP/1.1\r\nHost: rebound.example:" + p + "\r\n\r\n");
    EXPECT_EQ(body_of(rebound).rfind("host \"rebound.example:" + p + "\" refused", 0), 0u) << rebound;
    const std::string without = body_of(exchange("GET / HTTP/1.1\r\n" + host + "\r\n"));
    EXPECT_NE(without.find("open the address kestrim7-panel-web printed"), std::string::npos) << without;
    // The hint goes to a client that has not shown the token, so it may say where the address was
    // printed but must not quote the token.
    EXPECT_EQ(without.find(kToken), std::string::npos);
}

// The printed address, loaded once, leaves the token as the cookie of this
// port only and sends the browser on to the page; each run has its own token.
TEST_F(PanelWebTest, ThePrintedAddressSetsTheCookieOfItsPort)
{
    EXPECT_EQ(access_->address(), "http://127.0.0.1:" + port() + "/?token=" + kToken);
    const std::string answer =
        exchange(std::string("GET /?token=") + kToken + " HTTP/1.1\r\nHost: 127.0.0.1:" + port() + "\r\n\r\n");
    // The redirect goes to the bare "/", so the token does not stay in the address of the page
    // that is finally shown.
    EXPECT_EQ(status_line(answer), "HTTP/1.1 303 See Other");
    EXPECT_NE(answer.find("\r\nLocation: /\r\n"), std::string::npos) << answer;
    // Browsers do not keep cookies apart by port, so the port is part of the name and two running
    // instances do not overwrite each other's. HttpOnly hides the token from page scripts, and
    // SameSite=Strict keeps it out of requests started by other sites.
    EXPECT_NE(answer.find("\r\nSet-Cookie: kestrim7_" + port() + "=" + kToken + "; HttpOnly; SameSite=Strict; Path=/\r\n"),
              std::string::npos)
        << answer;

    std::string error;
    // Two tokens are drawn in a row: both calls must succeed without sharing a value, and the
    // pattern asks for 32 hex digits, which is 16 bytes.
    const std::string one = vunit::panel_web_token(&error);
    const std::string two = vunit::panel_web_token(&error);
    EXPECT_TRUE(std::regex_match(one, std::regex("[0-9a-f]{32}"))) << one << error;
    EXPECT_NE(one, two);
}

TEST_F(PanelWebTest, InputsGoOutAsThePanelsReports)
{
    EXPECT_EQ(status_line(post("/api/key", R"({"addr": 25855, "code": 1})")), "HTTP/1.1 204 No Content");
    // Nine bytes: two of header, one of length, one of command, two of address, one for the word
    // count and two for the code. Decimal 25855 in the JSON is address 0x64FF.
    EXPECT_EQ(line_bytes(9), panelemu::frame_key_report(0x64FF, 1));

    EXPECT_EQ(status_line(post("/api/text", R"({"addr": 28304, "text": "10.0.0.1"})")), "HTTP/1.1 204 No Content");
    // The 8 characters are followed by the end mark FF FF, which makes 10 bytes after the 7 that
    // lead every such report, 17 in all.
    EXPECT_EQ(line_bytes(17), panelemu::frame_text_report(0x6E90, panelemu::utf8_to_gbk("10.0.0.1")));

    EXPECT_EQ(status_line(post("/api/text", R"({"addr": 33568, "text": "整流器"})")), "HTTP/1.1 204 No Content");
    // The text arrives as UTF-8 but leaves as GBK: three characters of two bytes each, the
    // two-byte end mark and the 7 leading bytes make 15.
    EXPECT_EQ(line_bytes(15), panelemu::frame_text_report(0x8320, panelemu::utf8_to_gbk("整流器")));

    EXPECT_EQ(status_line(post("/api/number", R"({"addr": 34433, "value": 115200})")), "HTTP/1.1 204 No Content");
    // 115200 is 0x1C200 and does not fit one 16-bit word, so the number goes out as two words, 4
    // bytes after the leading 7.
    EXPECT_EQ(line_bytes(11), panelemu::frame_number_report(0x8681, 115200));
}

TEST_F(PanelWebTest, RefusesInputsOutOfRange)
{
    // The numbers sit one step outside their ranges: 65536 for a 16-bit address or code,
    // 4294967296 for a 32-bit value. They must be refused and not wrapped, since 65536 cut to 16
    // bits would be a valid 0.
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
    // Waits for exactly one entry: had any refused input above gone out as well, the log would
    // hold more and this would time out.
    EXPECT_TRUE(panel_.wait_until([&] { return panel_.log().size() == 1; }, 2s)) << "only the last input went out";
}

TEST_F(PanelWebTest, EventStreamCarriesTheChangedWordsAndFrames)
{
    // Taken before the write and passed as since, so the stream includes the change even if the
    // panel handles the write before the server has read the request.
    const uint64_t seen = panel_.change_seq();
    vunittest::HttpClient events(server_.port());
    ASSERT_TRUE(events.send("GET /api/events?since=" + std::to_string(seen) + " HTTP/1.1\r\n" + own() + "\r\n"));
    // The controller writes "AB" to 0x9640, the panel acknowledges.
    const panelemu::Bytes write = panelemu::frame_var_write(0x9640, {0x4142});
    ASSERT_EQ(::write(line_, write.data(), write.size()), static_cast<ssize_t>(write.size()));

    // The acknowledgement comes last in this exchange, so once its text has arrived the changed
    // word and the write's own entry are expected to be in the stream as well.
    const std::string stream = events.read_until("write acknowledged");
    EXPECT_NE(stream.find("Content-Type: text/event-stream"), std::string::npos);
    EXPECT_NE(stream.find("event: change"), std::string::npos);
    // Addresses and words are decimal in the stream: 38464 is 0x9640 and 16706 is 0x4142, the
    // letters "AB".
    EXPECT_NE(stream.find("[38464,[16706]]"), std::string::npos) << stream;
    EXPECT_NE(stream.find("\"meaning\":\"write 1 words at 0x9640\""), std::string::npos) << stream;
    EXPECT_NE(stream.find("write acknowledged"), std::string::npos) << stream;
}

TEST(FrameMeaning, NamesThePanelsSystemVariables)
{
    const auto at = panelemu::Clock::now();
    // Index and time are fixed because these checks concern the direction and the bytes alone; no
    // panel or server is needed.
    const auto meaning = [&](const panelemu::Bytes& bytes, panelemu::Direction dir) {
        return vunit::describe_frame({0, dir, at, bytes})["meaning"].asString();
    };
    const auto out = panelemu::Direction::FromController;
    const auto in = panelemu::Direction::ToController;
    EXPECT_EQ(meaning(panelemu::frame_var_write(0x0084, {0x5A01, 70}), out), "switch to page 70");
    EXPECT_EQ(meaning({0x5A, 0xA5, 0x07, 0x82, 0x00, 0xE8, 0x5A, 0x01, 0x00, 0x07}, out), "open the pop-up window (page 7)");
    // Written out by hand because the data is a single byte, half a word, which frame_var_write()
    // with its list of words cannot express. The length 04 covers the command, the address and
    // that byte.
    EXPECT_EQ(meaning({0x5A, 0xA5, 0x04, 0x82, 0x00, 0xE8, 0x00}, out), "close the pop-up window");
    // The high byte of 0x5000 is 0x50, which is 80 percent, and the low byte 0 is the dimmed
    // level. The delay counts hundredths of a second, so 30000 reads as 300 s.
    EXPECT_EQ(meaning(panelemu::frame_var_write(0x0082, {0x5000, 30000}), out), "brightness 80% (dimmed 0%), dims after 300 s");
    EXPECT_EQ(meaning(panelemu::frame_var_read(0x0014, 1), out), "ask the current page");
    EXPECT_EQ(meaning(panelemu::frame_var_read(0x9640, 16), out), "read 16 words at 0x9640");
    EXPECT_EQ(meaning(panelemu::frame_key_report(0x96FF, 18), in), "1 words of 0x96FF");
    EXPECT_EQ(meaning(panelemu::frame_write_ack(), in), "write acknowledged");
    // The length byte promises three more bytes and none follow; the next case has six bytes but
    // does not begin with 5A A5. Both must be described without reading past what is there.
    EXPECT_EQ(meaning({0x5A, 0xA5, 0x03}, in), "not a whole frame");
    EXPECT_EQ(meaning({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, in), "not a whole frame");
}

// The controller writes the northbound password into its entry and a
// technician types it on the panel; a damaged frame carrying it arrives
// without its header, another is cut short. Whatever the program sends shows the entry as
// a password field does and never its bytes, as text, hex or words.
TEST_F(PanelWebTest, ATypedPasswordNeverLeavesInTheClear)
{
    const std::string typed = "Kx7!q\u5BC6\u7801";  // 5 ASCII characters and two Chinese ones
    const panelemu::Bytes gbk = panelemu::utf8_to_gbk(typed);
    // Pins the GBK bytes, because the frames and the leak patterns below spell them out by hand:
    // five single bytes and two pairs, 9 bytes for 7 characters.
    ASSERT_EQ(gbk, (panelemu::Bytes{0x4B, 0x78, 0x37, 0x21, 0x71, 0xC3, 0xDC, 0xC2, 0xEB}));
    // 0x83D0 is the 33744 used in the JSON below. Nine bytes fill four and a half words, so the
    // last word is EB and a zero.
    controller_sends(panelemu::frame_var_write(0x83D0, {0x4B78, 0x3721, 0x71C3, 0xDCC2, 0xEB00}));
    logged(2);  // the write and its acknowledgement
    EXPECT_EQ(status_line(post("/api/text", R"({"addr": 33744, "text": ")" + typed + "\"}")),
              "HTTP/1.1 204 No Content");
    logged(3);
    // Starts at the address, with header, length and command gone: 3 bytes, then the 9 of the
    // password and the end mark, 14 in all.
    panelemu::Bytes damaged = {0x83, 0xD0, 0x05};
    damaged.insert(damaged.end(), gbk.begin(), gbk.end());
    damaged.insert(damaged.end(), {0xFF, 0xFF});
    panel_.inject_raw(damaged);
    // The length 0C announces 12 bytes but just 8 follow, so the frame breaks off inside the
    // password.
    panel_.inject_raw({0x5A, 0xA5, 0x0C, 0x83, 0x83, 0xD0, 0x05, 0x4B, 0x78, 0x37, 0x21});
    logged(5);

    vunittest::HttpClient events(server_.port());
    ASSERT_TRUE(events.send("GET /api/events?since=0 HTTP/1.1\r\n" + own() + "\r\n"));
    // The cut frame is the last thing logged: it may have lost the address
    // that showed it secret, so all of it after the header is masked.
    const std::string cut = R"("hex":"5A A5 0C 83 2A 2A 2A 2A 2A 2A 2A")";
    const std::string stream = events.read_until(cut);
    EXPECT_NE(stream.find(cut), std::string::npos) << stream;
    const std::string snapshot = get("/api/snapshot");
    const std::string capture = get("/api/capture");
    // 2000 is the largest limit the log accepts, so this asks for as much as a client can get in
    // one answer.
    const std::string log = get("/api/log?limit=2000");

    // The password in the forms an answer could carry it: plain text, GBK as hex with and without
    // spaces and in both cases, a run that starts in the middle of a word, decimal words (0x4B78
    // is 19320, 0x3721 is 14113) and a JSON escape.
    const std::string leaks[] = {
        "Kx7!q", "\u5BC6\u7801", "4B 78 37 21", "4b78372171", "4B78372171", "78 37 21 71",
        std::to_string(0x4B78) + ",", std::to_string(0x3721), "\\u5bc6",
    };
    const struct {
        const char* what;
        const std::string& body;
    } sent[] = {{"events", stream}, {"snapshot", snapshot}, {"capture", capture}, {"log", log}};
    for (const auto& s : sent) {
        for (const std::string& leak : leaks) EXPECT_EQ(s.body.find(leak), std::string::npos) << s.what << ": " << leak;
    }

    // Seven characters, seven marks, then the panel's end mark and zeros.
    const std::string vars = json_of(snapshot)["vars"].asString();
    // The string holds four hex digits per word from address 0, so an entry starts at four times
    // its address. The sixteen words here are seven marks and the end mark, which take five words,
    // then eleven zero words.
    EXPECT_EQ(vars.substr(0x83D0 * 4, 16 * 4), "2a2a2a2a2a2a2aff" "ff00" + std::string(11 * 4, '0'));
    // The same entry in decimal: 10794 is 0x2A2A, 11007 is 0x2AFF and 65280 is 0xFF00. Six words
    // are listed because the typed report wrote six: 9 bytes, FF FF and one byte of padding.
    EXPECT_NE(stream.find("[33744,[10794,10794,10794,11007,65280,0]]"), std::string::npos) << stream;
    // Frames keep their length: the data of the entry masked, a piece without a header masked whole.
    const std::vector<std::string> lines = entry_lines(body_of(capture));
    // In order: the controller's write, its acknowledgement, the typed report, the damaged frame
    // and the cut one. ASSERT, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 5u) << body_of(capture);
    EXPECT_NE(lines[0].find("to-panel 5A A5 0D 82 83 D0 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A"), std::string::npos);
    EXPECT_NE(lines[2].find("from-panel 5A A5 10 83 83 D0 06 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A"), std::string::npos);
    EXPECT_NE(lines[3].find("from-panel 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A"), std::string::npos);
    // The pattern is tied to the end of the line, so it also fails if any unmasked byte followed
    // the seven masked ones.
    EXPECT_TRUE(std::regex_search(lines[4], std::regex(" from-panel 5A A5 0C 83( 2A){7}$"))) << lines[4];
}

// The page's saved capture, read back by the line decoder's own library:
// the log's frames in their order, their bytes, and the line's gap marked.
TEST_F(PanelWebTest, TheSavedCaptureDecodesToTheLogInOrder)
{
    controller_sends(panelemu::frame_var_write(0x0084, {0x5A01, 20}));
    logged(2);
    panel_.inject_key(0x64FF, 1);
    logged(3);
    panel_.detach_line();
    // The same descriptor is attached again while the controller's end stayed open, so the read
    // that follows travels over the same pseudo-terminal after the gap.
    panel_.attach_line(pty_.master_fd());
    controller_sends(panelemu::frame_var_read(0x0014, 1));
    logged(7);  // the two marks, the read and its reply
    // Taken after the last expected entry has arrived, so this copy and the capture fetched next
    // describe the same traffic.
    const std::vector<panelemu::LoggedFrame> log = panel_.log();

    const std::string answer = get("/api/capture");
    EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
    EXPECT_TRUE(std::regex_search(answer, std::regex("\r\nContent-Disposition: attachment; "
                                                     "filename=\"kestrim7-capture-[0-9]{8}-[0-9]{6}\\.txt\"\r\n")))
        << answer.substr(0, 400);
    const std::string capture = body_of(answer);
    EXPECT_TRUE(std::regex_search(capture, std::regex("^# kestrim7-panel-web capture of test-line at 115200 baud, "
                                                      "saved [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\\.[0-9]{3}\n")))
        << capture.substr(0, 200);

    const std::vector<std::string> lines = entry_lines(capture);
    ASSERT_EQ(lines.size(), log.size()) << capture;
    const std::string time = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\\.[0-9]{3}";
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(time + " line-lost test-line: detached"))) << lines[3];
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(time + " line-back"))) << lines[4];

    linedecode::Capture read = linedecode::read_capture(capture, linedecode::detect_format(capture));
    // The marks are checked above on the text; the chunks here are the frames.
    read.chunks.erase(std::remove_if(read.chunks.begin(), read.chunks.end(),
                                     [](const linedecode::Chunk& c) { return !c.mark.empty(); }),
                      read.chunks.end());
    // Points into log, which is const and outlives the loop below. Marks carry no bytes, which is
    // how they are told from frames here.
    std::vector<const panelemu::LoggedFrame*> frames;
    for (const panelemu::LoggedFrame& f : log)
        if (!f.bytes.empty()) frames.push_back(&f);
    // Must stop the test on a mismatch, because the loop below uses one index for the log, the
    // chunks and the decoded lines.
    ASSERT_EQ(read.chunks.size(), frames.size());
    const screenmap::ScreenMap& map = screenmap::ScreenMap::builtin();
    std::vector<std::string> decoded = linedecode::decode_capture(read, map);
    // The decoder may print the marks among the frames: compare the frames' lines.
    decoded.erase(std::remove_if(decoded.begin(), decoded.end(),
                                 [](const std::string& l) { return l.find(" line-") != std::string::npos; }),
                  decoded.end());
    ASSERT_EQ(decoded.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        // The two libraries name directions from opposite ends: what the emulator calls
        // FromController is ToPanel for the decoder.
        const bool to_panel = frames[i]->dir == panelemu::Direction::FromController;
        const auto dir = to_panel ? screenmap::Direction::ToPanel : screenmap::Direction::FromPanel;
        EXPECT_EQ(read.chunks[i].bytes, frames[i]->bytes) << i;
        EXPECT_EQ(read.chunks[i].dir, dir) << i;
        EXPECT_EQ(read.chunks[i].time, vunit::capture_time(frames[i]->wall)) << i;
        // A decoded line may hold more than the description, so the description is looked for
        // inside it rather than compared as a whole.
        EXPECT_NE(decoded[i].find(linedecode::describe_frame(frames[i]->bytes, dir, map)), std::string::npos)
            << i << ": " << decoded[i];
    }
}

using SmallLogTest = PanelWebOn<40>;

TEST_F(SmallLogTest, TheLogStaysWithinItsBoundAndIsSavedWhole)
{
    for (uint16_t code = 0; code < 60; ++code) panel_.inject_key(0x64FF, code);
    ASSERT_TRUE(panel_.flush());
    // The index keeps counting when old entries are dropped, so the 60th key report has index 59
    // although the log never holds more than 40. The check for an empty log comes first because
    // back() on an empty one is undefined.
    ASSERT_TRUE(panel_.wait_until([&] { return !panel_.log().empty() && panel_.log().back().index == 59; }));
    const std::string capture = body_of(get("/api/capture"));
    EXPECT_NE(capture.find("# 40 entries, oldest first; 20 older ones dropped (the log keeps the newest 40)\n"),
              std::string::npos)
        << capture.substr(0, 300);
    const std::vector<std::string> lines = entry_lines(capture);
    ASSERT_EQ(lines.size(), 40u);
    // Codes 0 to 19 were dropped, so the oldest saved code is 20 (0x14) and the newest is 59
    // (0x3B).
    EXPECT_NE(lines.front().find("from-panel 5A A5 06 83 64 FF 01 00 14"), std::string::npos) << lines.front();
    EXPECT_NE(lines.back().find("from-panel 5A A5 06 83 64 FF 01 00 3B"), std::string::npos) << lines.back();
    // Asking for more entries than the log holds is not an error; the answer has the 40 there are.
    EXPECT_EQ(json_of(get("/api/log?limit=2000"))["frames"].size(), 40u);
}

TEST_F(PanelWebTest, TheLogFiltersByDirectionPageAndWidget)
{
    controller_sends(panelemu::frame_var_write(0x9640, {0x4142}));  // gbk_device_name[0], page 70
    logged(2);
    panel_.inject_key(0x64FF, 1);  // key_menu_info, page 20
    logged(3);
    controller_sends(panelemu::frame_var_write(0x5003, {1}));  // the status strip, every page
    logged(5);
    panel_.detach_line();
    logged(6);

    // Each entry as "direction meaning-or-first-widget", oldest first.
    const auto shown = [&](const std::string& query) {
        // An entry without widgets, such as an acknowledgement or a line mark, is shown by its cmd
        // instead, so that it can still be recognised in the lists below.
        std::vector<std::string> out;
        const Json::Value log = json_of(get("/api/log" + query));
        for (const Json::Value& f : log["frames"]) {
            const Json::Value& w = f["widgets"];
            out.push_back(f["dir"].asString() + " " + (w.empty() ? f["cmd"].asString() : w[0]["name"].asString()));
        }
        return out;
    };
    using Lines = std::vector<std::string>;
    EXPECT_EQ(shown(""), (Lines{"to-panel gbk_device_name[0]", "from-panel ack", "from-panel key_menu_info",
                                "to-panel icon_global_usb_state", "from-panel ack", "line line-lost"}));
    // Filtering by a panel direction drops the line mark, whereas the page and widget filters
    // below keep it, so a gap in the line still shows among the selected frames.
    EXPECT_EQ(shown("?dir=from-panel"), (Lines{"from-panel ack", "from-panel key_menu_info", "from-panel ack"}));
    // The status strip's write is left out although the strip is on every page, and so are the
    // acknowledgements, which name no widget.
    EXPECT_EQ(shown("?page=70"), (Lines{"to-panel gbk_device_name[0]", "line line-lost"}));
    // %5B and %5D are the square brackets, so the query has to be decoded before names are
    // compared.
    EXPECT_EQ(shown("?widget=gbk_device_name%5B0%5D&dir=to-panel"), (Lines{"to-panel gbk_device_name[0]"}));
    // Part of a name is enough for a match, and filters given together must both hold: key_menu
    // finds key_menu_info, which is on page 20.
    EXPECT_EQ(shown("?widget=key_menu&page=20"), (Lines{"from-panel key_menu_info", "line line-lost"}));
    EXPECT_EQ(shown("?dir=line"), (Lines{"line line-lost"}));
    // The limit keeps the newest entries and still lists them oldest first.
    EXPECT_EQ(shown("?limit=2"), (Lines{"from-panel ack", "line line-lost"}));
    // The limit runs from 1 to 2000, so both neighbours are tried; a bad value is refused, not
    // ignored or cut to the nearest good one.
    for (const char* bad : {"?dir=up", "?page=x", "?page=70000", "?limit=0", "?limit=2001", "?limit=-1"})
        EXPECT_EQ(status_line(get(std::string("/api/log") + bad)), "HTTP/1.1 400 Bad Request") << bad;
}

TEST(PasswordField, OneMarkPerCharacterThenTheEndMark)
{
    using Words = std::vector<uint16_t>;
    // The result has as many words as the entry. In the fourth row 61 becomes one mark, FF FF
    // stays as the end, and the leftover 63 64 65 turn to zeros, so nothing of an earlier, longer
    // password shows. In the sixth, 61 and the lone lead byte C3 count as one character each.
    const struct {
        const char* what;
        Words entry;
        Words shown;
    } cases[] = {
        {"ASCII ended by FF FF", {0x6162, 0x63FF, 0xFF00, 0x0000}, {0x2A2A, 0x2AFF, 0xFF00, 0x0000}},
        {"GBK pairs are one character each", {0xC3DC, 0xC2EB, 0x61FF, 0xFF00}, {0x2A2A, 0x2AFF, 0xFF00, 0x0000}},
        {"ended by the controller's zeros", {0x6162, 0x0000, 0x0000}, {0x2A2A, 0x0000, 0x0000}},
        {"an older, longer text after the end mark", {0x61FF, 0xFF63, 0x6465}, {0x2AFF, 0xFF00, 0x0000}},
        {"a text filling the entry", {0x6162, 0x6364}, {0x2A2A, 0x2A2A}},
        {"a lead byte without its trail", {0x61C3}, {0x2A2A}},
        {"empty", {0xFFFF, 0x6162}, {0xFFFF, 0x0000}},
    };
    for (const auto& c : cases) EXPECT_EQ(vunit::password_field_words(c.entry), c.shown) << c.what;
}

}  // namespace
