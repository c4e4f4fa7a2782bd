/*
 * One thread, started by the constructor, carries bytes between the two line ends and copies what
 * it reads to the tap of that direction. It sleeps in poll() on five descriptors: the stop pipe,
 * the two ends and the master sides of the two taps. A chunk goes to the opposite end before the
 * tap gets its single write. The destructor wakes the thread through the pipe and joins it before
 * the pipe and the taps go away.
 */
#include "tests/support/tap_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testsupport {

namespace {

// All of `size` bytes to the line's side, which may be non-blocking.
void write_all(int fd, const uint8_t* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // No room yet, or a signal came: wait up to 10 ms, then let the next write() tell,
            // whatever poll() returned.
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 10);
        } else {
            return;  // that end is gone
        }
    }
}

}  // namespace

TapRelay::TapRelay(int unit_fd, int panel_fd) : unit_fd_(unit_fd), panel_fd_(panel_fd)
{
    if (pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("cannot make the relay's stop pipe");
    thread_ = std::thread([this] { run(); });
}

TapRelay::~TapRelay()
{
    const char byte = 1;
    // A wake-up lost to a signal would leave join() waiting for good, since run() polls without a
    // timeout.
    while (write(stop_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    close(stop_[0]);
    close(stop_[1]);
}

void TapRelay::run()
{
    uint8_t buffer[4096];
    for (;;) {
        pollfd fds[5] = {{stop_[0], POLLIN, 0},
                         {unit_fd_, POLLIN, 0},
                         {panel_fd_, POLLIN, 0},
                         {to_panel_.master_fd(), POLLIN, 0},
                         {from_panel_.master_fd(), POLLIN, 0}};
        if (poll(fds, 5, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;
        struct Copy {
            int from;
            int to;
            const Pty& tap;
        };
        // Entry i belongs to fds[1 + i], so both lists must keep the same order: unit first, then
        // panel.
        const Copy copies[] = {{unit_fd_, panel_fd_, to_panel_}, {panel_fd_, unit_fd_, from_panel_}};
        for (size_t i = 0; i < 2; ++i) {
            if ((fds[1 + i].revents & POLLIN) == 0) continue;
            const ssize_t n = read(copies[i].from, buffer, sizeof buffer);
            if (n <= 0) continue;
            write_all(copies[i].to, buffer, static_cast<size_t>(n));
            // The tap's port is non-blocking on this side: a full one drops.
            const ssize_t ignored = write(copies[i].tap.master_fd(), buffer, static_cast<size_t>(n));
            (void)ignored;
        }
        for (size_t i = 3; i < 5; ++i) {
            if ((fds[i].revents & POLLIN) == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) from_taps_ += static_cast<size_t>(n);
        }
    }
}

}  // namespace testsupport
