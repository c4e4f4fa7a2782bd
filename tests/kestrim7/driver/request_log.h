#pragma once
// The requests a fake far end (the scripted modem, the fake wpa_supplicant)
// has received, in arrival order. The fake's thread adds, the test reads.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace radiotest {

class RequestLog {
public:
    void add(const std::string& request)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        requests_.push_back(request);
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return requests_;
    }
    size_t count(const std::string& request)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return static_cast<size_t>(std::count(requests_.begin(), requests_.end(), request));
    }

private:
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

}  // namespace radiotest
