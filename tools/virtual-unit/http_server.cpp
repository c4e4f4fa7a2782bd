/*
 * Serves HTTP/1.1 on the loopback address with one I/O thread for the sockets and one blocking
 * thread for each admitted connection. A connection's thread loops over reading a request, running
 * the handler and answering, and for each socket operation it posts the work to the I/O thread and
 * sleeps until it ends. Connections over the limit and requests that cannot be read get a short
 * refusal, which lives on the I/O thread alone. The calls go listen, start, stop; stopping closes
 * the sockets first, so that sleeping threads wake and can be joined.
 */
#include "tools/virtual-unit/http_server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>

#include <atomic>
#include <future>
#include <list>
#include <mutex>
#include <thread>

namespace vunit {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using beast::error_code;

namespace {

// A client that stops reading its answer gives its handler back after this.
constexpr std::chrono::seconds kWrite{10};
// After a refusal the client's further bytes are read and dropped this long,
// so that closing does not reset the connection before it read the answer.
constexpr std::chrono::seconds kLinger{2};
// Refusals lingering at once; a flood beyond them is closed unanswered.
constexpr size_t kMaxRefusing = 64;

using Response = http::response<http::string_body>;
using Parser = http::request_parser<http::string_body>;
// Starts an operation on the I/O thread and hands its result to `done`.
using Done = std::function<void(error_code)>;
using Start = std::function<void(const Done&)>;

// What every answer carries: never framed by another page, never sniffed
// into another type, never cached, never named in a referrer.
template <class Fields>
void add_guard_headers(Fields& message)
{
    message.set("Content-Security-Policy", "frame-ancestors 'none'");
    message.set("X-Content-Type-Options", "nosniff");
    message.set("Referrer-Policy", "no-referrer");
    message.set(http::field::cache_control, "no-store");
}

Response make_response(int status, const std::string& content_type, std::string body,
                       const std::vector<std::string>& headers, bool keep_alive)
{
    Response response{static_cast<http::status>(status), 11};
    if (!content_type.empty()) response.set(http::field::content_type, content_type);
    // insert() keeps fields of one name side by side, so two Set-Cookie lines both go out. In
    // "Set-Cookie: a=1" the colon is at 10 and the value starts at 12, past the blank.
    for (const std::string& field : headers) {
        const size_t colon = field.find(':');
        const size_t value = field.find_first_not_of(' ', colon + 1);
        response.insert(field.substr(0, colon), value == std::string::npos ? "" : field.substr(value));
    }
    // Set after the caller's fields, so these replace any of the same name.
    add_guard_headers(response);
    response.keep_alive(keep_alive);
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

// Without this flag a program started from this process would inherit the socket and keep the
// connection or the port open after it is closed here.
void close_on_exec(int fd)
{
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// What reading one request came to.
enum class Read { Whole, Dropped, HeadTooLarge, BodyTooLarge, Malformed };

Read read_result(const error_code& ec)
{
    if (!ec) return Read::Whole;
    if (ec == http::error::header_limit) return Read::HeadTooLarge;
    if (ec == http::error::body_limit) return Read::BodyTooLarge;
    // The client went away, fell silent or dripped too long: nothing to answer.
    if (ec == http::error::end_of_stream || ec == http::error::partial_message) return Read::Dropped;
    // Beast's HTTP errors share one category and bad_method merely stands for it, so the parse
    // errors not sorted out above end here. Timeouts and resets belong to other categories and
    // count as dropped.
    if (ec.category() == make_error_code(http::error::bad_method).category()) return Read::Malformed;
    return Read::Dropped;
}

struct Connection {
    explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::thread thread;
    // Set by the connection's own thread as its last act, so a join after seeing it true hardly
    // waits.
    std::atomic<bool> done{false};
};

// A connection answered once and then let go: the 65th, or a request refused
// before its handler.
struct Refusal {
    Refusal(tcp::socket socket, Response answer) : stream(std::move(socket)), response(std::move(answer)) {}
    beast::tcp_stream stream;
    Response response;
    char sink[4096];
};

}  // namespace

struct HttpServer::Impl {
    // Declared first so that it is destroyed after the acceptor, the timer and the connections'
    // sockets, which refer to it.
    asio::io_context io{1};
    // Keeps run() from returning while no operation is pending; stop() gives it up.
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    tcp::acceptor acceptor{io};
    asio::steady_timer retry{io};
    uint16_t port = 0;
    HttpHandler handler;
    std::atomic<bool> stopping{false};
    std::thread io_thread;
    std::mutex mu;  // guards connections
    std::list<std::shared_ptr<Connection>> connections;
    size_t refusing = 0;  // I/O thread only

    // Runs `start` on the I/O thread and waits for the result it hands on.
    // Every socket is touched on the I/O thread only.
    error_code on_io(const Start& start)
    {
        // The caller sleeps until the result is there, so `start` and what it refers to on the
        // caller's stack outlive the operation. `done` must be called exactly once: without a call
        // the caller never wakes, and a second one makes the promise throw. Called on the I/O
        // thread itself, this would block the very thread that has to do the work.
        auto done = std::make_shared<std::promise<error_code>>();
        std::future<error_code> result = done->get_future();
        asio::post(io, [&start, done] { start([done](error_code ec) { done->set_value(ec); }); });
        return result.get();
    }

    void accept();
    void admit(tcp::socket socket);
    void refuse(tcp::socket socket, Response response);
    void drain(const std::shared_ptr<Refusal>& refusal);
    void serve(Connection& connection);
    Read read_request(Connection& connection, Parser& parser);
};

namespace {

// Answers one request from the connection's thread. The first send() or start_stream() uses up the
// answer even when it fails, and later ones return false. The connection goes on to another
// request only after a send() that succeeded with keep-alive; a stream always ends it.
class ConnectionReply final : public HttpReply {
public:
    ConnectionReply(HttpServer::Impl& server, Connection& connection, bool keep_alive)
        : server_(server), connection_(connection), keep_alive_(keep_alive)
    {
    }

    bool send(int status, const std::string& content_type, const std::string& body,
              const std::vector<std::string>& headers) override
    {
        if (answered_) return false;
        answered_ = true;
        const Response response = make_response(status, content_type, body, headers, keep_alive_ && !stopping());
        const error_code ec = server_.on_io([&](const Done& done) {
            connection_.stream.expires_after(kWrite);
            http::async_write(connection_.stream, response, [done](error_code e, size_t) { done(e); });
        });
        keeps_connection_ = !ec && response.keep_alive();
        return !ec;
    }

    bool start_stream(const std::string& content_type) override
    {
        if (answered_) return false;
        answered_ = true;
        // Without a length the stream's end is the connection's.
        http::response<http::empty_body> head{http::status::ok, 11};
        head.set(http::field::content_type, content_type);
        add_guard_headers(head);
        head.keep_alive(false);
        http::response_serializer<http::empty_body> serializer{head};
        streaming_ = !server_.on_io([&](const Done& done) {
            connection_.stream.expires_after(kWrite);
            http::async_write_header(connection_.stream, serializer, [done](error_code e, size_t) { done(e); });
        });
        return streaming_;
    }

    bool write(const std::string& piece) override
    {
        if (!streaming_ || stopping()) return false;
        // One failed piece ends the stream: later calls return false without touching the socket.
        // Each piece gets the full write limit anew.
        streaming_ = !server_.on_io([&](const Done& done) {
            connection_.stream.expires_after(kWrite);
            asio::async_write(connection_.stream, asio::buffer(piece), [done](error_code e, size_t) { done(e); });
        });
        return streaming_;
    }

    bool stopping() const override { return server_.stopping.load(); }

    bool answered() const { return answered_; }
    bool keeps_connection() const { return keeps_connection_; }

private:
    HttpServer::Impl& server_;
    Connection& connection_;
    const bool keep_alive_;
    bool answered_ = false;
    bool streaming_ = false;
    bool keeps_connection_ = false;
};

// "/log?page=3" splits at 4 into the path "/log" and the query "page=3", both still
// percent-encoded. Without a "?" the whole target is the path.
HttpRequest request_of(http::request<http::string_body>&& message)
{
    HttpRequest request;
    request.method = std::string(message.method_string());
    const beast::string_view target = message.target();
    const size_t q = target.find('?');
    request.path = std::string(target.substr(0, q));
    request.query = q == beast::string_view::npos ? "" : std::string(target.substr(q + 1));
    for (const auto& field : message)
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.body = std::move(message.body());
    return request;
}

}  // namespace

void HttpServer::Impl::accept()
{
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        // stop() closes the acceptor, which ends the pending accept with an error; that error must
        // not start the retry timer.
        if (stopping) return;
        if (ec) {
            // Out of descriptors, say: try again soon rather than spin.
            retry.expires_after(std::chrono::milliseconds(100));
            retry.async_wait([this](error_code e) {
                if (!e && !stopping) accept();
            });
            return;
        }
        admit(std::move(socket));
        accept();
    });
}

// Runs on the I/O thread. Finished connections are cleared away here, when the next client comes,
// because a thread cannot join itself; until then they stay in the list.
void HttpServer::Impl::admit(tcp::socket socket)
{
    close_on_exec(socket.native_handle());
    std::lock_guard<std::mutex> lock(mu);
    for (auto it = connections.begin(); it != connections.end();) {
        // Join before erasing: destroying a std::thread that is still joinable terminates the
        // process.
        if ((*it)->done) {
            (*it)->thread.join();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
    if (connections.size() >= HttpServer::kMaxConnections) {
        refuse(std::move(socket), make_response(503, "text/plain", "busy: too many connections\n", {}, false));
        return;
    }
    auto connection = std::make_shared<Connection>(std::move(socket));
    connections.push_back(connection);
    connection->thread = std::thread([this, connection] { serve(*connection); });
}

// Takes over the socket for one last answer, without a thread of its own. `refusing` goes up once
// here and comes down once on the path that closes the socket, be it a failed write or the end of
// the drain.
void HttpServer::Impl::refuse(tcp::socket socket, Response response)
{
    if (refusing >= kMaxRefusing) {
        error_code ignored;
        socket.close(ignored);
        return;
    }
    ++refusing;
    auto refusal = std::make_shared<Refusal>(std::move(socket), std::move(response));
    refusal->stream.expires_after(kLinger);
    http::async_write(refusal->stream, refusal->response, [this, refusal](error_code ec, size_t) {
        error_code ignored;
        // Ending only the sending side tells the client that the answer is complete, while its own
        // bytes can still be read.
        refusal->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        if (ec) {
            --refusing;
            refusal->stream.close();
            return;
        }
        // One limit for the whole drain: drain() does not renew it, so a client that keeps sending
        // is cut off after 2 seconds.
        refusal->stream.expires_after(kLinger);
        drain(refusal);
    });
}

// Each read's handler starts the next and carries the shared pointer along, which keeps the
// refusal alive. The client's close or the time limit arrives as an error and ends the chain.
void HttpServer::Impl::drain(const std::shared_ptr<Refusal>& refusal)
{
    refusal->stream.async_read_some(asio::buffer(refusal->sink), [this, refusal](error_code ec, size_t) {
        if (!ec) {
            drain(refusal);
            return;
        }
        --refusing;
        refusal->stream.close();
    });
}

// Waits in two stages: kIdle for the first bytes of a request, then kWhole for the rest. The
// second deadline is set once for head and body together, so a client sending byte by byte cannot
// stretch it.
Read HttpServer::Impl::read_request(Connection& connection, Parser& parser)
{
    parser.header_limit(static_cast<std::uint32_t>(HttpServer::kMaxHead));
    parser.body_limit(HttpServer::kMaxBody);
    return read_result(on_io([&](const Done& done) {
        const auto read_whole = [&connection, &parser, done] {
            connection.stream.expires_after(HttpServer::kWhole);
            http::async_read(connection.stream, connection.buffer, parser, [done](error_code e, size_t) { done(e); });
        };
        // The bytes of a request sent right behind the last one are its first.
        if (connection.buffer.size() > 0) {
            read_whole();
            return;
        }
        connection.stream.expires_after(HttpServer::kIdle);
        connection.stream.async_read_some(connection.buffer.prepare(4096),
                                          [&connection, read_whole, done](error_code e, size_t n) {
                                              if (e) {
                                                  done(e);
                                                  return;
                                              }
                                              connection.buffer.commit(n);
                                              read_whole();
                                          });
    }));
}

// The handler runs on this thread, so it may block without holding up the other connections, but
// handlers of several connections can run at once and must guard what they share.
void HttpServer::Impl::serve(Connection& connection)
{
    for (;;) {
        // A parser reads a single message, so each round needs a new one. Bytes of the next
        // request that came along with this one wait in connection.buffer.
        Parser parser;
        const Read read = read_request(connection, parser);
        if (read == Read::Dropped || stopping) break;
        if (read != Read::Whole) {
            const int status = read == Read::HeadTooLarge ? 431 : read == Read::BodyTooLarge ? 413 : 400;
            const char* why = read == Read::HeadTooLarge   ? "request head above 8 KiB\n"
                              : read == Read::BodyTooLarge ? "request body above 64 KiB\n"
                                                           : "bad request\n";
            // The refusal takes the socket away, so this thread can end while the I/O thread
            // lingers with the client. refuse() must run there because `refusing` has no lock.
            on_io([&](const Done& done) {
                refuse(connection.stream.release_socket(), make_response(status, "text/plain", why, {}, false));
                done({});
            });
            break;
        }
        http::request<http::string_body> message = parser.release();
        const bool keep_alive = message.keep_alive();
        ConnectionReply reply(*this, connection, keep_alive);
        handler(request_of(std::move(message)), reply);
        if (!reply.answered()) reply.send(500, "text/plain", "no answer\n", {});
        if (!reply.keeps_connection()) break;
    }
    // After a refusal the socket has moved away and there is nothing left to close; the shutdown's
    // error is ignored.
    on_io([&](const Done& done) {
        error_code ignored;
        connection.stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        connection.stream.close();
        done({});
    });
    // Must stay the last step: from here on admit() may join this thread and drop the connection.
    connection.done = true;
}

// Names compare without regard to case. The first match wins, and a missing field reads the same
// as an empty one.
std::string HttpRequest::header(const std::string& name) const
{
    for (const auto& [field, value] : headers)
        if (beast::iequals(field, name)) return value;
    return "";
}

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {}

HttpServer::~HttpServer()
{
    stop();
}

// Each step runs only if those before it worked, so `ec` holds the first failure. With port 0 the
// system picks a free port, which is why the port is read back from the socket. Clients can
// connect from here on, but wait in the queue until start().
bool HttpServer::listen(uint16_t port, std::string* error)
{
    const tcp::endpoint at(asio::ip::address_v4::loopback(), port);
    error_code ec;
    impl_->acceptor.open(at.protocol(), ec);
    if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl_->acceptor.bind(at, ec);
    if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = "127.0.0.1:" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    close_on_exec(impl_->acceptor.native_handle());
    impl_->port = impl_->acceptor.local_endpoint().port();
    return true;
}

uint16_t HttpServer::port() const
{
    return impl_->port;
}

// The handler and the first accept are in place before the I/O thread exists, so neither needs a
// lock.
void HttpServer::start(HttpHandler handler)
{
    impl_->handler = std::move(handler);
    impl_->accept();
    impl_->io_thread = std::thread([this] { impl_->io.run(); });
}

// Must not be called from a handler, whose thread would then join itself. A second call returns at
// once, even while the first is still at work.
void HttpServer::stop()
{
    Impl& s = *impl_;
    if (s.stopping.exchange(true)) return;
    // When start() never ran, no thread would run the posted closing and on_io() would wait
    // forever.
    if (!s.io_thread.joinable()) return;
    // Wakes every connection's thread: its pending read or write fails, and
    // so does the next one it starts.
    s.on_io([&s](const Done& done) {
        error_code ignored;
        s.acceptor.close(ignored);
        s.retry.cancel();
        std::lock_guard<std::mutex> lock(s.mu);
        for (const auto& c : s.connections) {
            c->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
            c->stream.close();
        }
        done({});
    });
    std::list<std::shared_ptr<Connection>> all;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        all.swap(s.connections);
    }
    // The I/O thread must still run here, since each connection's thread does its last closing
    // through on_io(). A handler that ignores stopping() holds up this join. Stopping the loop
    // afterwards abandons the refusals that still linger.
    for (const auto& c : all) c->thread.join();
    s.work.reset();
    s.io.stop();
    s.io_thread.join();
}

// Asked for "b", the query "a=1&b=x=y" gives "x=y", as only the first "=" of a pair splits it. The
// first pair of that name wins, and the value comes back still percent-encoded. A missing name and
// one without a value both read as empty.
std::string http_query_value(const std::string& query, const std::string& name)
{
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t end = query.find('&', pos);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(pos, end - pos);
        const size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name) return eq == std::string::npos ? "" : pair.substr(eq + 1);
        pos = end + 1;
    }
    return "";
}

// "a%20b+c" becomes "a b c". A "%" without two hex digits behind it, as in "50%", stays as it is,
// and that check also keeps std::stoi from throwing. Decode only after splitting the query, or a
// "%26" inside a value would act as a separator.
std::string http_percent_decode(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '+') {
            out += ' ';
        } else if (value[i] == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
            out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

}  // namespace vunit
