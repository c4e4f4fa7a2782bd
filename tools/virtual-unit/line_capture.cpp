/*
 * Prepares logged line traffic for leaving the program, by masking secret data and by writing
 * entries as capture text. masked_entry() comes first for a log entry, and capture_line() formats
 * its result without masking anything itself. Panel memory takes another path:
 * show_secrets_as_fields() overwrites the secret parts of a block of words with what
 * password_field_words() makes of them.
 */
#include "tools/virtual-unit/line_capture.h"

#include "utilities/utils_dwin/basic/dwin_frame.h"

#include <algorithm>
#include <ctime>

namespace vunit {

namespace {

// The size must match as well as the shape, so a frame followed by further bytes does not count as
// whole and is masked as a piece.
bool is_whole_frame(const panelemu::Bytes& bytes, bool to_panel)
{
    const auto shape = to_panel ? dwin_frame_to_panel(bytes.data(), bytes.size())
                                : dwin_frame_from_panel(bytes.data(), bytes.size());
    return shape == DWIN_FRAME_WHOLE && dwin_frame_size(bytes.data()) == bytes.size();
}

}  // namespace

panelemu::LoggedFrame masked_entry(const panelemu::LoggedFrame& entry, const std::vector<dwin_secret_t>& secrets)
{
    panelemu::LoggedFrame out = entry;
    if (out.bytes.empty()) return out;
    const bool to_panel = entry.dir == panelemu::Direction::FromController;
    if (is_whole_frame(out.bytes, to_panel)) {
        dwin_capture_mask_frame(out.bytes.data(), out.bytes.size(), secrets.data(), secrets.size());
    } else {
        dwin_capture_mask_piece(out.bytes.data(), out.bytes.size(),
                                to_panel ? DWIN_CAPTURE_TO_PANEL : DWIN_CAPTURE_FROM_PANEL, secrets.data(),
                                secrets.size());
    }
    return out;
}

// The words are taken apart high byte first. D6D0 4131 FFFF gives the bytes D6 D0 41 31 FF FF: the
// text ends at 4 and holds 3 characters, one of two bytes and two of one. The result is three mask
// bytes, FF FF and a zero, in three words again. The end mark moves up behind the mask bytes, so
// the byte length of the text does not show either.
std::vector<uint16_t> password_field_words(const std::vector<uint16_t>& entry)
{
    std::vector<uint8_t> bytes;
    for (uint16_t w : entry) {
        bytes.push_back(static_cast<uint8_t>(w >> 8));
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
    }
    const size_t end = static_cast<size_t>(
        std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0x00 || b == 0xFF; }) - bytes.begin());
    size_t characters = 0;
    // The step is 2 for a lead byte with another byte before the end, otherwise 1. A lead byte
    // standing last in the text therefore counts as one character and i does not pass the end.
    for (size_t i = 0; i < end; ++characters) i += bytes[i] >= 0x81 && bytes[i] <= 0xFE && i + 1 < end ? 2 : 1;
    std::vector<uint8_t> shown(bytes.size(), 0x00);
    std::fill_n(shown.begin(), characters, static_cast<uint8_t>(DWIN_CAPTURE_MASK_BYTE));
    // FF FF ends typed text on the panel; a zero (the controller's blanking) ends it too and is already there.
    for (size_t i = end, at = characters; i < bytes.size() && i < end + 2 && bytes[i] == 0xFF; ++i, ++at)
        shown[at] = 0xFF;
    std::vector<uint16_t> words(entry.size());
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(shown[2 * i] << 8 | shown[2 * i + 1]);
    return words;
}

void show_secrets_as_fields(uint32_t first, std::vector<uint16_t>& words, const std::vector<dwin_secret_t>& secrets,
                            const std::function<std::vector<uint16_t>(const dwin_secret_t&)>& entry_words)
{
    const uint32_t end = first + static_cast<uint32_t>(words.size());
    for (const dwin_secret_t& s : secrets) {
        // Both ends are computed in 32 bits, so a range reaching the top of the address space ends
        // at 0x10000 instead of wrapping to 0. For words 0x2000 to 0x2003 and a four-word entry at
        // 0x2002, from is 0x2002 and to is 0x2004, and the first two field words are copied.
        const uint32_t from = std::max<uint32_t>(first, s.addr);
        const uint32_t to = std::min<uint32_t>(end, uint32_t{s.addr} + s.words);
        if (from >= to) continue;
        // The field is built from the whole entry even if only part of it is shown: where a
        // character starts and where the text ends depend on the words before.
        const std::vector<uint16_t> field = password_field_words(entry_words(s));
        for (uint32_t a = from; a < to; ++a) words[a - first] = a - s.addr < field.size() ? field[a - s.addr] : 0;
    }
}

std::string capture_time(std::chrono::system_clock::time_point when)
{
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    const timespec at{static_cast<time_t>(since_epoch / 1000000000), static_cast<long>(since_epoch % 1000000000)};
    char text[DWIN_CAPTURE_TIME_SIZE];
    // A time that cannot be formatted gives an empty string.
    return dwin_capture_time(text, sizeof text, &at) < 0 ? std::string() : std::string(text);
}

std::string capture_line(const panelemu::LoggedFrame& masked, const std::string& line)
{
    const std::string time = capture_time(masked.wall);
    if (masked.dir == panelemu::Direction::LineLost || masked.dir == panelemu::Direction::LineBack) {
        const bool lost = masked.dir == panelemu::Direction::LineLost;
        // Only a lost line has a reason; the line's name is put before it when one is given.
        const std::string why = !lost ? "" : line.empty() ? masked.why : line + ": " + masked.why;
        std::string out(DWIN_CAPTURE_TIME_SIZE + 16 + why.size(), '\0');
        const int n = dwin_capture_mark(out.data(), out.size(), time.c_str(),
                                        lost ? DWIN_CAPTURE_LINE_LOST_WORD : DWIN_CAPTURE_LINE_BACK_WORD, why.c_str());
        out.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return out;
    }
    const bool to_panel = masked.dir == panelemu::Direction::FromController;
    const auto dir = to_panel ? DWIN_CAPTURE_TO_PANEL : DWIN_CAPTURE_FROM_PANEL;
    // A piece longer than any frame (raw bytes sent as one) goes on several
    // lines of the same time, each of them a piece to the decoder.
    std::string lines;
    char out[DWIN_CAPTURE_LINE_SIZE];
    size_t done = 0;
    // The body runs at least once, so an entry without bytes still goes through the formatter. A
    // formatting failure ends the loop and keeps the lines made so far.
    do {
        const size_t size = std::min<size_t>(masked.bytes.size() - done, DWIN_FRAME_MAX);
        const int n = dwin_capture_line(out, sizeof out, time.c_str(), dir, masked.bytes.data() + done, size);
        if (n < 0) break;
        if (!lines.empty()) lines += '\n';
        lines.append(out, static_cast<size_t>(n));
        done += size;
    } while (done < masked.bytes.size());
    return lines;
}

}  // namespace vunit
