#pragma once
// --summary: what a capture holds, counted as it goes: frames by kind and
// direction, reads left without a reply, reply times, garbage and cut
// frames, the pages visited and the marks of the line.
#include "tools/line-decode/follower.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace linedecode {

class Summary {
public:
    void add(const Decoded& d);
    // The summary's lines; an empty capture's say so.
    std::vector<std::string> lines() const;

private:
    struct Read {
        std::optional<double> seconds;
        unsigned count;
    };

    std::map<std::string, size_t> kinds_;
    std::map<Direction, size_t> directions_;
    size_t frames_ = 0;
    size_t reads_ = 0;
    size_t unanswered_ = 0;
    // Reads waiting for their reply, by command and address.
    std::map<std::pair<unsigned, unsigned>, Read> pending_;
    std::vector<double> reply_ms_;
    size_t garbage_ = 0;
    size_t garbage_bytes_ = 0;
    size_t cut_ = 0;
    std::vector<unsigned> pages_;
    size_t lost_ = 0;
    size_t back_ = 0;
};

}  // namespace linedecode
