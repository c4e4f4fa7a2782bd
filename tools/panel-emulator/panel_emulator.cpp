/*
 * A worker thread serves the line: it reads controller frames, lets the model answer them, and
 * writes answers and touch reports when they are due. Other threads change or read the same state
 * through the public methods. mu_ guards that state, and methods ending in _locked need it held. A
 * change is queued under mu_ and reaches the observer from notify(), after mu_ is released; wake()
 * makes the worker look again when its work or wait time may have changed. Outgoing bytes pass
 * from out_ to line_ and then to the descriptor.
 */
#include "tools/panel-emulator/panel_emulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "tools/panel-emulator/gbk_text.h"

namespace panelemu {

namespace {

// The worker re-checks for stopping at least this often.
constexpr std::chrono::milliseconds kMaxPoll{100};

}  // namespace

PanelEmulator::PanelEmulator(int fd, Options options)
    : options_(options),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      fd_(fd),
      had_line_(fd >= 0),
      line_(make_panel_line(options.line, options.baud, options.frame_gap)),
      powered_(options.powered_at_start)
{
    // Started in the body, when the members the worker uses are initialized.
    worker_ = std::thread([this] { run(); });
}

// stopping_ is set before the wake, so the worker finds it when it comes round. wake_fd_ is closed
// after the join, as the worker polls it until then. The line's descriptor is not closed here; it
// stays with whoever passed it in.
PanelEmulator::~PanelEmulator()
{
    {
        std::lock_guard<std::mutex> hold(mu_);
        stopping_ = true;
    }
    wake();
    worker_.join();
    if (wake_fd_ >= 0) close(wake_fd_);
}

void PanelEmulator::attach_line(int fd)
{
    // The old line is let go completely first, so no bytes of it can mix with those of the new
    // one.
    detach_line();
    {
        std::lock_guard<std::mutex> hold(mu_);
        fd_ = fd;
        // The first line ever attached is not logged as a return; a line given to the constructor
        // counts as the first.
        if (had_line_) log_locked(Direction::LineBack, {}, Clock::now());
        had_line_ = true;
        change_locked(ChangeKind::Line, 1, 0);
    }
    wake();
    notify();
}

void PanelEmulator::detach_line()
{
    {
        std::unique_lock<std::mutex> hold(mu_);
        let_go_locked(fd_, "detached");
        // The worker uses its copy of the descriptor without the lock, so clearing fd_ alone does
        // not end that use. It confirms the turn at the top of its loop, when the last round is
        // over and the next copy will be -1. After this wait the caller may close the descriptor.
        // The wait needs the worker, so detach_line() must not be called from the observer, which
        // can run on that thread.
        const uint64_t asked = ++line_turn_asked_;
        wake();
        changed_.wait(hold, [&] { return line_turn_taken_ >= asked || stopping_; });
    }
    notify();
}

bool PanelEmulator::line_attached() const
{
    std::lock_guard<std::mutex> hold(mu_);
    return fd_ >= 0;
}

void PanelEmulator::let_go_locked(int fd, const std::string& why)
{
    // The caller names the descriptor it saw fail. If that line was already let go or replaced,
    // the failure is an old one and must not take down the present line.
    if (fd < 0 || fd != fd_) return;
    fd_ = -1;
    // Half a frame from the old line must not be completed by bytes of the next; it is counted as
    // skipped garbage.
    reader_.discard();
    const auto now = Clock::now();
    drop_output_locked(now);
    log_locked(Direction::LineLost, {}, now, why);
    change_locked(ChangeKind::Line, 0, 0);
}

// The due times go back to the start as well: queue_locked() never goes below them, so a new
// answer would otherwise wait for the time of a dropped one. The notification is for flush(),
// which waits for an empty queue.
void PanelEmulator::drop_output_locked(Clock::time_point now)
{
    out_.clear();
    line_->drop(now);
    answers_due_ = Clock::time_point{};
    reports_due_ = Clock::time_point{};
    changed_.notify_all();
}

// A panel that is already off reports no change. While it is off, frames from the controller are
// still read and logged, but handle_locked() leaves them without effect or answer.
void PanelEmulator::power_off()
{
    {
        std::lock_guard<std::mutex> hold(mu_);
        if (!powered_) return;
        powered_ = false;
        drop_output_locked(Clock::now());
        change_locked(ChangeKind::Power, 0, 0);
    }
    wake();
    notify();
}

void PanelEmulator::power_on()
{
    {
        std::lock_guard<std::mutex> hold(mu_);
        if (powered_) return;
        powered_ = true;
        // A frame whose start reached a dead panel is no frame to the live one.
        reader_.discard();
        drop_output_locked(Clock::now());
        // A page or pop-up that differs after power-up is reported by mutate_locked(); the two
        // changes that follow cover the whole variable and register ranges, so an observer reads
        // all of them again.
        mutate_locked([&] { model_.power_up(); });
        change_locked(ChangeKind::Variables, 0, static_cast<uint32_t>(PanelModel::kVariableWords));
        change_locked(ChangeKind::Registers, 0, static_cast<uint32_t>(PanelModel::kRegisterBytes));
        change_locked(ChangeKind::Power, 1, 0);
    }
    wake();
    notify();
}

// Blocks the caller for `off`. No lock is held while it sleeps, so the worker goes on reading the
// line.
void PanelEmulator::power_cycle(std::chrono::milliseconds off)
{
    power_off();
    std::this_thread::sleep_for(off);
    power_on();
}

bool PanelEmulator::powered() const
{
    std::lock_guard<std::mutex> hold(mu_);
    return powered_;
}

void PanelEmulator::set_fault(Fault fault, bool on)
{
    {
        std::lock_guard<std::mutex> hold(mu_);
        faults_.set(fault, on);
        // Once frames are no longer joined, a held one has no partner to wait for. The wake is
        // needed because its due time has moved forward to now.
        if (!faults_.has(Fault::JoinFrames)) release_held_locked();
    }
    wake();
}

void PanelEmulator::clear_faults()
{
    {
        std::lock_guard<std::mutex> hold(mu_);
        faults_.clear();
        release_held_locked();
    }
    wake();
}

void PanelEmulator::release_held_locked()
{
    // A frame held for joining must not be overtaken by what follows it.
    for (auto& piece : out_) {
        if (!piece.open_for_join) continue;
        piece.open_for_join = false;
        piece.not_before = Clock::now();
    }
}

Bytes PanelEmulator::inject_key(uint16_t addr, uint16_t code)
{
    return inject(frame_key_report(addr, code));
}

Bytes PanelEmulator::inject_text(uint16_t addr, const Bytes& gbk)
{
    return inject(frame_text_report(addr, gbk));
}

Bytes PanelEmulator::inject_number(uint16_t addr, uint32_t value)
{
    return inject(frame_number_report(addr, value));
}

// The value goes into the model before the report is queued, so the panel already holds what it
// reports. Without power nothing is stored or sent and the result is empty. Without a line the
// value is stored, but write_due() drops the report.
Bytes PanelEmulator::inject(const Bytes& report)
{
    {
        std::lock_guard<std::mutex> hold(mu_);
        if (!powered_) return {};
        Frame frame{report};
        // Past the count byte: the words the panel holds in its variables.
        const uint8_t* words = frame.data() + 1;
        // A key report has 3 bytes after its address, the count and one word, so count is 2 and
        // one changed word is announced.
        const size_t count = frame.data_size() - 1;
        mutate_locked([&] { model_.write_var_bytes(frame.addr(), words, count); });
        change_locked(ChangeKind::Variables, frame.addr(), static_cast<uint32_t>((count + 1) / 2));
        queue_locked(report, Clock::now(), reports_due_);
    }
    wake();
    notify();
    return report;
}

// The bytes go into the queue as they are: no variable is written, and the join and split faults
// and the due time of the reports are passed by. They are logged as one frame when written.
void PanelEmulator::inject_raw(const Bytes& bytes)
{
    {
        std::lock_guard<std::mutex> hold(mu_);
        if (!powered_) return;
        out_.push_back(Outgoing{bytes, Clock::now(), {bytes}});
    }
    wake();
}

// There is no test for power here or in write_vars() and write_regs(); they act on the model in
// either state.
void PanelEmulator::set_page(uint16_t page)
{
    {
        std::lock_guard<std::mutex> hold(mu_);
        mutate_locked([&] { model_.set_page(page); });
    }
    notify();
}

void PanelEmulator::write_vars(uint16_t addr, const std::vector<uint16_t>& words)
{
    {
        std::lock_guard<std::mutex> hold(mu_);
        // Run through mutate_locked(), so a write that also moves the page or the pop-up reports
        // that as a change of its own.
        mutate_locked([&] { model_.write_vars(addr, words); });
        change_locked(ChangeKind::Variables, addr, static_cast<uint32_t>(words.size()));
    }
    notify();
}

void PanelEmulator::write_regs(uint16_t addr, const Bytes& bytes)
{
    {
        std::lock_guard<std::mutex> hold(mu_);
        model_.write_regs(addr, bytes);
        change_locked(ChangeKind::Registers, addr, static_cast<uint32_t>(bytes.size()));
    }
    notify();
}

uint16_t PanelEmulator::page() const
{
    std::lock_guard<std::mutex> hold(mu_);
    return model_.page();
}

bool PanelEmulator::popup_open() const
{
    std::lock_guard<std::mutex> hold(mu_);
    return model_.popup_open();
}

uint16_t PanelEmulator::popup_page() const
{
    std::lock_guard<std::mutex> hold(mu_);
    return model_.popup_page();
}

uint16_t PanelEmulator::var(uint16_t addr) const
{
    std::lock_guard<std::mutex> hold(mu_);
    return model_.var(addr);
}

std::vector<uint16_t> PanelEmulator::vars(uint16_t addr, size_t count) const
{
    std::lock_guard<std::mutex> hold(mu_);
    return model_.vars(addr, count);
}

Bytes PanelEmulator::regs(uint16_t addr, size_t count) const
{
    std::lock_guard<std::mutex> hold(mu_);
    return model_.regs(addr, count);
}

// The bytes are copied under the lock and converted after it is released, so the conversion does
// not hold up the worker.
std::string PanelEmulator::text(uint16_t addr, size_t words) const
{
    Bytes raw;
    {
        std::lock_guard<std::mutex> hold(mu_);
        raw = model_.var_bytes(addr, words);
    }
    return gbk_to_utf8(raw);
}

// Taken under one lock, so the parts belong to the same moment. The change number can go to
// wait_change() and the log index to log_since() to carry on from here without a gap.
Snapshot PanelEmulator::snapshot() const
{
    std::lock_guard<std::mutex> hold(mu_);
    return Snapshot{seq_, model_.page(), model_.popup_open(), model_.popup_page(), model_.all_vars(), next_index_};
}

std::vector<LoggedFrame> PanelEmulator::log() const
{
    std::lock_guard<std::mutex> hold(mu_);
    return std::vector<LoggedFrame>(log_.begin(), log_.end());
}

std::vector<LoggedFrame> PanelEmulator::log_since(uint64_t index) const
{
    std::lock_guard<std::mutex> hold(mu_);
    // Indexes rise along the log, so the first match starts the rest. With frames 10 to 20 kept,
    // asking from 5 gives all of them and from 21 gives none; frames already dropped by the log
    // limit are not reported.
    const auto from = std::find_if(log_.begin(), log_.end(), [&](const LoggedFrame& f) { return f.index >= index; });
    return std::vector<LoggedFrame>(from, log_.end());
}

std::vector<Bytes> PanelEmulator::received() const
{
    std::lock_guard<std::mutex> hold(mu_);
    std::vector<Bytes> out;
    for (const auto& f : log_) {
        if (f.dir == Direction::FromController) out.push_back(f.bytes);
    }
    return out;
}

// The index counter runs on, so an index a caller remembers stays valid for log_since().
void PanelEmulator::clear_log()
{
    std::lock_guard<std::mutex> hold(mu_);
    log_.clear();
}

size_t PanelEmulator::garbage_skipped() const
{
    std::lock_guard<std::mutex> hold(mu_);
    return reader_.skipped();
}

uint64_t PanelEmulator::change_seq() const
{
    std::lock_guard<std::mutex> hold(mu_);
    return seq_;
}

// Returns at once when something changed since `seen` was taken, so a change between reading the
// number and waiting is not missed. False means the time ran out.
bool PanelEmulator::wait_change(uint64_t seen, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> hold(mu_);
    return changed_.wait_for(hold, timeout, [&] { return seq_ != seen; });
}

// A piece is in out_, in the line or being written, so all three must be empty. Output that was
// dropped satisfies this too: true means nothing is left to write, not that everything arrived.
bool PanelEmulator::flush(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> hold(mu_);
    return changed_.wait_for(hold, timeout, [&] { return out_.empty() && line_->idle() && !writing_; });
}

void PanelEmulator::set_observer(std::function<void(const Change&)> observer)
{
    // Taken in the same order as in notify(), or the two could block each other. Since notify()
    // keeps this mutex during its calls, the old observer is not called any more once this
    // returns.
    std::lock_guard<std::mutex> order(notify_mu_);
    std::lock_guard<std::mutex> hold(mu_);
    observer_ = std::move(observer);
}

// A round confirms a requested turn, sleeps until output is due, input comes or wake() is called,
// reads, writes what is due and tells the observer. mu_ is not held while it sleeps, reads or
// writes.
void PanelEmulator::run()
{
    for (;;) {
        Clock::time_point due;
        int fd;
        {
            std::lock_guard<std::mutex> hold(mu_);
            if (stopping_) return;
            if (line_turn_taken_ != line_turn_asked_) {
                line_turn_taken_ = line_turn_asked_;
                changed_.notify_all();
            }
            due = next_wake_locked();
            fd = fd_;
        }
        // To the microsecond: the UART line's pieces are less than a millisecond apart.
        auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(kMaxPoll);
        // The largest time point stands for nothing due and leaves the full 100 ms. Output due in
        // 3 ms gives a wait of 3 ms, one due in 250 ms gives 100, and one already due gives 0.
        if (due != Clock::time_point::max()) {
            wait = std::clamp(std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now()),
                              std::chrono::nanoseconds::zero(), wait);
        }
        const timespec timeout{static_cast<time_t>(wait.count() / 1000000000),
                               static_cast<long>(wait.count() % 1000000000)};
        // Without a line fds[0] is -1, which ppoll() passes over.
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (ppoll(fds, 2, &timeout, nullptr) > 0) {
            if (fds[1].revents & POLLIN) {
                uint64_t count;
                // One read resets the counter however many wakes were added. A wake that came
                // before ppoll() is not lost, as the counter stays readable until then.
                [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
            }
            // With let_go_on_hangup a hang-up counts before any input. Without it input is still
            // read, and a hang-up alone is slept on for a moment, as ppoll() would otherwise
            // return at once round after round.
            const short line = fds[0].revents;
            if (options_.let_go_on_hangup && (line & (POLLHUP | POLLERR | POLLNVAL))) {
                std::lock_guard<std::mutex> hold(mu_);
                let_go_locked(fd, line & POLLHUP ? "hung up" : "error on the line");
            } else if (line & POLLIN) {
                read_line(fd);
            } else if (line & (POLLHUP | POLLERR)) {
                // No process has the slave open: wait for the controller to open it again.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        write_due();
        notify();
    }
}

void PanelEmulator::read_line(int fd)
{
    uint8_t chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // End of file is how a terminal that hung up reads.
    const int read_errno = errno;
    const bool failed = n == 0 || (n < 0 && read_errno != EAGAIN && read_errno != EINTR);
    // Taken before the lock, so waiting for another thread does not make the bytes look later than
    // they were.
    const auto read_at = Clock::now();
    std::lock_guard<std::mutex> hold(mu_);
    if (n <= 0) {
        if (failed && options_.let_go_on_hangup)
            let_go_locked(fd, n == 0 ? "end of file" : std::string("read: ") + std::strerror(read_errno));
        return;
    }
    // Let go of while we read: these bytes belong to no line served now.
    if (fd != fd_) return;
    const LineArrival line = line_->receive(static_cast<size_t>(n), read_at);
    reader_.feed(chunk, static_cast<size_t>(n));
    // If a read of 20 bytes completes a frame and 8 bytes are still held, the frame ended at byte
    // 12 and gets the arrival time of that byte. The min() keeps the subtraction from going below
    // zero.
    Frame frame;
    while (reader_.next(frame) == FrameReader::Result::Ready) {
        // What the reader still holds came after this frame's last byte.
        const auto arrived = line.after(static_cast<size_t>(n) - std::min<size_t>(reader_.buffered(), n));
        log_locked(Direction::FromController, frame.bytes, arrived);
        handle_locked(frame, arrived);
    }
}

void PanelEmulator::handle_locked(const Frame& frame, Clock::time_point arrived)
{
    if (!powered_) return;
    std::vector<Bytes> answers;
    mutate_locked([&] { answers = model_.handle(frame, faults_); });
    // Under Silent no variable or register change is announced; a page or pop-up the model moved
    // still is, through mutate_locked(). Word counts round up, so 5 data bytes are announced as 3
    // words.
    if (!faults_.has(Fault::Silent)) {
        const auto words = static_cast<uint32_t>((frame.data_size() + 1) / 2);
        if (frame.cmd() == kCmdVarWrite) change_locked(ChangeKind::Variables, frame.addr(), words);
        if (frame.cmd() == kCmdRegWrite) {
            change_locked(ChangeKind::Registers, frame.addr(), static_cast<uint32_t>(frame.data_size()));
        }
    }
    // Added to the due time of the answers alone. Touch reports have their own due time, so a late
    // answer does not hold them back.
    const auto late = faults_.has(Fault::LateAnswer) ? Clock::duration(options_.late_by) : Clock::duration::zero();
    for (const auto& answer : answers) {
        queue_locked(answer, arrived + line_->answer_lead(answer.size()) + late, answers_due_);
    }
}

template <typename Mutation>
void PanelEmulator::mutate_locked(Mutation mutation)
{
    // The state before the mutation is kept and compared after it, so callers need not know which
    // writes move the page or the pop-up. An open pop-up that switches to another page counts as a
    // change; a new page number while it stays closed does not.
    const uint16_t page = model_.page();
    const bool popup = model_.popup_open();
    const uint16_t popup_page = model_.popup_page();
    mutation();
    if (model_.page() != page) change_locked(ChangeKind::Page, model_.page(), 0);
    if (model_.popup_open() != popup || (popup && model_.popup_page() != popup_page)) {
        change_locked(ChangeKind::Popup, model_.popup_page(), model_.popup_open() ? 1 : 0);
    }
}

void PanelEmulator::queue_locked(const Bytes& frame, Clock::time_point earliest, Clock::time_point& stream_due)
{
    // The address tells the stream, not the value: callers pass answers_due_ or reports_due_
    // itself, and a copy would be taken for an answer.
    const bool report = &stream_due == &reports_due_;
    // A short answer after a long one would otherwise be due first.
    earliest = std::max(earliest, stream_due);
    stream_due = earliest;
    // The first frame is held for up to join_wait. A second one that comes in time is appended,
    // and both leave at the second's due time; a third starts a new piece. Without a partner the
    // first goes out alone when its wait is over. Joining comes before splitting, so with both
    // faults on nothing is split.
    if (faults_.has(Fault::JoinFrames)) {
        if (!out_.empty() && out_.back().open_for_join) {
            Outgoing& first = out_.back();
            first.bytes.insert(first.bytes.end(), frame.begin(), frame.end());
            first.frames.push_back(frame);
            first.not_before = earliest;
            first.open_for_join = false;
        } else {
            out_.push_back(Outgoing{frame, earliest + options_.join_wait, {frame}, report, true});
        }
        return;
    }
    // A frame of 11 bytes leaves as 5 and 6. The whole frame is attached to the first half and
    // none to the second, so the log shows it once. A single byte cannot be split and goes out as
    // it is.
    if (faults_.has(Fault::SplitFrame) && frame.size() >= 2) {
        const auto cut = frame.begin() + static_cast<std::ptrdiff_t>(frame.size() / 2);
        out_.push_back(Outgoing{Bytes(frame.begin(), cut), earliest, {frame}, report});
        out_.push_back(Outgoing{Bytes(cut, frame.end()), earliest, {}, report});
        return;
    }
    out_.push_back(Outgoing{frame, earliest, {frame}, report});
}

// Moves due pieces into the line for as long as it accepts them. A piece that is not yet due is
// passed over, so a report can overtake a delayed answer, while the rising due times keep each
// stream in order.
void PanelEmulator::feed_line_locked(Clock::time_point now)
{
    while (line_->accepts_at() <= now) {
        // The first piece due, in queue order: each stream's pieces are
        // queued in the order they must leave.
        const auto due = std::find_if(out_.begin(), out_.end(), [&](const Outgoing& o) { return o.not_before <= now; });
        if (due == out_.end()) return;
        line_->push(std::move(due->bytes), std::move(due->frames), due->report, due->not_before);
        out_.erase(due);
    }
}

// Takes one piece at a time under the lock and writes it without the lock, so a full line does not
// block the other methods. Without a line the queue is emptied, as nothing could take it, and
// flush() is told.
void PanelEmulator::write_due()
{
    for (;;) {
        LineWrite piece;
        int fd;
        {
            std::lock_guard<std::mutex> hold(mu_);
            fd = fd_;
            if (fd < 0) {
                if (!out_.empty()) {
                    out_.clear();
                    changed_.notify_all();
                }
                return;
            }
            const auto now = Clock::now();
            feed_line_locked(now);
            if (!line_->take(now, piece)) return;
            // The piece has left both the queue and the line by now; this flag keeps flush()
            // waiting until its bytes are written.
            writing_ = true;
            // Logged before the write, so whoever has read the bytes finds them in the log.
            for (const auto& frame : piece.frames) log_locked(Direction::ToController, frame, now);
        }
        // A write may take part of the piece, so it goes on from `done`. A full line is waited for
        // in steps of 10 ms; any other failure gives up the rest of this piece.
        size_t done = 0;
        while (done < piece.bytes.size()) {
            const ssize_t n = ::write(fd, piece.bytes.data() + done, piece.bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 10);
            } else if (options_.let_go_on_hangup) {
                // Put together before locking, which could change errno.
                const std::string why = n < 0 ? std::string("write: ") + std::strerror(errno) : "write: nothing taken";
                std::lock_guard<std::mutex> hold(mu_);
                let_go_locked(fd, why);
                break;
            } else {
                std::fprintf(stderr, "panel emulator: write to the line failed, %zu bytes lost\n",
                             piece.bytes.size() - done);
                break;
            }
        }
        std::lock_guard<std::mutex> hold(mu_);
        writing_ = false;
        // The line is told after a failed write as well.
        line_->written(piece, Clock::now());
        // flush() waits on this too, also for a piece that logs no frame.
        changed_.notify_all();
    }
}

void PanelEmulator::log_locked(Direction dir, const Bytes& bytes, Clock::time_point at, const std::string& why)
{
    const uint64_t index = next_index_++;
    // The same instant on the wall clock; `at` may lie a little off now on the UART line.
    const auto wall = std::chrono::system_clock::now() +
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(at - Clock::now());
    log_.push_back(LoggedFrame{index, dir, at, bytes, wall, why});
    // One frame in and at most one out keeps the log at its limit; with a limit of 0 it stays
    // empty. The index goes on counting, and the change carries its low 32 bits.
    if (log_.size() > options_.log_limit) log_.pop_front();
    change_locked(ChangeKind::Frame, static_cast<uint32_t>(index), 1);
}

// Wakes those who wait for a change, but does not call the observer, because mu_ is held. A caller
// has to run notify() after releasing it, or the change waits for the next one who does.
void PanelEmulator::change_locked(ChangeKind kind, uint32_t addr, uint32_t count)
{
    ++seq_;
    pending_changes_.push_back(Change{seq_, kind, addr, count});
    changed_.notify_all();
}

Clock::time_point PanelEmulator::next_wake_locked() const
{
    const Clock::time_point line_due = line_->next_due();
    if (out_.empty()) return line_due;
    const auto first = std::min_element(out_.begin(), out_.end(), [](const Outgoing& a, const Outgoing& b) {
        return a.not_before < b.not_before;
    });
    // A queued piece can move neither before its own time nor before the line accepts it. With a
    // piece due at 5 ms, the line accepting at 8 and its own next write at 6, the worker wakes at
    // 6.
    return std::min(line_due, std::max(first->not_before, line_->accepts_at()));
}

// notify_mu_ is held from taking the changes to the last call, so batches from two threads reach
// the observer in the order of their numbers. mu_ is free during the calls, so the observer may
// use the reading methods. It must not call one that ends in notify(), as this mutex cannot be
// locked twice. Without an observer the changes are dropped.
void PanelEmulator::notify()
{
    std::lock_guard<std::mutex> order(notify_mu_);
    std::vector<Change> changes;
    std::function<void(const Change&)> observer;
    {
        std::lock_guard<std::mutex> hold(mu_);
        changes.swap(pending_changes_);
        observer = observer_;
    }
    if (!observer) return;
    for (const auto& change : changes) observer(change);
}

void PanelEmulator::wake() const
{
    const uint64_t one = 1;
    // The result can be ignored: the write fails for a full counter, and that already keeps the
    // descriptor readable.
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

}  // namespace panelemu
