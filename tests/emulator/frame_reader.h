#pragma once
// Decoder of the byte stream a controller writes to the panel. It knows no
// file descriptor: the caller feeds whatever one read returned and takes out
// every frame that is complete. A frame split across reads waits in the
// buffer for its rest; several frames in one read come out one by one.
//
// Garbage (bytes before a header, a header with a length too short for
// command and address, or an unknown command) is skipped up to the next
// 5A A5 and counted, and decoding carries on: a serial line cannot be
// reconnected, so one bad byte must not lose the frames behind it.
#include <cstddef>
#include <cstdint>

#include "tests/emulator/dgus_frames.h"

namespace panelemu {

class FrameReader {
public:
    enum class Result { Ready, NeedMore };

    void feed(const uint8_t* bytes, size_t count);
    void feed(const Bytes& bytes) { feed(bytes.data(), bytes.size()); }
    // Ready: `out` holds the next whole frame, removed from the buffer.
    // NeedMore: no whole frame is buffered; `out` is untouched.
    Result next(Frame& out);

    // Bytes thrown away as garbage since construction.
    size_t skipped() const { return skipped_; }
    // Bytes held that do not yet form a frame.
    size_t buffered() const { return buffer_.size(); }
    // Throws away what is held, as garbage: the start of a frame whose rest
    // will never come, because the line it came on is gone.
    void discard() { skip(buffer_.size()); }

private:
    void skip(size_t count);

    Bytes buffer_;
    size_t skipped_ = 0;
};

}  // namespace panelemu
