#pragma once
// A capture read as it comes, from a file or a pipe: hex text a line at a
// time, raw bytes as each read brings them, into a Follower, until the input
// ends or a stop is asked for. The format is told by the first non-blank
// line: raw as soon as one of its bytes is not text, hex once it is in whole.
#include "tools/line-decode/capture.h"
#include "tools/line-decode/follower.h"
#include "tools/line-decode/stop_signal.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace linedecode {

struct StreamReport {
    int error = 0;               // errno of a failed read, 0 when the input ended or was stopped
    size_t text_lines = 0;       // non-blank lines without bytes
    size_t first_text_line = 0;  // the first of them, 0 when none
    size_t unreadable = 0;       // lines whose bytes are not hex, or that are not text
    size_t comments = 0;         // comment lines of the capture format
};

enum class Unreadable { NotHex, NotText };
using UnreadableLine = std::function<void(size_t line, Unreadable why)>;

// Reads `fd` into `follower` and finishes it. `on_unreadable` hears each
// unreadable line's number as it is read.
StreamReport follow_stream(int fd, std::optional<Format> forced, Follower& follower, const StopSignal& stop,
                           const UnreadableLine& on_unreadable);

}  // namespace linedecode
