/*
 * Runs one Redis command at a time over a non-blocking socket, with poll() and a deadline bounding
 * each wait. connect() sets up socket and parser together and close() drops both, so a new
 * connection never inherits half-parsed bytes. command() encodes the request, sendAll() writes it,
 * and receiveReply() feeds incoming bytes to hiredis until one whole reply comes out. The helpers
 * report failure as false plus an error text, which command() turns into an exception after
 * closing the connection.
 */
#include "redisclient/RedisSyncClient.h"

#include <hiredis/hiredis.h>
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iostream>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Enough for the JSON object of one device in one read; longer replies just
// take more reads.
constexpr size_t kReadChunk = 16 * 1024;

std::string system_error_text(int code)
{
    return boost::system::error_code(code, boost::system::system_category()).message();
}

// Waits until `fd` is ready for `events` or `deadline` passes. The socket is
// non-blocking and the io_context never runs, so poll() is what bounds every
// wait. POLLERR/POLLHUP count as ready: the next read or write names the cause.
bool wait_ready(int fd, short events, Clock::time_point deadline, std::string& error)
{
    for (;;) {
        // Computed anew each round, so an interrupted poll() does not extend the wait. The cast
        // drops fractions: with 0.4 ms left this is 0 and counts as timed out. A poll() that
        // returns 0 also comes back here and ends through this check.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            error = "timed out";
            return false;
        }
        pollfd watch{fd, events, 0};
        // poll() takes an int, so a longer wait is capped at INT_MAX and continued by the loop.
        const int ready = ::poll(&watch, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) {
            error = system_error_text(errno);
            return false;
        }
    }
}

// Copies the bytes out, so the caller can free the hiredis object straight afterwards. Lengths are
// passed along to keep embedded zero bytes, and an integer reply 42 becomes the text "42".
RedisReply to_reply(const redisReply& r)
{
    switch (r.type) {
    case REDIS_REPLY_NIL:
        return {};
    case REDIS_REPLY_ERROR:
        return {RedisReply::Kind::Error, std::string(r.str, r.len)};
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
        return {RedisReply::Kind::Text, std::string(r.str, r.len)};
    case REDIS_REPLY_INTEGER:
        return {RedisReply::Kind::Text, std::to_string(r.integer)};
    default:  // arrays: no command this client's callers send answers with one
        return {RedisReply::Kind::Text, std::string()};
    }
}

}  // namespace

RedisSyncClient::RedisSyncClient(boost::asio::io_context& ioService, std::chrono::milliseconds timeout)
    : socket_(ioService), timeout_(timeout)
{
}

RedisSyncClient::~RedisSyncClient()
{
    close();
}

// Can be called in any state and repeatedly: connect() runs it first and on each failure,
// command() after a transport error, and the destructor last.
void RedisSyncClient::close()
{
    boost::system::error_code ignored;
    socket_.close(ignored);
    if (reader_ != nullptr) redisReaderFree(reader_);
    reader_ = nullptr;
    connected_ = false;
}

bool RedisSyncClient::connect(const boost::asio::ip::address& address, uint16_t port, std::string& errmsg)
{
    close();
    const boost::asio::ip::tcp::endpoint endpoint(address, port);
    boost::system::error_code ec;
    socket_.open(endpoint.protocol(), ec);
    if (!ec) socket_.non_blocking(true, ec);
    if (ec) {
        errmsg = ec.message();
        close();
        return false;
    }
    // Asio's blocking connect waits without limit, so connect by hand and
    // bound the wait with poll().
    const int fd = socket_.native_handle();
    if (::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0) {
        // EINTR leaves the connect going on in the background, like EINPROGRESS.
        if (errno != EINPROGRESS && errno != EINTR) {
            errmsg = system_error_text(errno);
            close();
            return false;
        }
        std::string waitError;
        if (!wait_ready(fd, POLLOUT, Clock::now() + timeout_, waitError)) {
            errmsg = "connect " + waitError;
            close();
            return false;
        }
        int result = 0;
        socklen_t length = sizeof result;
        // Writable only means that the connect attempt has ended. SO_ERROR tells how: 0 for
        // success, otherwise the errno value, such as ECONNREFUSED.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0) result = errno;
        if (result != 0) {
            errmsg = system_error_text(result);
            close();
            return false;
        }
    }
    // Commands are small and each waits for its reply: do not let Nagle hold them.
    socket_.set_option(boost::asio::ip::tcp::no_delay(true), ec);
    reader_ = redisReaderCreate();
    if (reader_ == nullptr) {
        errmsg = "out of memory";
        close();
        return false;
    }
    connected_ = true;
    return true;
}

RedisReply RedisSyncClient::command(const std::string& cmd, const std::vector<std::string>& args)
{
    // Raised before anything is printed or sent, unlike the transport failures below.
    if (!connected_) throw std::runtime_error("RedisSyncClient: not connected");

    // These pointers refer to the strings in `cmd` and `args`, which outlive the formatting call.
    // The separate lengths let arguments hold zero bytes.
    std::vector<const char*> argv{cmd.data()};
    std::vector<size_t> argvlen{cmd.size()};
    for (const auto& arg : args) {
        argv.push_back(arg.data());
        argvlen.push_back(arg.size());
    }
    // One deadline covers sending and receiving: if the send takes 200 ms of a 500 ms time-out,
    // about 300 ms remain for the reply.
    const Clock::time_point deadline = Clock::now() + timeout_;
    std::string error;
    char* request = nullptr;
    const int length = redisFormatCommandArgv(&request, static_cast<int>(argv.size()), argv.data(), argvlen.data());
    if (length < 0) {
        error = "out of memory";
    } else {
        const bool sent = sendAll(request, static_cast<size_t>(length), deadline, error);
        redisFreeCommand(request);
        RedisReply reply;
        if (sent && receiveReply(deadline, reply, error)) return reply;
    }
    std::cout << "RedisSyncClient::command Exception:" << error << std::endl;
    close();
    throw std::runtime_error(error);
}

bool RedisSyncClient::sendAll(const char* data, size_t size, Clock::time_point deadline, std::string& error)
{
    size_t sent = 0;
    while (sent < size) {
        boost::system::error_code ec;
        // Asio sends with MSG_NOSIGNAL: a peer that went away gives EPIPE, not SIGPIPE.
        sent += socket_.write_some(boost::asio::buffer(data + sent, size - sent), ec);
        // A full send buffer moves no bytes, so `sent` is unchanged and the same remainder is
        // tried again after the wait.
        if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again) {
            if (!wait_ready(socket_.native_handle(), POLLOUT, deadline, error)) return false;
        } else if (ec) {
            error = ec.message();
            return false;
        }
    }
    return true;
}

bool RedisSyncClient::receiveReply(Clock::time_point deadline, RedisReply& reply, std::string& error)
{
    char chunk[kReadChunk];
    for (;;) {
        void* parsed = nullptr;
        // Parsing comes before reading, so the loop ends as soon as a whole reply is buffered. An
        // incomplete one gives REDIS_OK with a null result: after "$5\r\nab" the parser still
        // needs three bytes and the line end, so the loop waits for more.
        if (redisReaderGetReply(reader_, &parsed) != REDIS_OK) {
            error = reader_->errstr;
            return false;
        }
        if (parsed != nullptr) {
            reply = to_reply(*static_cast<redisReply*>(parsed));
            freeReplyObject(parsed);
            return true;
        }
        if (!wait_ready(socket_.native_handle(), POLLIN, deadline, error)) return false;
        boost::system::error_code ec;
        const size_t got = socket_.read_some(boost::asio::buffer(chunk), ec);
        // Readiness can turn out to be false by the time of the read; going round again keeps the
        // same deadline.
        if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again) continue;
        // A server that closed the connection shows up here as the end-of-file error, even when
        // part of a reply has already arrived.
        if (ec) {
            error = ec.message();
            return false;
        }
        if (redisReaderFeed(reader_, chunk, got) != REDIS_OK) {
            error = reader_->errstr;
            return false;
        }
    }
}
