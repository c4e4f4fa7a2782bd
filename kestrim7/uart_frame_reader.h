#pragma once
// Reassembles the panel's frames from the bytes of completed reads. A UART
// hands bytes on at FIFO thresholds and receive time-outs, so a frame may be
// cut across reads and several frames may come in one. The reader is fed the
// bytes of each read with the time they came and hands out whole frames, in
// order. It knows no port, thread or lock: the read completion drives it, and
// tests and fuzzers feed it directly.
//
// It hands out only what the panel can send, by the display library's rule
// for that direction (dwin_frame_from_panel: an acknowledgement, or a read
// frame whose length agrees with its count byte), and cuts with its reader
// core; anything else is skipped, so a frame right behind a false or damaged
// header is found. What stays here is the policy: when a partial frame is
// given up, and how often skipped bytes are reported.
// There is no checksum on the line: a frame that lost a data byte still
// looks whole and takes the first byte of the frame after it.
#include "utilities/utils_dwin/basic/dwin_frame.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

// 5A A5, the length byte, then that many bytes (command, address, data).
constexpr std::size_t kUartFrameLeadSize = DWIN_FRAME_LEAD_SIZE;
// A length byte of 255: the longest frame the panel can send.
constexpr std::size_t kUartFrameMax = DWIN_FRAME_MAX;

class UartFrameReader {
public:
    using Frame = std::vector<uint8_t>;

    // Watches the line as the reader cuts it: called from feed() with each
    // whole frame (`skipped` false, before next_frame() hands it out) and
    // each run of bytes skipped (`skipped` true), in the order of the line.
    using PieceWatch = std::function<void(bool skipped, const uint8_t* bytes, std::size_t size)>;

    // `stale_ms`: how long a partial frame may wait for its next bytes before
    // it is taken for a fragment, the grammar's bound for the line's rate
    // (dwin_frame_stale_ms), which the line decoder's tap cuts by too.
    explicit UartFrameReader(uint32_t stale_ms, PieceWatch watch = nullptr);

    // Takes the `count` bytes of one read that arrived at `now_ms` (any
    // monotonic milliseconds). If the partial frame kept from earlier reads
    // got nothing for longer than the stale bound, it is given up first: the
    // search restarts at the byte after its header. The frames completed by
    // these bytes become ready; take them all with next_frame() before the
    // next feed, so what the reader holds stays bounded. Bytes that cannot
    // begin a frame of the panel are skipped and counted as they come.
    void feed(const uint8_t* bytes, std::size_t count, uint64_t now_ms);

    // Moves the oldest ready frame into `frame`; false when none is ready.
    bool next_frame(Frame* frame);

    // Bytes skipped outside frames since the last report, when a report is
    // due: the first skip, then at most once a second of arrival time.
    // 0 when nothing is to be reported now; the count is kept for later.
    std::size_t take_skip_report();

    // Every byte skipped so far, reported or not.
    std::size_t skipped_total() const { return skipped_total_; }
    // Bytes of a partial frame kept for the next read (at most kUartFrameMax - 1).
    std::size_t partial_size() const { return dwin_frame_reader_held(&core_); }

private:
    void skip(const uint8_t* bytes, std::size_t count);

    const uint32_t stale_ms_;
    const PieceWatch watch_;
    dwin_frame_reader_t core_;
    std::deque<Frame> ready_;
    uint64_t last_arrival_ms_ = 0;
    std::size_t skipped_total_ = 0;
    std::size_t skipped_unreported_ = 0;
    bool reported_once_ = false;
    uint64_t last_report_ms_ = 0;
};
