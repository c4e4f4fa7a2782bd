/*
 * Passes read bytes to the display library's reader core and sorts the pieces it cuts into a queue
 * of owned frames or a tally of skipped bytes. Time comes solely from the caller of feed(), so the
 * stale check and the report interval advance only with arrivals.
 */
#include "kestrim7/uart_frame_reader.h"

#include <algorithm>
#include <utility>

namespace {

constexpr uint64_t kSkipReportPeriodMs = 1000;

}  // namespace

UartFrameReader::UartFrameReader(uint32_t stale_ms, PieceWatch watch) : stale_ms_(stale_ms), watch_(std::move(watch))
{
    dwin_frame_reader_init(&core_, dwin_frame_from_panel);
}

void UartFrameReader::feed(const uint8_t* bytes, std::size_t count, uint64_t now_ms)
{
    // A gap equal to the bound still continues the frame: with stale_ms_ at 20, 20 ms keeps it and
    // 21 gives it up.
    if (partial_size() > 0 && now_ms - last_arrival_ms_ > stale_ms_) {
        // Its header was most likely noise, or the rest of it was lost: what
        // followed the header may still hold the start of a real frame.
        const uint8_t* first = nullptr;
        const uint16_t given_up = dwin_frame_reader_give_up(&core_, &first);
        skip(first, given_up);
    }
    last_arrival_ms_ = now_ms;
    // Pieces are drained before each feeding, since the core may take fewer than count bytes. The
    // first pass also collects what a give-up left behind, even when count is 0.
    for (;;) {
        const uint8_t* piece = nullptr;
        uint16_t size = 0;
        dwin_piece_kind_t kind;
        while ((kind = dwin_frame_reader_next(&core_, &piece, &size)) != DWIN_PIECE_NONE) {
            if (kind == DWIN_PIECE_FRAME) {
                if (watch_) watch_(false, piece, size);
                ready_.emplace_back(piece, piece + size);
            } else {
                skip(piece, size);
            }
        }
        if (count == 0) break;
        const std::size_t taken = dwin_frame_reader_feed(&core_, bytes, count);
        bytes += taken;
        count -= taken;
    }
}

bool UartFrameReader::next_frame(Frame* frame)
{
    if (ready_.empty()) return false;
    *frame = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

std::size_t UartFrameReader::take_skip_report()
{
    if (skipped_unreported_ == 0) return 0;
    // After a report at 5000, an arrival at 5400 yields 0 and one at 6000 releases the whole sum.
    if (reported_once_ && last_arrival_ms_ - last_report_ms_ < kSkipReportPeriodMs) return 0;
    reported_once_ = true;
    last_report_ms_ = last_arrival_ms_;
    const std::size_t count = skipped_unreported_;
    skipped_unreported_ = 0;
    return count;
}

void UartFrameReader::skip(const uint8_t* bytes, std::size_t count)
{
    if (watch_ && count > 0) watch_(true, bytes, count);
    skipped_total_ += count;
    skipped_unreported_ += count;
}
