/*
 * Plays a fixed list of steps to a single client from a background thread. The constructor is
 * already listening when it starts the thread, so a client may connect as soon as it returns.
 * serve() takes one step per complete request, and each of its waits also watches a pipe through
 * which the destructor ends it.
 */
#include "tests/cache/scripted_redis.h"

#include <arpa/inet.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

ScriptedRedis::ScriptedRedis(uint16_t port, std::vector<Step> steps) : steps_(std::move(steps))
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 4) != 0 ||
        pipe(wake_) != 0) {
        throw std::runtime_error("ScriptedRedis cannot listen");
    }
    thread_ = std::thread([this] { serve(); });
}

ScriptedRedis::~ScriptedRedis()
{
    (void)!write(wake_[1], "x", 1);
    // Joined before the descriptors are closed, because serve() still uses them and may itself set
    // `listener_` to -1.
    thread_.join();
    if (listener_ >= 0) close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

bool ScriptedRedis::waitReadable(int fd)
{
    pollfd watch[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // False means stop. The byte in the pipe is never read, so once it is written every later wait
    // returns false too.
    return poll(watch, 2, -1) > 0 && (watch[1].revents & POLLIN) == 0;
}

void ScriptedRedis::serve()
{
    if (!waitReadable(listener_)) return;
    const int conn = accept(listener_, nullptr, nullptr);
    if (conn < 0) return;
    ++connections_;
    close(listener_);
    listener_ = -1;

    redisReader* reader = redisReaderCreate();
    bool open = true;
    for (const Step& step : steps_) {
        // A request is a RESP array, which the reply parser reads as well.
        void* request = nullptr;
        // A request may arrive in pieces, or two in one read. The reader keeps leftover bytes, so
        // the next step can find its request without reading the socket.
        while (open && request == nullptr) {
            if (redisReaderGetReply(reader, &request) != REDIS_OK) open = false;
            if (open && request == nullptr) {
                char chunk[4096];
                const ssize_t got = waitReadable(conn) ? read(conn, chunk, sizeof chunk) : 0;
                open = got > 0 && redisReaderFeed(reader, chunk, static_cast<size_t>(got)) == REDIS_OK;
            }
        }
        freeReplyObject(request);
        if (!open || step.kind == Step::Close) break;
        if (step.kind == Step::Silent) {
            // Both poll entries watch the pipe here, so only the destructor ends this wait, even
            // if the client hangs up.
            waitReadable(wake_[0]);
            break;
        }
        (void)!write(conn, step.bytes.data(), step.bytes.size());
    }
    redisReaderFree(reader);
    close(conn);
}
