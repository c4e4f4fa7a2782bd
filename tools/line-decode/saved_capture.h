#pragma once
// --save: the tap's capture kept in the capture format (dwin_capture.h), one
// piece or mark a line, masked as printed, each line written as it goes out
// so a tap stopped at any moment leaves a whole file. The decoder reads it
// back to the lines the tap printed.
#include "tools/line-decode/follower.h"

#include <string>

namespace linedecode {

class SavedCapture {
public:
    SavedCapture() = default;
    ~SavedCapture();
    SavedCapture(const SavedCapture&) = delete;
    SavedCapture& operator=(const SavedCapture&) = delete;

    // Creates `path` (mode 0600), never over a file that is there, and
    // writes `comment` as its first line ("# " is put before it). False with
    // the reason in *error.
    bool open(const std::string& path, const std::string& comment, std::string* error);
    void put(const Decoded& d);
    // The first write that failed, "" when none did.
    const std::string& failure() const { return failure_; }

private:
    void write_line(const char* text, int size);

    std::string path_;
    int fd_ = -1;
    std::string failure_;
};

}  // namespace linedecode
