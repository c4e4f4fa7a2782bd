#pragma once
// Decoder of the byte stream a controller writes to the panel. It knows no
// file descriptor: the caller feeds whatever one read returned and takes out
// every frame that is complete. A frame split across reads waits in the
// buffer for its rest; several frames in one read come out one by one.
//
// What is a frame is the display library's rule for what a controller sends
// (dwin_frame_to_panel), cut by its reader core; everything else (bytes
// before a header, a false header) is skipped and counted, and decoding
// carries on: a serial line cannot be reconnected, so one bad byte must not
// lose the frames behind it.
#include <cstddef>
#include <cstdint>

#include "tools/panel-emulator/dgus_frames.h"
#include "utilities/utils_dwin/basic/dwin_frame.h"

namespace panelemu {

class FrameReader {
public:
    enum class Result { Ready, NeedMore };

    // The emulator reads what a controller sends; a test that reassembles
    // the panel's own answers gives it dwin_frame_from_panel.
    explicit FrameReader(dwin_frame_rule_t rule = dwin_frame_to_panel);

    void feed(const uint8_t* bytes, size_t count);
    void feed(const Bytes& bytes) { feed(bytes.data(), bytes.size()); }
    // Ready: `out` holds the next whole frame, removed from the buffer.
    // NeedMore: no whole frame is buffered; `out` is untouched.
    Result next(Frame& out);

    // Bytes thrown away as garbage since construction.
    size_t skipped() const { return skipped_; }
    // Bytes held that do not yet form a frame.
    size_t buffered() const { return dwin_frame_reader_held(&core_) + (input_.size() - input_at_); }
    // Throws away what is held, as garbage: the start of a frame whose rest
    // will never come, because the line it came on is gone.
    void discard();

private:
    dwin_frame_reader_t core_;
    // Bytes fed but not yet handed to the core, which holds one frame at most.
    Bytes input_;
    size_t input_at_ = 0;
    size_t skipped_ = 0;
};

}  // namespace panelemu
