#include "tools/panel-emulator/panel_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

namespace panelemu {

namespace {

// Start, eight data bits, stop.
constexpr uint64_t kBitsPerByte = 10;

// Each piece one write; the next one no sooner than frame_gap or the piece's
// own wire time after the write ended, so a reader on a pseudo-terminal gets
// every piece as a read of its own.
class WholeFrameLine : public PanelLine {
public:
    WholeFrameLine(uint32_t baud, std::chrono::milliseconds frame_gap) : baud_(baud), frame_gap_(frame_gap) {}

    Clock::duration answer_lead(size_t bytes) const override { return line_wire_time(bytes, baud_); }
    // One piece at a time: the emulator keeps the others in its own order.
    Clock::time_point accepts_at() const override { return holding_ ? Clock::time_point::max() : line_free_; }
    void push(Bytes bytes, std::vector<Bytes> frames, bool, Clock::time_point ready) override
    {
        piece_ = LineWrite{std::move(bytes), ready, std::move(frames)};
        holding_ = true;
    }
    Clock::time_point next_due() const override { return holding_ ? piece_.due : Clock::time_point::max(); }
    bool take(Clock::time_point now, LineWrite& out) override
    {
        if (!holding_ || piece_.due > now) return false;
        out = std::move(piece_);
        holding_ = false;
        return true;
    }
    void written(const LineWrite& write, Clock::time_point now) override
    {
        line_free_ = now + std::max<Clock::duration>(frame_gap_, line_wire_time(write.bytes.size(), baud_));
    }
    bool idle() const override { return !holding_; }
    void drop(Clock::time_point now) override
    {
        holding_ = false;
        line_free_ = now;
    }
    LineArrival receive(size_t, Clock::time_point read_at) override { return LineArrival{read_at, 0}; }

private:
    const uint32_t baud_;
    const std::chrono::milliseconds frame_gap_;
    Clock::time_point line_free_{};
    LineWrite piece_;
    bool holding_ = false;
};

}  // namespace

Clock::time_point LineArrival::after(size_t bytes) const
{
    return baud == 0 ? start : start + line_wire_time(bytes, baud);
}

Clock::duration line_wire_time(size_t bytes, uint32_t baud)
{
    const uint64_t nanos = bytes * kBitsPerByte * 1000000000ull / std::max<uint32_t>(baud, 1);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanos));
}

LineOptions line_from_environment()
{
    LineOptions options;
    const char* kind = std::getenv("KESTRIM7_PANEL_LINE");
    if (kind == nullptr || std::strcmp(kind, "uart") != 0) return options;
    options.kind = LineKind::Uart;
    const char* seed = std::getenv("KESTRIM7_PANEL_LINE_SEED");
    options.seed = seed != nullptr ? std::strtoull(seed, nullptr, 10) : std::random_device{}();
    std::fprintf(stderr, "panel line: UART, seed %llu (KESTRIM7_PANEL_LINE_SEED=%llu replays it)\n",
                 static_cast<unsigned long long>(options.seed), static_cast<unsigned long long>(options.seed));
    return options;
}

std::unique_ptr<PanelLine> make_panel_line(const LineOptions& options, uint32_t baud,
                                           std::chrono::milliseconds frame_gap)
{
    if (options.kind == LineKind::Uart) return std::make_unique<UartLine>(options, baud);
    return std::make_unique<WholeFrameLine>(baud, frame_gap);
}

UartLine::UartLine(const LineOptions& options, uint32_t baud)
    : options_(options), baud_(baud), random_state_(options.seed)
{
}

uint64_t UartLine::next_random()
{
    uint64_t z = (random_state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

bool UartLine::chance(double share)
{
    // 53 bits: every double in [0, 1) the draw can give.
    return static_cast<double>(next_random() >> 11) * 0x1.0p-53 < share;
}

// The line paces itself: an answer is ready when the panel has its request.
Clock::duration UartLine::answer_lead(size_t) const
{
    return Clock::duration::zero();
}

Clock::time_point UartLine::accepts_at() const
{
    return Clock::time_point::min();
}

void UartLine::push(Bytes bytes, std::vector<Bytes> frames, bool report, Clock::time_point ready)
{
    if (report && (!held_.empty() || chance(options_.report_behind_share))) {
        // Behind any report held already, so reports keep their order.
        held_.push_back(Held{std::move(bytes), std::move(frames), ready + options_.report_hold});
        return;
    }
    send(std::move(bytes), std::move(frames), ready);
    if (!report) release_held(ready);
}

void UartLine::release_held(Clock::time_point ready)
{
    while (!held_.empty()) {
        Held held = std::move(held_.front());
        held_.pop_front();
        send(std::move(held.bytes), std::move(held.frames), ready);
    }
}

void UartLine::send(Bytes bytes, std::vector<Bytes> frames, Clock::time_point ready)
{
    if (bytes.empty()) return;
    const Clock::time_point start = std::max(ready, wire_free_);
    size_t cut = bytes.size();
    if (bytes.size() >= 2 && chance(options_.cut_share)) cut = 1 + next_random() % (bytes.size() - 1);

    // The first piece: read with the write still waiting ahead of it when
    // it follows that one on the wire before the receive time-out.
    const Clock::time_point first_in = start + wire(cut);
    const bool close_behind = !due_.empty() && start <= due_.back().due + options_.rx_timeout;
    if (close_behind && chance(options_.join_share)) {
        LineWrite& ahead = due_.back();
        ahead.bytes.insert(ahead.bytes.end(), bytes.begin(), bytes.begin() + static_cast<long>(cut));
        for (auto& f : frames) ahead.frames.push_back(std::move(f));
        ahead.due = std::max(ahead.due, first_in);
    } else {
        const Clock::time_point after = due_.empty() ? first_in : std::max(first_in, due_.back().due);
        due_.push_back(LineWrite{Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut)), after,
                                 std::move(frames)});
    }
    wire_free_ = start + wire(bytes.size());
    if (cut == bytes.size()) return;
    // The rest waits for the receive time-out, though its bytes are in sooner.
    const Clock::time_point rest_due = std::max(wire_free_, due_.back().due + options_.rx_timeout);
    due_.push_back(LineWrite{Bytes(bytes.begin() + static_cast<long>(cut), bytes.end()), rest_due, {}});
}

Clock::time_point UartLine::next_due() const
{
    Clock::time_point due = due_.empty() ? Clock::time_point::max() : due_.front().due;
    if (!held_.empty()) due = std::min(due, held_.front().until);
    return due;
}

bool UartLine::take(Clock::time_point now, LineWrite& out)
{
    // A report whose answer never came goes alone, from when its wait ended.
    while (!held_.empty() && held_.front().until <= now) {
        Held held = std::move(held_.front());
        held_.pop_front();
        send(std::move(held.bytes), std::move(held.frames), held.until);
    }
    if (due_.empty() || due_.front().due > now) return false;
    out = std::move(due_.front());
    due_.pop_front();
    return true;
}

void UartLine::written(const LineWrite&, Clock::time_point)
{
}

bool UartLine::idle() const
{
    return due_.empty() && held_.empty();
}

void UartLine::drop(Clock::time_point now)
{
    due_.clear();
    held_.clear();
    wire_free_ = now;
    receive_free_ = now;
}

LineArrival UartLine::receive(size_t count, Clock::time_point read_at)
{
    const Clock::time_point start = std::max(read_at, receive_free_);
    receive_free_ = start + wire(count);
    return LineArrival{start, baud_};
}

}  // namespace panelemu
