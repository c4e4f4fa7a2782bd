#pragma once
// A stand-in cache server on 127.0.0.1 for the faults a real one does not
// show on demand. It accepts one connection, then stops listening (so a
// reconnection is refused), and answers the commands it reads, one step each:
// a reply of the given bytes, silence until the test ends, or closing the
// connection. When the steps run out it closes the connection.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class ScriptedRedis {
public:
    struct Step {
        enum Kind { Reply, Silent, Close } kind;
        std::string bytes;  // for Reply: sent exactly as given
    };

    ScriptedRedis(uint16_t port, std::vector<Step> steps);
    ~ScriptedRedis();
    ScriptedRedis(const ScriptedRedis&) = delete;
    ScriptedRedis& operator=(const ScriptedRedis&) = delete;

    // Connections accepted so far.
    int connections() const { return connections_.load(); }

private:
    void serve();
    bool waitReadable(int fd);

    std::vector<Step> steps_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};  // written by the destructor to end serve()
    std::atomic<int> connections_{0};
    std::thread thread_;
};
