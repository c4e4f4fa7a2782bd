// The LTE monitor's reader of AT replies, on text from the modem's port cut
// into reads of any size. Input: one byte choosing the read size (1 to 256
// bytes), then the port's bytes.
//
// Besides the sanitizers it checks that the lines do not depend on where the
// reads were cut, and that every parser's result stays within its range.
#include "kestrim7/driver/at_reply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

void parse_line(const std::string& line)
{
    check(line.find('\n') == std::string::npos);
    check(trim(line) == line);
    int percent = -1;
    if (at_signal_percent(line, percent)) check(percent >= 0 && percent <= 100);
    int status = 0;
    std::string reason;
    if (at_registration_status(line, status, reason)) check(at_registration_text(status) != nullptr);
    int code = 0;
    if (at_cme_error_code(line, code)) at_sim_error_text(code);
}

std::vector<std::string> lines_read(const std::string& port_bytes, size_t read_size)
{
    std::vector<std::string> lines;
    std::string buffer;
    std::string line;
    for (size_t at = 0; at < port_bytes.size(); at += read_size) {
        buffer += port_bytes.substr(at, read_size);
        while (at_take_line(buffer, line)) lines.push_back(line);
    }
    // What never ended with a line break waits in the buffer, untouched.
    check(buffer.find('\n') == std::string::npos);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const size_t read_size = static_cast<size_t>(data[0]) + 1;
    const std::string port_bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::vector<std::string> lines = lines_read(port_bytes, read_size);
    check(lines == lines_read(port_bytes, port_bytes.size() + 1));
    for (const std::string& line : lines) parse_line(line);
    return 0;
}
