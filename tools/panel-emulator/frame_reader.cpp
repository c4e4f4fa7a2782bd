/*
 * Bytes wait in input_ until the reader core takes them, and next() passes the core's frames on
 * while counting the bytes it skips. After a feed(), next() is called until it says NeedMore.
 */
#include "tools/panel-emulator/frame_reader.h"

namespace panelemu {

FrameReader::FrameReader(dwin_frame_rule_t rule)
{
    dwin_frame_reader_init(&core_, rule);
}

// Bytes the core has already taken are removed first, so input_ does not grow with the length of
// the stream.
void FrameReader::feed(const uint8_t* bytes, size_t count)
{
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(input_at_));
    input_at_ = 0;
    input_.insert(input_.end(), bytes, bytes + count);
}

FrameReader::Result FrameReader::next(Frame& out)
{
    for (;;) {
        const uint8_t* piece = nullptr;
        uint16_t size = 0;
        switch (dwin_frame_reader_next(&core_, &piece, &size)) {
        case DWIN_PIECE_FRAME:
            out.bytes.assign(piece, piece + size);
            return Result::Ready;
        case DWIN_PIECE_SKIPPED:
            skipped_ += size;
            continue;
        case DWIN_PIECE_NONE:
            break;
        }
        if (input_at_ == input_.size()) return Result::NeedMore;
        // The core may take fewer bytes than offered; the rest stays behind input_at_ and is
        // offered again once the core has no piece left to give.
        input_at_ += dwin_frame_reader_feed(&core_, input_.data() + input_at_, input_.size() - input_at_);
    }
}

void FrameReader::discard()
{
    const uint8_t* piece = nullptr;
    skipped_ += dwin_frame_reader_flush(&core_, &piece) + (input_.size() - input_at_);
    input_.clear();
    input_at_ = 0;
}

}  // namespace panelemu
