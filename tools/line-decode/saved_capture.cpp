/*
 * Writes the tap's pieces and marks to a new file, one line each. open() has to succeed first;
 * put() then formats a line and write_line() sends it straight to the descriptor, without a buffer
 * of its own. A failure does not stop the tap but is kept in failure_ for the caller to ask for at
 * the end.
 */
#include "tools/line-decode/saved_capture.h"

#include "utilities/utils_dwin/basic/dwin_capture.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace linedecode {

SavedCapture::~SavedCapture()
{
    if (fd_ >= 0) close(fd_);
}

bool SavedCapture::open(const std::string& path, const std::string& comment, std::string* error)
{
    // A capture kept for a report is not overwritten by the next tap.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        *error = path + ": " + (errno == EEXIST ? "already there; the tap does not write over a capture"
                                                : std::strerror(errno));
        return false;
    }
    path_ = path;
    const std::string line = std::string(1, DWIN_CAPTURE_COMMENT_CHAR) + " " + comment;
    write_line(line.c_str(), static_cast<int>(line.size()));
    return true;
}

void SavedCapture::put(const Decoded& d)
{
    if (fd_ < 0) return;
    char line[DWIN_CAPTURE_LINE_SIZE + 256];
    const int n = d.mark ? dwin_capture_mark(line, sizeof line, d.time.c_str(), d.mark_word.c_str(), d.why.c_str())
                         : dwin_capture_line(line, sizeof line, d.time.c_str(), capture_dir(d.dir), d.bytes.data(),
                                             d.bytes.size());
    write_line(line, n);
}

void SavedCapture::write_line(const char* text, int size)
{
    // After the first failure nothing more is written, so the file has no gap in its middle and
    // the first reason is kept.
    if (!failure_.empty()) return;
    // A negative size means that the line could not be formatted into the buffer.
    if (size < 0) {
        failure_ = path_ + ": a line did not fit";
        return;
    }
    std::string out(text, static_cast<size_t>(size));
    out += '\n';
    // write() may take only part of the line, so the loop goes on from `done`.
    for (size_t done = 0; done < out.size();) {
        const ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure_ = path_ + ": " + std::strerror(errno);
            return;
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace linedecode
