/*
 * Keeps a simulated panel's variable words and register bytes in two arrays and answers command
 * frames from them. handle picks a handler by command; a variable write is stored first, then
 * checked for system addresses whose effects change further words, and read replies are built from
 * the same arrays. Faults are passed in with each call and not stored. The direct accessors use
 * the same memory but skip acknowledgements and system effects.
 */
#include "tools/panel-emulator/panel_model.h"

#include <algorithm>

namespace panelemu {

namespace {

// A read reply: 5A A5, length, cmd, address, count byte, data. The content
// faults bend exactly the fields the controller checks.
Bytes reply(uint8_t cmd, uint16_t addr, uint8_t count, Bytes data, const FaultSet& faults)
{
    // Only the address named in the reply shifts; the data has already been fetched from the
    // address asked for.
    const uint16_t named = faults.has(Fault::WrongAddress) ? static_cast<uint16_t>(addr + 1) : addr;
    if (faults.has(Fault::WrongCount)) {
        const size_t unit = cmd == kCmdVarRead ? 2 : 1;
        // Count and data change together, so the length computed below still matches the frame. A
        // two-word read grows from 4 to 6 data bytes and its count from 2 to 3.
        if (data.size() + unit <= kMaxReplyBytes) {
            ++count;
            data.resize(data.size() + unit, 0);
        } else {
            --count;
            data.resize(data.size() - unit);
        }
    }
    // The 4 stands for command, two address bytes and count, so two words of data give a length
    // byte of 8 in an 11-byte frame.
    Bytes out{kHeadHigh, kHeadLow, static_cast<uint8_t>(4 + data.size()), cmd, static_cast<uint8_t>(named >> 8),
              static_cast<uint8_t>(named & 0xFF), count};
    // resize and copy rather than insert: GCC 12 warns wrongly on an insert into a vector built from a list.
    out.resize(out.size() + data.size());
    std::copy(data.begin(), data.end(), out.end() - static_cast<std::ptrdiff_t>(data.size()));
    // Must come after the frame is assembled, because it edits the finished length byte and leaves
    // the count alone.
    if (faults.has(Fault::BadLength)) {
        ++out[2];
        out.push_back(0);
    }
    return out;
}

// 0 Sunday to 6 Saturday (Sakamoto's method); 0 for a month outside 1 to 12.
uint8_t weekday_of(int year, int month, int day)
{
    constexpr int kMonthOffset[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 1 || month > 12) return 0;
    // January and February count as months of the year before, which puts the leap day at that
    // year's end. 29 February 2024 uses 2023: 2023 + 505 - 20 + 5 + 3 + 29 = 2545, and 2545 % 7 =
    // 4, Thursday.
    if (month < 3) --year;
    return static_cast<uint8_t>((year + year / 4 - year / 100 + year / 400 + kMonthOffset[month - 1] + day) % 7);
}

}  // namespace

// Both arrays span the full 16-bit address range, so an index cast to uint16_t cannot fall outside
// them. The power-up defaults are not set until power_up is called.
PanelModel::PanelModel() : vars_(kVariableWords, 0), regs_(kRegisterBytes, 0) {}

std::vector<Bytes> PanelModel::handle(const Frame& frame, const FaultSet& faults)
{
    // Tested before the dispatch, so writes are dropped as well as answers.
    if (faults.has(Fault::Silent)) return {};
    switch (frame.cmd()) {
    case kCmdVarWrite:
        return on_var_write(frame, faults);
    case kCmdVarRead:
        return on_var_read(frame, faults);
    case kCmdRegWrite:
        write_regs(frame.addr(), Bytes(frame.data(), frame.data() + frame.data_size()));
        return {};
    case kCmdRegRead:
        return on_reg_read(frame, faults);
    default:
        return {};
    }
}

std::vector<Bytes> PanelModel::on_var_write(const Frame& frame, const FaultSet& faults)
{
    write_var_bytes(frame.addr(), frame.data(), frame.data_size());
    // Runs after the store because it reads the new values back from memory. The word count rounds
    // up, so a three-byte write counts as two words.
    apply_system_writes(frame.addr(), (frame.data_size() + 1) / 2);
    if (faults.has(Fault::NoAck)) return {};
    return {frame_write_ack()};
}

void PanelModel::apply_system_writes(uint16_t addr, size_t words)
{
    if (addr == kVarPageJump && words >= 2 && vars_[kVarPageJump] == kPageJumpMagic) {
        set_page(vars_[kVarPageJump + 1]);
    }
    // The subtraction wraps, so this holds wherever the brightness word lies inside the write, not
    // just at its start. From 0x0080 with three words, 2 < 3 matches; from 0x0083 the difference
    // is 0xFFFF and does not.
    if (static_cast<uint16_t>(kVarBacklightSet - addr) < words) {
        vars_[kVarBacklightLevel] = static_cast<uint16_t>((vars_[kVarBacklightLevel] & 0xFF00) | vars_[kVarBacklightSet] >> 8);
    }
    // The set words hold year/month, day/hour, minute/second; the clock words insert the weekday
    // after the day, which moves the later fields by one byte. 0x1802, 0x1D0E, 0x1E05 become
    // 0x1802, 0x1D04, 0x0E1E, 0x0500: Thursday 29 February 2024, 14:30:05.
    if (addr == kVarRtcSet && words >= 4 && vars_[kVarRtcSet] == kRtcSetMagic) {
        const uint16_t year_month = vars_[kVarRtcSet + 1];
        const uint16_t day_hour = vars_[kVarRtcSet + 2];
        const uint16_t minute_second = vars_[kVarRtcSet + 3];
        const uint8_t day = static_cast<uint8_t>(day_hour >> 8);
        const uint8_t weekday = weekday_of(2000 + (year_month >> 8), year_month & 0xFF, day);
        vars_[kVarRtc] = year_month;
        vars_[kVarRtc + 1] = static_cast<uint16_t>(day << 8 | weekday);
        vars_[kVarRtc + 2] = static_cast<uint16_t>((day_hour & 0xFF) << 8 | minute_second >> 8);
        vars_[kVarRtc + 3] = static_cast<uint16_t>((minute_second & 0xFF) << 8);
    }
}

std::vector<Bytes> PanelModel::on_var_read(const Frame& frame, const FaultSet& faults) const
{
    // A count of zero passes and gets a reply without data.
    if (frame.data_size() != 1 || frame.data()[0] > kMaxReplyWords) return {};
    const uint8_t words = frame.data()[0];
    return {reply(kCmdVarRead, frame.addr(), words, var_bytes(frame.addr(), words), faults)};
}

std::vector<Bytes> PanelModel::on_reg_read(const Frame& frame, const FaultSet& faults) const
{
    if (frame.data_size() != 1 || frame.data()[0] > kMaxReplyBytes) return {};
    const uint8_t count = frame.data()[0];
    return {reply(kCmdRegRead, frame.addr(), count, regs(frame.addr(), count), faults)};
}

void PanelModel::power_up()
{
    // The fill comes first, since it would wipe the defaults set below; page 0 and the closed
    // pop-up follow from the zeros.
    std::fill(vars_.begin(), vars_.end(), 0);
    std::fill(regs_.begin(), regs_.end(), 0);
    vars_[kVarBacklightLevel] = kPowerUpBacklightLevel;
    vars_[kVarBacklightCtrl + 1] = kPowerUpBacklightCtrl;
    vars_[kVarBacklightSet] = kPowerUpBrightness;
    vars_[kVarBacklightSet + 1] = kPowerUpDimDelay;
}

std::vector<uint16_t> PanelModel::vars(uint16_t addr, size_t count) const
{
    std::vector<uint16_t> out(count);
    // The cast wraps the index: the word after 0xFFFF is word 0. Without it, i would carry the
    // index past the end of the array.
    for (size_t i = 0; i < count; ++i) out[i] = vars_[static_cast<uint16_t>(addr + i)];
    return out;
}

Bytes PanelModel::var_bytes(uint16_t addr, size_t words) const
{
    Bytes out;
    out.reserve(words * 2);
    for (uint16_t w : vars(addr, words)) {
        out.push_back(static_cast<uint8_t>(w >> 8));
        out.push_back(static_cast<uint8_t>(w & 0xFF));
    }
    return out;
}

// Plain store: writing the page-jump or clock-set words this way does not switch the page or set
// the clock.
void PanelModel::write_vars(uint16_t addr, const std::vector<uint16_t>& words)
{
    for (size_t i = 0; i < words.size(); ++i) vars_[static_cast<uint16_t>(addr + i)] = words[i];
}

void PanelModel::write_var_bytes(uint16_t addr, const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint16_t& word = vars_[static_cast<uint16_t>(addr + i / 2)];
        // Each byte replaces one half of its word and keeps the other. Three bytes AB CD EF leave
        // 0xABCD and then 0xEF over the old low byte.
        word = (i % 2 == 0) ? static_cast<uint16_t>(bytes[i] << 8 | (word & 0x00FF))
                            : static_cast<uint16_t>((word & 0xFF00) | bytes[i]);
    }
}

Bytes PanelModel::regs(uint16_t addr, size_t count) const
{
    Bytes out(count);
    for (size_t i = 0; i < count; ++i) out[i] = regs_[static_cast<uint16_t>(addr + i)];
    return out;
}

void PanelModel::write_regs(uint16_t addr, const Bytes& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) regs_[static_cast<uint16_t>(addr + i)] = bytes[i];
}

}  // namespace panelemu
