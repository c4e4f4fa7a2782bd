/*
 * A single poll waits for a stop, for bytes from a port, or for the nearest deadline, which is the
 * follower's expiry or a lost port's next try. Bytes become stamped chunks for the follower; a
 * failed read closes the port, puts a mark into the same stream and sets the time of its next try.
 * A descriptor of -1 is what tells a closed port from an open one throughout.
 */
#include "tools/line-decode/tap.h"

#include "tools/serial-port/serial_port.h"
#include "utilities/utils_dwin/basic/dwin_capture.h"
#include "utilities/utils_dwin/basic/dwin_frame.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace linedecode {

namespace {

// Wait between two tries to open a lost port.
constexpr uint64_t kRetryMs = 1000;

}  // namespace

// Deadlines are compared on this clock because setting the wall clock does not move it. 12 s and
// 345678901 ns give 12345.
uint64_t monotonic_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

std::string capture_time_now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char text[DWIN_CAPTURE_TIME_SIZE];
    return dwin_capture_time(text, sizeof text, &now) < 0 ? std::string() : std::string(text);
}

Tap::Tap(std::vector<TapPort> ports, unsigned baud) : baud_(baud)
{
    for (TapPort& p : ports) ports_.push_back({std::move(p), -1, 0});
}

Tap::~Tap()
{
    for (Port& p : ports_)
        if (p.fd >= 0) close(p.fd);
}

uint32_t Tap::stale_ms() const
{
    return dwin_frame_stale_ms(static_cast<long>(baud_));
}

bool Tap::open(std::string* error, std::vector<std::string>* warnings)
{
    for (Port& p : ports_) {
        std::string warning;
        p.fd = serialport::serial_port_open(p.tap.path, baud_, error, serialport::SerialAccess::ReadOnly, &warning);
        if (!warning.empty()) warnings->push_back(warning);
        if (p.fd >= 0) continue;
        // All ports open or none: if the second is refused, the first is closed again. Setting -1
        // keeps the destructor from closing a descriptor twice.
        for (Port& q : ports_) {
            if (q.fd >= 0) close(q.fd);
            q.fd = -1;
        }
        return false;
    }
    return true;
}

// Takes a port that is open. The caller builds `why` from errno before the close here can change
// it.
void Tap::lost(Port& port, const std::string& why, Follower& follower)
{
    close(port.fd);
    port.fd = -1;
    const uint64_t now = monotonic_ms();
    port.retry_ms = now + kRetryMs;
    put_mark(port, std::string(DWIN_CAPTURE_LINE_LOST_WORD) + " " + port.tap.path + ": " + why, follower, now);
}

void Tap::retry(Port& port, Follower& follower, uint64_t now)
{
    if (port.fd >= 0 || now < port.retry_ms) return;
    // The reason of a failed try is dropped and only success puts a mark, so a long absence gives
    // one lost and one back mark, not one for each second.
    std::string ignored;
    port.fd = serialport::serial_port_open(port.tap.path, baud_, &ignored, serialport::SerialAccess::ReadOnly);
    if (port.fd < 0) {
        port.retry_ms = now + kRetryMs;
        return;
    }
    put_mark(port, std::string(DWIN_CAPTURE_LINE_BACK_WORD) + " " + port.tap.path, follower, now);
}

void Tap::put_mark(const Port& port, const std::string& text, Follower& follower, uint64_t now)
{
    Chunk mark;
    mark.time = capture_time_now();
    mark.dir = port.tap.dir;
    mark.mark = text;
    follower.take(mark, now);
}

void Tap::run(Follower& follower, const StopSignal& stop)
{
    std::vector<pollfd> fds;
    std::vector<Port*> polled;
    uint8_t buffer[4096];
    while (!stop.raised()) {
        // Built anew each round, as ports come and go. Entry 0 is the stop pipe, so entry i
        // belongs to polled[i - 1].
        fds.assign(1, pollfd{stop.fd(), POLLIN, 0});
        polled.clear();
        uint64_t now = monotonic_ms();
        std::optional<uint64_t> wake = follower.next_expiry();
        for (Port& p : ports_) {
            if (p.fd >= 0) {
                fds.push_back({p.fd, POLLIN, 0});
                polled.push_back(&p);
            } else if (!wake || p.retry_ms < *wake) {
                wake = p.retry_ms;
            }
        }
        // At 5000, with an expiry at 5030 and a retry at 5600, the wait is 30 ms. A deadline
        // already past gives 0, since the unsigned difference would wrap; with no deadline, -1
        // waits for an event.
        const int timeout = wake ? static_cast<int>(*wake > now ? *wake - now : 0) : -1;
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        if (stop.raised()) break;
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            Port& p = *polled[i - 1];
            const ssize_t n = read(p.fd, buffer, sizeof buffer);
            const uint64_t read_ms = monotonic_ms();
            if (n > 0) {
                Chunk chunk;
                chunk.time = capture_time_now();
                chunk.dir = p.tap.dir;
                chunk.bytes.assign(buffer, buffer + n);
                follower.take(chunk, read_ms);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                lost(p, n == 0 ? "end of file" : std::strerror(errno), follower);
            }
        }
        // Bytes just read reach the follower before it expires anything. A port lost in this round
        // has a retry time about a second ahead, so it is not tried again at once.
        now = monotonic_ms();
        follower.expire(now);
        for (Port& p : ports_) retry(p, follower, now);
    }
    // Also runs when poll itself failed, so the follower is finished on either way out.
    follower.finish();
}

}  // namespace linedecode
