#pragma once
// A pseudo-terminal pair standing in for a serial line. The code under test
// opens slave_path() like a UART; the test (or an emulator) talks on the
// master side. The slave stays open here too, in raw mode, so the line keeps
// its settings and the master never sees a hang-up while the code under test
// reopens the port.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& slave_path() const { return slave_path_; }
    int master_fd() const { return master_; }

    // One write() of all bytes on the master side.
    void write(const std::vector<uint8_t>& bytes) const;
    // Bytes that arrive on the master side within `wait`; returns early once
    // `at_least` bytes are in and the line has been quiet for 20 ms.
    std::vector<uint8_t> read(std::chrono::milliseconds wait, size_t at_least = 1) const;
    // Drops whatever the code under test has written so far.
    void drain() const;
    // Closes both of its sides, as when the cable's far end goes away: the
    // code under test then reads an I/O error, and slave_path() vanishes.
    // Detach an emulator serving master_fd() first.
    void hang_up();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};

}  // namespace testsupport
