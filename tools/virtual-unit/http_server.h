#pragma once
// The page's HTTP/1.1 server on Boost.Beast, bound to 127.0.0.1 only: the
// virtual unit's page is for the workstation it runs on.
//
// One I/O thread reads requests and writes answers with a deadline on each:
// a connection may wait kIdle for the first byte of its next request
// (keep-alive), and a request must then be whole within kWhole however slowly
// it drips in, so a silent or dripping client gives its place back in time.
// Each connection has a thread of its own for its handler, so that a
// long-lived event stream does not hold up the others. At most
// kMaxConnections at once; beyond them a connection is answered 503.
// Heads above kMaxHead are answered 431, bodies above kMaxBody 413. Every
// answer carries the headers that keep it out of frames, sniffing, caches and
// referrers (http_server.cpp).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vunit {

struct HttpRequest {
    std::string method;
    std::string path;   // without the query
    std::string query;  // after '?', undecoded
    std::string body;
    // The header fields as sent.
    std::vector<std::pair<std::string, std::string>> headers;

    // The first field named `name`, in any case; "" when absent.
    std::string header(const std::string& name) const;
};

// What a handler uses to answer. Either send() once, or start_stream() and
// then write() pieces until it returns false (the browser went away or the
// server stops). A stream ends its connection; a sent answer keeps it for
// the next request when the client asked for keep-alive.
class HttpReply {
public:
    virtual ~HttpReply() = default;
    // `headers`: more header fields, each "Name: value".
    virtual bool send(int status, const std::string& content_type, const std::string& body,
                      const std::vector<std::string>& headers = {}) = 0;
    virtual bool start_stream(const std::string& content_type) = 0;
    virtual bool write(const std::string& piece) = 0;
    virtual bool stopping() const = 0;
};

using HttpHandler = std::function<void(const HttpRequest&, HttpReply&)>;

class HttpServer {
public:
    static constexpr size_t kMaxHead = 8 * 1024;
    static constexpr size_t kMaxBody = 64 * 1024;
    static constexpr size_t kMaxConnections = 64;
    static constexpr std::chrono::seconds kIdle{10};
    static constexpr std::chrono::seconds kWhole{10};

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1:`port` (0: a free port the kernel picks). False with
    // the reason in *error.
    bool listen(uint16_t port, std::string* error);
    uint16_t port() const;

    // Accepts and serves on its own threads until stop().
    void start(HttpHandler handler);
    // Closes the listening socket and every open connection, then joins all
    // threads. Handlers see stopping() and their writes fail.
    void stop();

    // Beast and Asio stay inside http_server.cpp.
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Value of `name` in a query string "a=1&b=2", undecoded; "" when absent.
std::string http_query_value(const std::string& query, const std::string& name);
// A query value's text: "%5B" and the like as their bytes, '+' as a blank.
// A '%' without two hex digits after it stays as it is.
std::string http_percent_decode(const std::string& value);

}  // namespace vunit
