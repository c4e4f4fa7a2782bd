/*
 * Opens a pseudo-terminal pair and exchanges bytes on its master side, while a program under test
 * opens the slave by path. The object keeps a slave descriptor of its own, so the line stays up
 * when that program closes its end, until hang_up().
 */
#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

Pty::Pty()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    slave_path_ = ptsname(master_);
    slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        throw std::runtime_error("cannot open " + slave_path_);
    }
    termios raw{};
    tcgetattr(slave_, &raw);
    // Raw mode passes binary bytes unchanged; otherwise the terminal would echo what the master
    // writes and translate line ends.
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    // drain() and the retry in write() depend on the master not blocking.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty()
{
    hang_up();
}

void Pty::hang_up()
{
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    // The -1 marks make a second call harmless, as when the destructor follows an explicit
    // hang_up().
    slave_ = -1;
    master_ = -1;
}

void Pty::write(const std::vector<uint8_t>& bytes) const
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            throw std::runtime_error("pty write failed");
        } else {
            // The buffer is full: wait up to 10 ms for room, then go on from `done`.
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 10);
        }
    }
}

std::vector<uint8_t> Pty::read(std::chrono::milliseconds wait, size_t at_least) const
{
    std::vector<uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        int slice = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        // With enough bytes in hand, 20 ms of silence ends the read. With `at_least` 4 and a wait
        // of 1000 ms, three bytes wait out the full second, while four return about 20 ms after
        // the last arrival.
        if (got.size() >= at_least && slice > 20) slice = 20;
        pollfd p{master_, POLLIN, 0};
        const int ready = poll(&p, 1, slice);
        if (ready <= 0) {
            if (got.size() >= at_least) break;
            continue;
        }
        uint8_t chunk[512];
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n > 0) got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

void Pty::drain() const
{
    uint8_t chunk[512];
    while (::read(master_, chunk, sizeof chunk) > 0) {
    }
}

}  // namespace testsupport
