#pragma once
// Another program with a serial port open, as a technician's minicom or a
// stray tap would have it: `sleep` in a process of its own, holding the port
// with flock()'s lock or merely open. Returns once it holds the port, so a
// test waits for that instead of guessing with sleeps.
//
//     testsupport::PortHolder other(pty.slave_path(), testsupport::PortHolder::Hold::Locked);
//     ... serial_port_open() refuses, naming other.pid() and "sleep" ...
#include "tests/support/process.h"

#include <string>

namespace testsupport {

class PortHolder {
public:
    enum class Hold { Locked, OpenOnly };

    // Throws std::runtime_error when the program does not hold `path` within 10 s.
    PortHolder(const std::string& path, Hold hold);

    int pid() const { return process_.pid(); }
    // The program's name, as the tools name holders.
    static constexpr const char* kName = "sleep";

private:
    Process process_;
};

}  // namespace testsupport
