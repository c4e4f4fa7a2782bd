/*
 * Starts child programs, follows them to their end and probes TCP ports. The constructor spawns
 * the child; wait(), stop() and the destructor all learn of its exit through running(), the one
 * place that calls waitpid(). The status it collects is kept, so later calls still get it after
 * the child is gone.
 */
#include "tests/support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

Process::Process(std::vector<std::string> argv, std::string log_path, std::map<std::string, std::string> env)
{
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq != nullptr) merged[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    // Comes after the copy of the test's own environment, so an entry of `env` replaces one of the
    // same name.
    for (auto& kv : env) merged[kv.first] = kv.second;
    std::vector<std::string> env_text;
    for (auto& kv : merged) env_text.push_back(kv.first + "=" + kv.second);

    // These hold pointers into `argv` and `env_text`, so both must be complete before and stay
    // untouched until the spawn.
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!log_path.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Must follow the open above: standard error becomes a duplicate of the descriptor just
        // opened as 1.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawnp() returns the error number itself, so the text comes from `rc` and not from
        // errno.
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
}

Process::~Process()
{
    if (!reaped_) stop(SIGKILL);
}

bool Process::running()
{
    if (reaped_) return false;
    // waitpid() gives 0 while the child still runs. Once it is reaped the kernel may reuse the
    // pid, so `reaped_` also keeps stop() from signalling a stranger.
    if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

int Process::wait(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The raw wait status, not the exit code: on Linux exit(3) gives 768 and death by SIGKILL
    // gives 9.
    return status_;
}

int Process::stop(int signal, std::chrono::milliseconds wait_for)
{
    if (!running()) return status_;
    kill(pid_, signal);
    const int result = wait(wait_for);
    // The child ignored the signal for the whole wait. It is killed and reaped, but the result
    // stays -1 so the caller can tell this from an exit on request.
    if (result == -1 && signal != SIGKILL) {
        kill(pid_, SIGKILL);
        wait(std::chrono::seconds(5));
        return -1;
    }
    return result;
}

bool wait_for_tcp_port(const std::string& host, int port, std::chrono::milliseconds wait)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    const bool up = eventually(
        [&] {
            // Every attempt takes a new socket, since one whose connect() failed can't be relied
            // on for another try.
            const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool ok = connect(fd, found->ai_addr, found->ai_addrlen) == 0;
            close(fd);
            return ok;
        },
        wait);
    freeaddrinfo(found);
    return up;
}

int free_tcp_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in `addr` is still 0, so the kernel picks a free one, which getsockname() then
    // reads back.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace testsupport
