/*
 * Accepts loopback connections, parses one request from each and hands it to the handler together
 * with a reply object that writes to the same socket. listen() must succeed before start(), which
 * runs accept_loop() on its own thread; that loop gives each accepted connection a list entry and
 * a thread running serve(). Finished entries are joined and closed by the accept loop when a later
 * connection arrives, or by stop(). The stopping flag is shared with the reply objects, so a long
 * stream notices the shutdown at its next write.
 */
#include "tools/virtual-unit/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace vunit {

namespace {

constexpr size_t kMaxHead = 16 * 1024;
// Compared with the announced Content-Length, so a larger body is refused before the rest of it is
// read.
constexpr size_t kMaxBody = 64 * 1024;
// A browser that opens a connection and sends nothing must not hold a thread forever.
constexpr int kReadTimeoutMs = 10000;
// More parallel connections than a page and its tests ever open; beyond it
// new ones are refused instead of growing threads without bound.
constexpr size_t kMaxConnections = 64;

const char* status_text(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 503: return "Service Unavailable";
    default: return "Internal Server Error";
    }
}

// Appends what one recv() delivers, at most 4096 bytes. A timeout, an error and a connection
// closed by the other side all give false, since the callers give up on the request in each case.
bool read_some(int fd, std::string* into)
{
    pollfd ready{fd, POLLIN, 0};
    const int n = poll(&ready, 1, kReadTimeoutMs);
    if (n <= 0) return false;
    char buffer[4096];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    into->append(buffer, static_cast<size_t>(got));
    return true;
}

}  // namespace

// Reads until the blank line that ends the head, splits the request line at its first two blanks,
// then looks through the header fields for the body's length. "GET /api/log?page=3 HTTP/1.1" has
// its blanks at 3 and 19, so the target is the 15 characters from 4 on, giving path "/api/log" and
// query "page=3". On false, *request may already be partly filled.
bool http_read_request(int fd, HttpRequest* request)
{
    std::string data;
    size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > kMaxHead || !read_some(fd, &data)) return false;
    }
    const std::string head = data.substr(0, head_end);
    const size_t line_end = head.find("\r\n");
    const std::string line = head.substr(0, line_end);
    const size_t sp1 = line.find(' ');
    // With no first blank, npos is passed on as the start so that this search fails too; npos + 1
    // would wrap to 0 and search from the beginning.
    const size_t sp2 = line.find(' ', sp1 == std::string::npos ? sp1 : sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
    request->method = line.substr(0, sp1);
    const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const size_t q = target.find('?');
    request->path = target.substr(0, q);
    request->query = q == std::string::npos ? "" : target.substr(q + 1);

    size_t content_length = 0;
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        // The head was cut before the blank line, so its last field has no line end of its own.
        if (end == std::string::npos) end = head.size();
        const std::string field = head.substr(pos, end - pos);
        pos = end + 2;
        const size_t colon = field.find(':');
        if (colon == std::string::npos) continue;
        // strncasecmp() compares only the characters before the colon, so a shorter name such as
        // "Con" would match as a prefix; the test for 14, the length of "content-length", rules
        // that out.
        if (strncasecmp(field.c_str(), "content-length", colon) == 0 && colon == 14) {
            char* tail = nullptr;
            const unsigned long long n = std::strtoull(field.c_str() + colon + 1, &tail, 10);
            if (n > kMaxBody) return false;
            content_length = static_cast<size_t>(n);
        }
    }
    // The read that brought the end of the head may have brought some of the body as well; those
    // bytes come first and only the remainder is waited for.
    request->body = data.substr(head_end + 4);
    while (request->body.size() < content_length) {
        if (!read_some(fd, &request->body)) return false;
    }
    // The loop above ensures at least content_length bytes, so this can only cut off bytes
    // received beyond the announced length.
    request->body.resize(content_length);
    return true;
}

// The first pair with the name wins. A name without '=' gives "" just like an absent one, so
// callers cannot tell the two apart.
std::string http_query_value(const std::string& query, const std::string& name)
{
    size_t pos = 0;
    // Each round moves pos past the '&', or past the end of the text after the last pair, which
    // ends the loop. In "a=1&b=2" the pairs start at 0 and 4, and the next pos, 8, is beyond the
    // size of 7.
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

// One pass over the input whose output is not decoded again: "%2541" becomes "%41", not "A". Both
// digits are checked before std::stoi() sees them, so it has no reason to throw.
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

// send() may take only part of the bytes, so the loop continues from where it stopped.
// MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE would
// by default end the whole process.
bool HttpReply::write_all(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The extra header lines go out as given, so they must not contain line breaks of their own.
// Content-Length is taken from the body here and must not be among them.
bool HttpReply::send(int status, const std::string& content_type, const std::string& body,
                     const std::vector<std::string>& headers)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + status_text(status) + "\r\n";
    if (!content_type.empty()) head += "Content-Type: " + content_type + "\r\n";
    for (const std::string& h : headers) head += h + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    return write_all(head + body);
}

// No Content-Length is sent because the length is not known yet; the browser takes the closing of
// the connection as the end of the stream.
bool HttpReply::start_stream(const std::string& content_type)
{
    return write_all("HTTP/1.1 200 OK\r\nContent-Type: " + content_type +
                     "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n");
}

bool HttpReply::write(const std::string& piece)
{
    return !stopping() && write_all(piece);
}

HttpServer::~HttpServer()
{
    stop();
}

// On failure the descriptors opened so far stay in the members, and stop(), which the destructor
// also calls, closes them.
bool HttpServer::listen(uint16_t port, std::string* error)
{
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    // Lets the server bind its port again soon after a restart, while old connections on that port
    // are still in TIME_WAIT.
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 16) != 0) {
        *error = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    // Asks the kernel for the bound address, because with port 0 the real number is known only
    // after bind().
    socklen_t length = sizeof address;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (pipe2(wake_fd_, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void HttpServer::start(HttpHandler handler)
{
    handler_ = std::move(handler);
    acceptor_ = std::thread([this] { accept_loop(); });
}

void HttpServer::accept_loop()
{
    while (!stopping_) {
        pollfd ready[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake pipe is looked at before the listening socket, so a stop is not delayed by a
        // waiting connection.
        if (ready[1].revents != 0) return;
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Must run before the lock below is taken: reap_finished() locks mu_ itself and std::mutex
        // is not recursive.
        reap_finished();
        std::lock_guard<std::mutex> lock(mu_);
        if (stopping_ || connections_.size() >= kMaxConnections) {
            HttpReply(fd, stopping_).send(503, "text/plain", "busy\n");
            close(fd);
            continue;
        }
        connections_.emplace_back();
        // The thread keeps this pointer for its whole life. std::list leaves elements where they
        // are when others are added or erased; a vector would move them. The descriptor is set
        // before the thread starts because serve() reads it at once.
        Connection* c = &connections_.back();
        c->fd = fd;
        c->thread = std::thread([this, c] { serve(c); });
    }
}

void HttpServer::serve(Connection* connection)
{
    HttpRequest request;
    HttpReply reply(connection->fd, stopping_);
    if (http_read_request(connection->fd, &request)) {
        handler_(request, reply);
    } else {
        reply.send(400, "text/plain", "bad request\n");
    }
    // Ends the connection for the browser but keeps the descriptor number in use. It is closed
    // only after the thread is joined, so stop() cannot shut down a number that meanwhile belongs
    // to another connection.
    shutdown(connection->fd, SHUT_RDWR);
    connection->done = true;
}

void HttpServer::reap_finished()
{
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->done) {
            // The join must come before the erase, since destroying a std::thread that is still
            // joinable terminates the program. As done is the last thing serve() sets, the wait is
            // short.
            it->thread.join();
            close(it->fd);
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

// The order matters: raise the flag, wake and join the acceptor so that no new connections appear,
// shut down the open ones, then join and close them. Only the first call does the work, and the
// flag is not cleared again, so a stopped server cannot be started anew. A handler must not call
// this, because its own thread would be joined.
void HttpServer::stop()
{
    if (stopping_.exchange(true)) return;
    if (wake_fd_[1] >= 0) {
        const char byte = 1;
        (void)!::write(wake_fd_[1], &byte, 1);
    }
    if (acceptor_.joinable()) acceptor_.join();
    {
        // Wakes handlers blocked in a write or in their read of the request.
        std::lock_guard<std::mutex> lock(mu_);
        for (Connection& c : connections_) shutdown(c.fd, SHUT_RDWR);
    }
    // Runs without the lock: the acceptor, the only other thread that changes the list, has ended
    // by now.
    for (Connection& c : connections_) {
        c.thread.join();
        close(c.fd);
    }
    connections_.clear();
    for (int fd : {listen_fd_, wake_fd_[0], wake_fd_[1]}) {
        if (fd >= 0) close(fd);
    }
    listen_fd_ = wake_fd_[0] = wake_fd_[1] = -1;
}

}  // namespace vunit
