#pragma once
// A DGUS-II touch panel (checksum off, variable auto-upload on) on the far
// side of a serial line: in tests the master side of a pseudo-terminal whose
// slave the controller opens as its UART.
//
//     testsupport::Pty pty;
//     panelemu::PanelEmulator panel(pty.master_fd());
//     // ... the code under test opens pty.slave_path() and jumps to page 70 ...
//     EXPECT_TRUE(panel.wait_until([&] { return panel.page() == 70; }));
//     panel.inject_key(0x96FF, 18);            // the technician touches row 3
//
// It keeps the panel's variable and register memory, answers every request
// the way the panel does (see PanelModel::handle), records every frame both
// ways with a time stamp, and plays what a technician does: keys, typed text
// and numbers from the keypad, sent as the panel's auto-upload reports.
//
// Timing is the line's (panel_line.h, chosen by Options::line). On the
// whole-frame line each frame goes out in one write; an answer leaves no
// earlier than the answer's own wire time after its request arrived, and two
// frames out are at least max(Options::frame_gap, wire time) apart, so they
// arrive in two reads. The UART line paces bytes at the baud rate both ways
// and cuts and joins frames as a real UART driver hands them to its reader.
// Fault::JoinFrames and Fault::SplitFrame cut and join on purpose, on either.
//
// The line can change: a real serial port goes away when its adapter is
// unplugged. With Options::let_go_on_hangup the emulator stops using a line
// that hangs up or fails, and attach_line() hands it the port opened again;
// memory and log are kept, the log marks the gap, and the new descriptor is
// served through the same line model (what waited on the lost one is gone).
//
// The panel's power can fail too. power_off() leaves it dead: it answers
// nothing, sends no touch reports and what it receives changes nothing
// (frames are still logged, as a line monitor would see them).
// power_on() brings it back as a freshly switched-on panel
// (PanelModel::power_up(): memory cleared, page 0, the pop-up closed, the
// backlight on the panel project's defaults); whatever waited to go out
// before the loss is gone. Options::powered_at_start false models a panel
// wired in after the unit started: dead until power_on(). A constructed,
// powered emulator starts with all memory zero, as the tests lay it out.
//
// Threads: one worker thread owned by the object reads the line, answers and
// writes. Every public call is thread-safe and may come from any thread,
// e.g. a test body or the web front end of a virtual unit. The observer runs
// on the thread that caused the change (usually the worker) with no lock of
// the state held.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/panel-emulator/dgus_frames.h"
#include "tools/panel-emulator/frame_reader.h"
#include "tools/panel-emulator/panel_line.h"
#include "tools/panel-emulator/panel_model.h"

namespace panelemu {

struct Options {
    // Line speed, for the wire time of a frame (10 bits a byte).
    uint32_t baud = 115200;
    // The line between panel and controller: whole frames (the default) or
    // a real UART's pieces, with the seed that replays them.
    LineOptions line;
    // Whole-frame line: least quiet time between two frames out. A
    // pseudo-terminal has no wire time of its own, and the reader on the
    // other side must get to read the first frame before the second
    // arrives, also under qemu.
    std::chrono::milliseconds frame_gap{10};
    // Extra delay of every answer under Fault::LateAnswer. The default lies
    // past one receive wait of the controller's link layer (100 polls of
    // 10 ms) and well inside its 50 of them, so a read sees an empty wait
    // first and then its reply.
    std::chrono::milliseconds late_by{1500};
    // How long Fault::JoinFrames holds a frame waiting for a second one to
    // join; after that it goes out alone.
    std::chrono::milliseconds join_wait{1000};
    // The log keeps this many frames and drops the oldest beyond, so a
    // virtual unit can run for days.
    size_t log_limit = 100000;
    // A real serial port: a hang-up, end of file or I/O error on the line
    // means it is gone (adapter unplugged). The emulator lets go of it at
    // once (see attach_line()). Off for the master side of a pseudo-terminal,
    // which hangs up whenever no program has the other side open.
    bool let_go_on_hangup = false;
    // False: the panel starts switched off (see power_on()).
    bool powered_at_start = true;
};

// LineLost and LineBack are no frames but marks in the log where the line
// went away (with the reason) and where a new one was attached; they carry
// no bytes.
enum class Direction { FromController, ToController, LineLost, LineBack };

struct LoggedFrame {
    uint64_t index;     // position in the log, counting from 0 since construction
    Direction dir;
    // From the controller: when its last byte reached the panel (on the UART
    // line that may lie a little ahead of the time it was logged). To it:
    // when the write of its first byte began.
    Clock::time_point at;
    Bytes bytes;
    // `at` on the wall clock, for a capture someone keeps.
    std::chrono::system_clock::time_point wall{};
    // LineLost: why the line was let go ("hung up", "end of file", "read: ...",
    // "write: ...", "detached"); empty otherwise.
    std::string why{};
};

enum class ChangeKind {
    Variables,  // variable memory changed: addr, count words
    Registers,  // register memory changed: addr, count bytes
    Page,       // the current page changed: addr = the new page
    Popup,      // the pop-up window opened or closed
    Frame,      // a frame was logged: addr = its log index
    Line,       // the line was let go (addr 0) or attached (addr 1)
    Power,      // the panel was switched off (addr 0) or on (addr 1)
};

struct Change {
    uint64_t seq;  // change_seq() after this change
    ChangeKind kind;
    uint32_t addr;
    uint32_t count;
};

// Everything a front end draws, taken under one lock so it is consistent.
struct Snapshot {
    uint64_t seq;
    uint16_t page;
    bool popup_open;
    uint16_t popup_page;
    std::vector<uint16_t> variables;  // all 64 K words
    uint64_t frames_logged;
};

class PanelEmulator {
public:
    // Serves `fd` (not owned; stays open until the emulator is destroyed or
    // lets go of it); -1 starts without a line. The worker starts at once and
    // the panel shows page 0.
    explicit PanelEmulator(int fd, Options options = {});
    ~PanelEmulator();
    PanelEmulator(const PanelEmulator&) = delete;
    PanelEmulator& operator=(const PanelEmulator&) = delete;

    const Options& options() const { return options_; }

    // --- the line --------------------------------------------------------
    // Serves `fd` (not owned) from now on, in place of any line before it.
    // After a gap the log gets a LineBack mark.
    void attach_line(int fd);
    // Stops using the line. Once this returns the worker no longer touches
    // the descriptor, so the caller may close it; call it also after the
    // emulator let go of a line by itself, before closing that one. Without
    // a line, frames due out are dropped (no one would receive them) and
    // what the technician does still changes the panel's memory.
    void detach_line();
    // False from a loss or detach_line() until attach_line().
    bool line_attached() const;

    // --- power ----------------------------------------------------------
    // Switches the panel off: from now on it answers nothing and sends
    // nothing; what was queued to go out is dropped. Frames still arrive and
    // are logged. No effect when already off.
    void power_off();
    // Switches it on as it starts up: memory as PanelModel::power_up()
    // leaves it, page 0, nothing queued, half a frame received before
    // dropped. No effect when already on.
    void power_on();
    // power_off(), `off` on the calling thread, then power_on().
    void power_cycle(std::chrono::milliseconds off);
    bool powered() const;

    // --- faults: stay on until turned off --------------------------------
    void set_fault(Fault fault, bool on = true);
    void clear_faults();

    // --- what a technician does (auto-upload reports) ---------------------
    // Each stores the value in variable memory as the panel does, queues the
    // report and returns its bytes. Reports go out in the order they were
    // made, frame_gap apart from any other frame, but never wait behind an
    // answer that is due later (a late answer does not hold up a touch).
    // SplitFrame and JoinFrames apply to them, Silent and LateAnswer (faults
    // of answers) do not. While the panel is off they do nothing and return
    // no bytes; inject_raw() sends nothing then either.
    Bytes inject_key(uint16_t addr, uint16_t code);
    // `gbk`: the typed text as the panel holds it (GBK bytes, no terminator).
    Bytes inject_text(uint16_t addr, const Bytes& gbk);
    Bytes inject_number(uint16_t addr, uint32_t value);
    // Any bytes, written as they are (one write): garbage, odd frames.
    void inject_raw(const Bytes& bytes);

    // --- panel-local state, no frame on the line --------------------------
    void set_page(uint16_t page);  // a page change by the panel's own touch config
    void write_vars(uint16_t addr, const std::vector<uint16_t>& words);
    void write_regs(uint16_t addr, const Bytes& bytes);

    // --- reading the state ------------------------------------------------
    uint16_t page() const;
    bool popup_open() const;
    uint16_t popup_page() const;
    uint16_t var(uint16_t addr) const;
    std::vector<uint16_t> vars(uint16_t addr, size_t count) const;
    Bytes regs(uint16_t addr, size_t count) const;
    // A text field of `words` words at `addr`, decoded from GBK up to its first zero byte.
    std::string text(uint16_t addr, size_t words) const;
    Snapshot snapshot() const;

    // --- the frame log ----------------------------------------------------
    std::vector<LoggedFrame> log() const;
    std::vector<LoggedFrame> log_since(uint64_t index) const;
    // Only the frames the controller sent, in order (bytes only).
    std::vector<Bytes> received() const;
    void clear_log();  // indexes keep counting
    // Bytes the decoder skipped as garbage.
    size_t garbage_skipped() const;

    // --- waiting and watching ---------------------------------------------
    // Counts every change; a front end polls it, or waits for it to move.
    uint64_t change_seq() const;
    // True once change_seq() differs from `seen`; false after `timeout`.
    bool wait_change(uint64_t seen, std::chrono::milliseconds timeout) const;
    // Re-checks `condition` after every change until it holds or `timeout`
    // passes; returns its last value. `condition` may call the accessors.
    template <typename Condition>
    bool wait_until(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // True once everything queued has been written to the line; false after `timeout`.
    bool flush(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Replaces the observer (an empty function removes it). Changes reach
    // it one at a time and in order; it may read the state but must not
    // change it (no inject_, set_ or write_ calls) nor destroy the emulator.
    void set_observer(std::function<void(const Change&)> observer);

private:
    struct Outgoing {
        Bytes bytes;
        Clock::time_point not_before;
        std::vector<Bytes> frames;  // frames to log when this piece is written
        bool report = false;  // a touch report, not an answer
        bool open_for_join = false;  // Fault::JoinFrames: waiting for a second frame
    };

    void run();
    void read_line(int fd);
    void write_due();
    // Drops line `fd` if it is still the one served: half a frame read, what
    // was queued for it; logs the LineLost mark with `why`.
    void let_go_locked(int fd, const std::string& why);
    // Stores a report's data at its address, as the panel does before uploading it, and queues it.
    Bytes inject(const Bytes& report);
    // The following run with mu_ held; changes are gathered for notify().
    // `stream_due`: answers_due_ or reports_due_, so each kind keeps its order
    // (and the line knows a touch report from an answer).
    void queue_locked(const Bytes& frame, Clock::time_point earliest, Clock::time_point& stream_due);
    // Hands every piece of out_ that is due to the line, as far as it takes them.
    void feed_line_locked(Clock::time_point now);
    void handle_locked(const Frame& frame, Clock::time_point arrived);
    template <typename Mutation>
    void mutate_locked(Mutation mutation);
    void log_locked(Direction dir, const Bytes& bytes, Clock::time_point at, const std::string& why = {});
    void change_locked(ChangeKind kind, uint32_t addr, uint32_t count);
    Clock::time_point next_wake_locked() const;
    void release_held_locked();
    // Drops every frame due out, in the queue and on the line.
    void drop_output_locked(Clock::time_point now);
    // Hands gathered changes to the observer; call with mu_ released.
    void notify();
    void wake() const;

    const Options options_;
    int wake_fd_ = -1;  // eventfd: wakes the worker for new output or for stopping

    // Serialises deliveries to the observer so they keep their order; taken
    // before mu_, never while holding it.
    std::mutex notify_mu_;

    // mu_ guards everything below it; the worker and every caller take it.
    mutable std::mutex mu_;
    mutable std::condition_variable changed_;
    int fd_;  // the line, -1 without one
    bool had_line_ = false;  // some line was attached before: the next attach ends a gap
    // detach_line() asks for a turn; the worker takes each one as it begins
    // a round, holding the descriptor it read then only during that round.
    uint64_t line_turn_asked_ = 0;
    uint64_t line_turn_taken_ = 0;
    PanelModel model_;
    FaultSet faults_;
    FrameReader reader_;
    std::deque<Outgoing> out_;
    std::unique_ptr<PanelLine> line_;
    bool writing_ = false;  // the worker is writing what it took from the line
    Clock::time_point answers_due_;  // when the last queued answer may leave
    Clock::time_point reports_due_;  // when the last queued report may leave
    std::deque<LoggedFrame> log_;
    uint64_t next_index_ = 0;
    uint64_t seq_ = 0;
    std::vector<Change> pending_changes_;
    std::function<void(const Change&)> observer_;
    bool stopping_ = false;
    bool powered_;

    std::thread worker_;
};

template <typename Condition>
bool PanelEmulator::wait_until(Condition condition, std::chrono::milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Take the count before checking, so a change between the two wakes us.
        const uint64_t seen = change_seq();
        if (condition()) return true;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        wait_change(seen, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                              std::chrono::milliseconds(1));
    }
}

}  // namespace panelemu
