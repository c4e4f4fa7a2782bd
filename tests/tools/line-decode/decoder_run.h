#pragma once
// The decoder program (or another field tool) run as a user runs it, for the
// program's tests, the tools' command-line tests and the system tests that
// tap the unit's line or decode its recorder's files.
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace linedecodetest {

struct Decoded {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `args` (each quoted for the shell) to its end and
// collects what it printed; `input_file` is its standard input.
inline Decoded run_program(const testsupport::TempDir& dir, const std::string& program,
                           const std::vector<std::string>& args, const std::string& input_file = "/dev/null")
{
    std::string command = "'" + program + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " <'" + input_file + "' 2>'" + dir.file("stderr") + "'";
    Decoded r;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return r;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) r.out.append(buffer, n);
    const int status = pclose(out);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = dir.read("stderr");
    return r;
}

// The decoder run as run_program() runs a program.
inline Decoded run_decoder(const testsupport::TempDir& dir, std::initializer_list<std::string> args,
                           const std::string& input_file = "/dev/null")
{
    return run_program(dir, KESTRIM7_LINE_DECODE, args, input_file);
}

// What the program printed, line by line, without its own messages
// ("kestrim7-line-decode: ...") where standard error went to the same file.
inline std::vector<std::string> printed_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("kestrim7-line-decode:", 0) != 0) lines.push_back(line);
    return lines;
}

// The tap holds the port for itself: a second open is refused (TIOCEXCL,
// which root passes) or cannot take its lock.
inline bool held_by_tap(const testsupport::Pty& pty)
{
    const int fd = open(pty.slave_path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

}  // namespace linedecodetest
