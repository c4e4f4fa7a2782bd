#pragma once
// The managers' runner of shell command lines and their guard of a raw
// descriptor, one of each for the three managers.
#include <string>

// Does: runs `command` through the shell (std::system) and waits for it.
// Returns: the command's exit status as the shell reports it (0 success); -1
// when the shell cannot be started; the raw wait status when the command did
// not exit by itself (ended by a signal).
int run_shell(const std::string& command);

// Owns a descriptor and closes it when it goes out of scope, on every exit
// path of the function that opened it. A negative value owns nothing.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    const int fd_;
};
