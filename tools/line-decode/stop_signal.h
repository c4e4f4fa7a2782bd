#pragma once
// Ctrl-C and SIGTERM for a loop that waits in poll(): the handler only sets
// a flag and writes one byte to a pipe the loop polls, so the loop wakes,
// puts out what it holds and ends on its own.
namespace linedecode {

class StopSignal {
public:
    // Installs the handlers for SIGINT and SIGTERM (once a process).
    StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Becomes readable when a stop was asked for; poll it beside the input.
    int fd() const;
    bool raised() const;
};

}  // namespace linedecode
