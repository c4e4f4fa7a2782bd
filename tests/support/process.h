#pragma once
// Child processes for tests: servers (redis-server, memcached), the host
// program, fake commands. A child is killed and reaped when its object goes.
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

class Process {
public:
    // Starts argv[0] (searched on PATH) with the given arguments. Standard
    // output and standard error both go to `log_path` ("" keeps the test's).
    // `env` entries are added to, or replace, the test's environment.
    Process(std::vector<std::string> argv, std::string log_path = "",
            std::map<std::string, std::string> env = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    int pid() const { return pid_; }
    bool running();
    // Sends `signal` and waits up to `wait` for the exit; returns the exit
    // status as waitpid() reports it, or -1 when the child did not end.
    int stop(int signal, std::chrono::milliseconds wait = std::chrono::seconds(5));
    // Waits for the child to end by itself; same result as stop().
    int wait(std::chrono::milliseconds wait);

private:
    int pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// True once something accepts TCP connections at host:port (a numeric IPv4
// or IPv6 address), polling until `wait` runs out.
bool wait_for_tcp_port(const std::string& host, int port, std::chrono::milliseconds wait);

// Polls `condition` every 10 ms until it holds or `wait` runs out; returns its last value.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds wait = std::chrono::seconds(5));

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_tcp_port();

}  // namespace testsupport

#include <thread>

template <typename Condition>
bool testsupport::eventually(Condition condition, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
