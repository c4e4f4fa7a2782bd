/*
 * Turns SIGINT and SIGTERM into a flag to test and a pipe to wait on, both shared by the whole
 * process.
 */
#include "tools/line-decode/stop_signal.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace linedecode {

namespace {

int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t stop_asked = 0;

void on_stop(int)
{
    // The flag is set before the byte is written, so whoever the pipe wakes finds it raised.
    stop_asked = 1;
    const char byte = 1;
    // The pipe is non-blocking: a full one is already readable.
    const ssize_t ignored = write(wake_pipe[1], &byte, 1);
    (void)ignored;
}

}  // namespace

StopSignal::StopSignal()
{
    // A later object reuses the existing pipe and handlers.
    if (wake_pipe[0] >= 0) return;
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action = {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int StopSignal::fd() const
{
    return wake_pipe[0];
}

bool StopSignal::raised() const
{
    return stop_asked != 0;
}

}  // namespace linedecode
