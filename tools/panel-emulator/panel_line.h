#pragma once
// The serial line between the panel emulator and the controller: which bytes
// of the panel's frames reach the controller's reads, in which pieces and
// when, and when the controller's bytes reach the panel. The emulator hands
// the line each piece of output once the panel would send it, and writes
// whatever the line says is due to its descriptor. Nothing here does I/O or
// reads a clock: times come in from the caller, so a test replays a line
// with made-up times.
//
// Two lines:
//  - the whole-frame line: each piece in one write, at least frame_gap (or
//    its own wire time) before the next one, so every frame is a read of its
//    own, as a pseudo-terminal gives it;
//  - the UART line, what a real UART driver hands its reader: bytes paced at
//    the baud rate both ways (start, eight data bits, stop); a share of the
//    frames cut at a random byte, the rest following one receive time-out
//    later, as a FIFO threshold and the time-out split them; a frame that
//    follows on the wire before the one ahead was read joined with it in one
//    read; a share of the touch reports held back until the panel's next
//    answer and sent right behind it. Chance comes from a seed alone: the
//    same seed and the same calls give the same writes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "tools/panel-emulator/dgus_frames.h"

namespace panelemu {

using Clock = std::chrono::steady_clock;

enum class LineKind { WholeFrames, Uart };

struct LineOptions {
    LineKind kind = LineKind::WholeFrames;
    // The UART line's chances; the whole-frame line uses none of these.
    uint64_t seed = 1;
    double cut_share = 0.3;            // frames cut in two
    double join_share = 0.5;           // a frame close behind another read with it
    double report_behind_share = 0.5;  // touch reports held for the next answer
    // Between the two pieces of a cut frame: a UART's receive time-out.
    std::chrono::microseconds rx_timeout{800};
    // A held touch report goes alone once it has waited this long for an answer.
    std::chrono::milliseconds report_hold{30};
};

// What the line hands out as one write to the descriptor.
struct LineWrite {
    Bytes bytes;
    Clock::time_point due;
    // The frames whose first byte is in this write, for the log.
    std::vector<Bytes> frames;
};

// When the bytes of one read from the controller reach the panel.
struct LineArrival {
    Clock::time_point start;
    uint32_t baud;  // 0: no wire time, the bytes are in when read
    // The time the first `bytes` bytes of the read are all in.
    Clock::time_point after(size_t bytes) const;
};

class PanelLine {
public:
    virtual ~PanelLine() = default;

    // --- panel to controller ---------------------------------------------
    // How long after its request an answer may leave at the earliest: a
    // line without pacing of its own lets the answer's wire time pass first.
    virtual Clock::duration answer_lead(size_t bytes) const = 0;
    // The earliest time the line takes the next piece.
    virtual Clock::time_point accepts_at() const = 0;
    // Hands the line a piece the panel sends from `ready` on: one frame, or
    // any bytes. `frames` are logged with the write that carries the piece's
    // first byte; `report` marks a touch report (the panel's own upload).
    virtual void push(Bytes bytes, std::vector<Bytes> frames, bool report, Clock::time_point ready) = 0;
    // When the next write is due; time_point::max() when nothing waits.
    virtual Clock::time_point next_due() const = 0;
    // Takes the next write if it is due by `now`.
    virtual bool take(Clock::time_point now, LineWrite& out) = 0;
    // The write taken last went out whole at `now`.
    virtual void written(const LineWrite& write, Clock::time_point now) = 0;
    // Nothing pushed is still waiting to be written.
    virtual bool idle() const = 0;
    // The descriptor went away at `now`: what waits to be written is lost,
    // and the next descriptor starts on a quiet line. The chances go on
    // from where they were, so a run stays replayable from its seed.
    virtual void drop(Clock::time_point now) = 0;

    // --- controller to panel ---------------------------------------------
    // `count` bytes read from the controller at `read_at`.
    virtual LineArrival receive(size_t count, Clock::time_point read_at) = 0;
};

// The wire time of `bytes` bytes at `baud` (10 bits a byte).
Clock::duration line_wire_time(size_t bytes, uint32_t baud);

// The line a test run asks for: KESTRIM7_PANEL_LINE=uart picks the UART
// line, with the seed in KESTRIM7_PANEL_LINE_SEED or else a fresh one; any
// other value or none, the whole-frame line. Prints the UART line's seed on
// standard error, so a failing run can be replayed.
LineOptions line_from_environment();

std::unique_ptr<PanelLine> make_panel_line(const LineOptions& options, uint32_t baud,
                                           std::chrono::milliseconds frame_gap);

// The UART line, public for its own tests.
class UartLine : public PanelLine {
public:
    UartLine(const LineOptions& options, uint32_t baud);

    Clock::duration answer_lead(size_t bytes) const override;
    Clock::time_point accepts_at() const override;
    void push(Bytes bytes, std::vector<Bytes> frames, bool report, Clock::time_point ready) override;
    Clock::time_point next_due() const override;
    bool take(Clock::time_point now, LineWrite& out) override;
    void written(const LineWrite& write, Clock::time_point now) override;
    bool idle() const override;
    void drop(Clock::time_point now) override;
    LineArrival receive(size_t count, Clock::time_point read_at) override;

private:
    struct Held {
        Bytes bytes;
        std::vector<Bytes> frames;
        Clock::time_point until;
    };

    // splitmix64: the same numbers on every platform and library.
    uint64_t next_random();
    bool chance(double share);
    void send(Bytes bytes, std::vector<Bytes> frames, Clock::time_point ready);
    void release_held(Clock::time_point ready);

    Clock::duration wire(size_t bytes) const { return line_wire_time(bytes, baud_); }

    const LineOptions options_;
    const uint32_t baud_;
    uint64_t random_state_;
    Clock::time_point wire_free_{};     // last byte out on the wire, panel to controller
    Clock::time_point receive_free_{};  // last byte in on the wire, controller to panel
    std::deque<LineWrite> due_;        // decided writes, in order, due times never falling
    std::deque<Held> held_;            // touch reports waiting for an answer
};

}  // namespace panelemu
