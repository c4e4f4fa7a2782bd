/*
 * One poll-and-read loop feeds every block of bytes to a reader that turns it into chunks for the
 * follower. Until the format is known, bytes pile up in a buffer; once it is, they are replayed
 * through the path later bytes take, and the buffer then keeps only a hex line not yet ended.
 * Ending the reader decodes that rest and finishes the follower, so it has to come after the last
 * block.
 */
#include "tools/line-decode/stream.h"

#include <cerrno>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace linedecode {

namespace {

class StreamReader {
public:
    StreamReader(std::optional<Format> forced, Follower& follower, StreamReport& report,
                 const UnreadableLine& on_unreadable)
        : format_(forced), follower_(follower), report_(report), on_unreadable_(on_unreadable)
    {
    }

    void take(const char* bytes, size_t size)
    {
        if (!format_) {
            held_.append(bytes, size);
            if (const std::optional<Format> format = format_of_start(held_.data(), held_.size(), false)) settle(*format);
            return;
        }
        take_known(bytes, size);
    }

    void end()
    {
        // Input that ended with its format still open, an empty one included, is decided from what
        // is held. This also gives format_ the value the next line reads.
        if (!format_) settle(detect_format(held_));
        // A last line without a newline still counts; after a final newline held_ is empty, so no
        // extra blank line is read.
        if (*format_ == Format::Hex && !held_.empty()) line(held_);
        held_.clear();
        follower_.finish();
    }

private:
    // The format is known now: what was held while it was not goes in first.
    void settle(Format format)
    {
        format_ = format;
        std::string first;
        // held_ must be empty before the replay, because the hex path appends to it and would
        // otherwise hold the same bytes twice.
        first.swap(held_);
        take_known(first.data(), first.size());
    }

    void take_known(const char* bytes, size_t size)
    {
        if (size == 0) return;
        if (*format_ == Format::Raw) {
            Chunk chunk;
            chunk.bytes.assign(bytes, bytes + size);
            // Only the first raw chunk is fresh; later ones carry on the same stream, wherever a
            // read happened to cut it.
            chunk.fresh = !raw_started_;
            raw_started_ = true;
            follower_.take(chunk);
            return;
        }
        held_.append(bytes, size);
        size_t start = 0;
        // With "ab\ncd\ne" held, lines "ab" and "cd" go out, start ends at 6 and the erase leaves
        // "e" for the next block.
        for (size_t end; (end = held_.find('\n', start)) != std::string::npos; start = end + 1)
            line(held_.substr(start, end - start));
        held_.erase(0, start);
    }

    void line(const std::string& text)
    {
        Chunk chunk;
        ++number_;
        const HexLines::Kind kind = lines_.read(text, number_, &chunk);
        switch (kind) {
        case HexLines::Kind::Chunk:
        case HexLines::Kind::Mark: follower_.take(chunk); break;
        case HexLines::Kind::Text:
            if (report_.text_lines++ == 0) report_.first_text_line = number_;
            break;
        case HexLines::Kind::Unreadable:
        case HexLines::Kind::NotText:
            ++report_.unreadable;
            on_unreadable_(number_, kind == HexLines::Kind::NotText ? Unreadable::NotText : Unreadable::NotHex);
            break;
        case HexLines::Kind::Comment: ++report_.comments; break;
        case HexLines::Kind::Skipped: break;
        }
    }

    std::optional<Format> format_;
    Follower& follower_;
    StreamReport& report_;
    const UnreadableLine& on_unreadable_;
    HexLines lines_;
    std::string held_;  // before the format is known: all; hex: the line not yet ended
    size_t number_ = 0;
    bool raw_started_ = false;
};

}  // namespace

StreamReport follow_stream(int fd, std::optional<Format> forced, Follower& follower, const StopSignal& stop,
                           const UnreadableLine& on_unreadable)
{
    StreamReport report;
    StreamReader reader(forced, follower, report, on_unreadable);
    char buffer[65536];
    while (!stop.raised()) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        if (poll(fds, stop.fd() >= 0 ? 2 : 1, -1) < 0) {
            // A signal can interrupt the wait, so the loop condition looks at the stop flag again
            // before waiting on.
            if (errno == EINTR) continue;
            report.error = errno;
            break;
        }
        if (stop.raised()) break;
        // Any event leads to the read, not just POLLIN: a hang-up or an error then shows as 0 or
        // an errno there.
        if (fds[0].revents == 0) continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            report.error = errno;
            break;
        }
        if (n == 0) break;
        reader.take(buffer, static_cast<size_t>(n));
    }
    // Reached after a stop or a failure too, so bytes already read are still decoded.
    reader.end();
    return report;
}

}  // namespace linedecode
