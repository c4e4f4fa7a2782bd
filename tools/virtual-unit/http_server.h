#pragma once
// A small HTTP/1.1 server on plain POSIX sockets, bound to 127.0.0.1 only:
// the virtual unit's page is for the workstation it runs on. One request per
// connection (the answer closes it), one thread per connection so that a
// long-lived event stream does not hold up the others.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vunit {

struct HttpRequest {
    std::string method;
    std::string path;   // without the query
    std::string query;  // after '?', undecoded
    std::string body;
};

// What a handler uses to answer. Either send() once, or start_stream() and
// then write() pieces until it returns false (the browser went away or the
// server stops).
class HttpReply {
public:
    explicit HttpReply(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
    // `headers`: more header lines, each "Name: value".
    bool send(int status, const std::string& content_type, const std::string& body,
              const std::vector<std::string>& headers = {});
    bool start_stream(const std::string& content_type);
    bool write(const std::string& piece);
    bool stopping() const { return stopping_.load(); }

private:
    bool write_all(const std::string& bytes);
    int fd_;
    const std::atomic<bool>& stopping_;
};

using HttpHandler = std::function<void(const HttpRequest&, HttpReply&)>;

class HttpServer {
public:
    HttpServer() = default;
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1:`port` (0: a free port the kernel picks). False with
    // the reason in *error.
    bool listen(uint16_t port, std::string* error);
    uint16_t port() const { return port_; }

    // Accepts and serves on its own thread until stop().
    void start(HttpHandler handler);
    // Closes the listening socket and every open connection, then joins all
    // threads. Handlers see stopping() and their writes fail.
    void stop();

private:
    struct Connection {
        int fd;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void accept_loop();
    void serve(Connection* connection);
    void reap_finished();

    HttpHandler handler_;
    int listen_fd_ = -1;
    int wake_fd_[2] = {-1, -1};  // self-pipe that ends the accept loop's poll
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mu_;  // guards connections_
    std::list<Connection> connections_;
};

// Reads the request head and body from `fd`. False for anything malformed,
// a head above 16 KiB or a body above 64 KiB.
bool http_read_request(int fd, HttpRequest* request);

// Value of `name` in a query string "a=1&b=2", undecoded; "" when absent.
std::string http_query_value(const std::string& query, const std::string& name);
// A query value's text: "%5B" and the like as their bytes, '+' as a blank.
// A '%' without two hex digits after it stays as it is.
std::string http_percent_decode(const std::string& value);

}  // namespace vunit
