#pragma once
// A raw HTTP/1.1 client on 127.0.0.1 for the page's tests: it sends exactly
// the bytes a test writes (a dripping request, an oversized head, a foreign
// Host) and reads answers by their Content-Length, so that several requests
// can share one kept-alive connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace vunittest {

class HttpClient {
public:
    explicit HttpClient(uint16_t port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~HttpClient()
    {
        if (fd_ >= 0) close(fd_);
    }
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    bool connected() const { return connected_; }

    bool send(const std::string& raw) const
    {
        size_t sent = 0;
        while (sent < raw.size()) {
            const ssize_t n = ::send(fd_, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // The next whole answer: its head and as many bytes after it as its
    // Content-Length says (none without one); "" when the connection ended
    // first or `wait` passed.
    std::string answer(std::chrono::milliseconds wait = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        size_t head_end;
        while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
            if (!receive(deadline)) return "";
        }
        const size_t whole = head_end + 4 + content_length(pending_.substr(0, head_end));
        while (pending_.size() < whole) {
            if (!receive(deadline)) return "";
        }
        const std::string one = pending_.substr(0, whole);
        pending_.erase(0, whole);
        return one;
    }

    // What arrives until `until` shows up, the connection ends or `wait` passes.
    std::string read_until(const std::string& until, std::chrono::milliseconds wait = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (pending_.find(until) == std::string::npos && receive(deadline)) {
        }
        return pending_;
    }

    // True once the server has closed the connection (end of file or a
    // reset), within `wait`; what it sent before is kept for answer().
    bool closed_within(std::chrono::milliseconds wait)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (receive(deadline)) {
        }
        return ended_;
    }

private:
    static size_t content_length(const std::string& head)
    {
        std::string lower = head;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = lower.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
    }

    // Appends what arrives before `deadline`; false when nothing more will.
    bool receive(std::chrono::steady_clock::time_point deadline)
    {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (ended_ || left.count() <= 0) return false;
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[65536];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ended_ = true;
                return false;
            }
            pending_.append(buffer, static_cast<size_t>(n));
            return true;
        }
    }

    int fd_ = -1;
    bool connected_ = false;
    bool ended_ = false;
    std::string pending_;
};

inline std::string status_line(const std::string& answer)
{
    return answer.substr(0, answer.find("\r\n"));
}

inline std::string body_of(const std::string& answer)
{
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

}  // namespace vunittest
