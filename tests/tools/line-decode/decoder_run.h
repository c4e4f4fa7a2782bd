#pragma once
// The decoder program run as a user runs it, for the program's tests.
#include "tests/support/temp_dir.h"

#include <sys/wait.h>

#include <cstdio>
#include <initializer_list>
#include <string>

namespace linedecodetest {

struct Decoded {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program with `args` (each quoted for the shell) to its end and
// collects what it printed; `input` is its standard input ("" for none).
inline Decoded run_decoder(const testsupport::TempDir& dir, std::initializer_list<std::string> args,
                           const std::string& input_file = "/dev/null")
{
    std::string command = "'" KESTRIM7_LINE_DECODE "'";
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

}  // namespace linedecodetest
