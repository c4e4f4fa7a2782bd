// kestrim7-sample-unit FOLDER: makes a sample unit folder (sample_unit.h)
// whose panel port is a fresh pseudo-terminal, prints one line
//   panel line: /dev/pts/N
// and then holds the terminal open, printing in hex what the plugin writes to
// the panel, until SIGINT or SIGTERM. scripts/run-unit.sh runs it beside
// kestrim7-host.
#include "host/sample_unit.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int)
{
    stop_requested = 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrim7-sample-unit FOLDER\n");
        return 2;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("kestrim7-sample-unit: pseudo-terminal");
        return 1;
    }
    const std::string line = ptsname(master);
    // Our own descriptor on the terminal side keeps the line's settings and
    // spares the master a hang-up whenever the plugin closes and reopens it.
    const int terminal = open(line.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (terminal < 0 || tcgetattr(terminal, &raw) != 0) {
        std::perror("kestrim7-sample-unit: terminal side");
        return 1;
    }
    cfmakeraw(&raw);
    tcsetattr(terminal, TCSANOW, &raw);

    std::string error;
    if (!host_make_sample_unit(argv[1], line, &error)) {
        std::fprintf(stderr, "kestrim7-sample-unit: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    std::printf("panel line: %s\n", line.c_str());
    std::fflush(stdout);

    unsigned char bytes[256];
    while (stop_requested == 0) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 200) <= 0) continue;
        const ssize_t n = read(master, bytes, sizeof bytes);
        if (n <= 0) continue;
        std::string hex = "panel <-";
        for (ssize_t i = 0; i < n; ++i) {
            char pair[4];
            std::snprintf(pair, sizeof pair, " %02X", bytes[i]);
            hex += pair;
        }
        std::printf("%s\n", hex.c_str());
        std::fflush(stdout);
    }
    close(terminal);
    close(master);
    return 0;
}
