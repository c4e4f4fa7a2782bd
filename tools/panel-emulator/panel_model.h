#pragma once
// The panel's memory and its answers, without any I/O or timing: one frame
// from the controller in, the panel's answer frames out. PanelEmulator runs
// this behind a file descriptor; tests of the answers use it directly.
// Not thread-safe: PanelEmulator guards it with its own mutex.
#include <cstdint>
#include <vector>

#include "tools/panel-emulator/dgus_frames.h"

namespace panelemu {

// Misbehaviour a test turns on by name; nothing happens at random.
enum class Fault : unsigned {
    Silent,        // frames are logged but change nothing and get no answer: a dead panel
    LateAnswer,    // every answer leaves Options::late_by later than it would
    WrongAddress,  // read replies name the requested address + 1
    BadLength,     // read replies carry a length byte one too large and one extra zero byte:
                   // no frame the panel could send, so the controller's reader skips it
    WrongCount,    // read replies name one word (or byte) more than asked and carry it, a zero,
                   // with the length that count gives (one fewer where one more would not fit)
    NoAck,         // variable writes take effect but are not acknowledged
    SplitFrame,    // each frame out goes in two writes, cut after its first half
    JoinFrames,    // two frames out go in one write (an ack and a read reply: 17 bytes)
};

class FaultSet {
public:
    bool has(Fault f) const { return (bits_ & bit(f)) != 0; }
    void set(Fault f, bool on) { bits_ = on ? (bits_ | bit(f)) : (bits_ & ~bit(f)); }
    void clear() { bits_ = 0; }

private:
    static unsigned bit(Fault f) { return 1u << static_cast<unsigned>(f); }
    unsigned bits_ = 0;
};

class PanelModel {
public:
    // 64 K words of variable memory. Register memory is addressed by the
    // frame's 16-bit address too, one byte per address.
    static constexpr size_t kVariableWords = 0x10000;
    static constexpr size_t kRegisterBytes = 0x10000;

    PanelModel();

    // Applies one frame the controller sent and returns the panel's answers
    // in the order they go out:
    //  - variable write: stores the data (a trailing odd byte replaces the
    //    high byte of its word) and answers 5A A5 03 82 4F 4B. A write to
    //    0x0084 starting 5A01 switches to the page in its second word; a
    //    write to 0x0082 sets the level at 0x0031 to its high byte (the
    //    panel is taken to be in use, never dimmed); a write to 0x009C
    //    starting 5AA5 sets the clock at 0x0010, with the weekday worked
    //    out from the date (0 Sunday to 6 Saturday); that clock does not
    //    run, it reads as it was last set;
    //  - variable read of N words: the reply 5A A5, 2N + 4, 83, address, N,
    //    data; a request for more than 125 words, which no reply can carry,
    //    and a request of the wrong length get no answer;
    //  - register write: stores the bytes, no answer (the controller's
    //    receive side would take an answer for a touch report);
    //  - register read of N bytes: 5A A5, N + 4, 81, address, N, data.
    // Addresses wrap at 0xFFFF.
    std::vector<Bytes> handle(const Frame& frame, const FaultSet& faults);

    uint16_t var(uint16_t addr) const { return vars_[addr]; }
    std::vector<uint16_t> vars(uint16_t addr, size_t count) const;
    // The bytes of `words` words from `addr`, each word high byte first, as
    // a text field holds its text.
    Bytes var_bytes(uint16_t addr, size_t words) const;
    const std::vector<uint16_t>& all_vars() const { return vars_; }
    void write_vars(uint16_t addr, const std::vector<uint16_t>& words);
    void write_var_bytes(uint16_t addr, const uint8_t* bytes, size_t count);

    uint8_t reg(uint16_t addr) const { return regs_[addr]; }
    Bytes regs(uint16_t addr, size_t count) const;
    void write_regs(uint16_t addr, const Bytes& bytes);

    // The page the panel shows, held at 0x0014 like the panel does.
    uint16_t page() const { return vars_[kVarCurrentPage]; }
    void set_page(uint16_t page) { vars_[kVarCurrentPage] = page; }
    // The pop-up window is open while 0x00E8 holds 5A01; its page id is at 0x00E9.
    // The controller's 7-byte close write zeroes the high byte and so closes it.
    bool popup_open() const { return vars_[kVarPopup] == kPopupOpenMagic; }
    uint16_t popup_page() const { return vars_[kVarPopup + 1]; }

    // What the panel holds right after it is switched on: variable and
    // register memory zero, page 0, the pop-up closed, and the backlight on
    // its own project's defaults (kPowerUp* below), which are not what the
    // unit stores, so a test sees the unit's set-up written again.
    void power_up();
    static constexpr uint16_t kPowerUpBacklightLevel = 0x0032;  // 0x0031: level 50 in use
    static constexpr uint16_t kPowerUpBacklightCtrl = 0x0000;   // 0x0081: automatic dimming off
    static constexpr uint16_t kPowerUpBrightness = 0x320A;      // 0x0082: 50 active, 10 dimmed
    static constexpr uint16_t kPowerUpDimDelay = 0x0BB8;        // 0x0083: 30 s, in 10 ms

private:
    std::vector<Bytes> on_var_write(const Frame& frame, const FaultSet& faults);
    // What the panel does on its own after a write of `words` words at `addr`.
    void apply_system_writes(uint16_t addr, size_t words);
    std::vector<Bytes> on_var_read(const Frame& frame, const FaultSet& faults) const;
    std::vector<Bytes> on_reg_read(const Frame& frame, const FaultSet& faults) const;

    std::vector<uint16_t> vars_;
    Bytes regs_;
};

}  // namespace panelemu
