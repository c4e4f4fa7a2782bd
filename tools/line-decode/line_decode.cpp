/*
 * Turns one piece of the line into one line of text, keeping nothing between calls.
 * describe_piece() sends whole frames to describe_frame(), which branches on the frame's kind, and
 * cut frames to cut_line(). Both look the address up with target_of(), which names the widgets and
 * says whether one of them is secret. That answer has to be tested before words or bytes are put
 * into the line, since the formatting helpers below it know nothing of secrets.
 */
#include "tools/line-decode/line_decode.h"

#include "tools/panel-emulator/gbk_text.h"

#include <algorithm>
#include <cstdio>

namespace linedecode {

namespace {

using screenmap::FrameKind;
using screenmap::Kind;
using screenmap::Widget;

constexpr const char* kSecret = "(secret input: bytes not shown)";
// Widgets named for one frame before the rest are only counted.
constexpr size_t kNamedWidgets = 3;

std::string hex4(unsigned value)
{
    // The mask keeps the value to four digits, so "0x", the digits and the closing zero take 7 of
    // the 8 bytes.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
    return text;
}

std::string hex_words(const std::vector<uint16_t>& words)
{
    std::string out;
    char text[8];
    for (uint16_t w : words) {
        std::snprintf(text, sizeof text, "%s%04X", out.empty() ? "" : " ", w);
        out += text;
    }
    return out;
}

std::string pages_of(const Widget& w)
{
    if (w.pages.empty()) return "(all pages)";
    std::string out = w.pages.size() == 1 ? "(page " : "(pages ";
    for (size_t i = 0; i < w.pages.size(); ++i) out += (i ? ", " : "") + std::to_string(w.pages[i]);
    return out + ")";
}

// The text a text field or entry shows: GBK up to a zero byte or the FF FF
// end mark of typed text.
std::string text_of(const std::vector<uint16_t>& words)
{
    panelemu::Bytes bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<uint8_t>(w >> 8));
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
    }
    // The scan goes byte by byte, so an end in the low half of a word is found too. Words 4F4B
    // FFFF become bytes 4F 4B FF FF and are cut to "OK".
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0 || (bytes[i] == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0xFF)) {
            bytes.resize(i);
            break;
        }
    }
    return "\u201C" + panelemu::gbk_to_utf8(bytes) + "\u201D";
}

std::string labelled(unsigned value, const std::string& label)
{
    return "= " + std::to_string(value) + (label.empty() ? "" : " (" + label + ")");
}

std::string value_of(const Widget& w, const std::vector<uint16_t>& words, const screenmap::ScreenMap& map)
{
    // The cases below read words[0] without a test of their own and rely on this return.
    if (words.empty()) return "";
    switch (w.kind) {
    case Kind::Text:
    case Kind::TextInput: return text_of(words);
    case Kind::NumberInput:
        // Two words make one 32-bit number, high word first: 0001 0002 prints as 65538. The cast
        // comes before the shift so that the high word is moved as an unsigned 32-bit value.
        return "= " + std::to_string(words.size() >= 2 ? (uint32_t{words[0]} << 16 | words[1]) : words[0]);
    case Kind::Icon: {
        // An index the map has no state for is still printed, as the bare number.
        const auto state = w.states.find(words[0]);
        return labelled(words[0], state == w.states.end() ? "" : state->second);
    }
    case Kind::Key: return labelled(words[0], map.key_label(w.addr, words[0]));
    // Only a single word is shown as a decimal number; longer data stays in hex words.
    case Kind::Number: return words.size() == 1 ? "= " + std::to_string(words[0]) : "words " + hex_words(words);
    case Kind::Interface: break;
    }
    return "words " + hex_words(words);
}

// What target_of() found: the names to print, whether the values must be hidden, and the widget
// whose kind decides how the value is read.
struct Target {
    std::string text;
    bool secret = false;
    const Widget* only = nullptr;  // the one widget the frame touches
};

// The widgets a frame at `addr` of `words` words is for: those starting at
// its address when there are any (a text field's blanking runs over its whole
// area, which may reach a neighbour), else every widget it overlaps.
Target target_of(uint16_t addr, size_t words, const screenmap::ScreenMap& map)
{
    Target t;
    std::vector<const Widget*> hit = map.widgets_at(addr, words);
    std::vector<const Widget*> starting;
    for (const Widget* w : hit)
        if (w->addr == addr) starting.push_back(w);
    if (!starting.empty()) hit = starting;
    for (size_t i = 0; i < hit.size(); ++i) {
        // Secrecy is gathered from every widget hit, also those past the named three, so a secret
        // one hides the values even when the line only counts it.
        t.secret = t.secret || hit[i]->secret;
        if (i < kNamedWidgets) t.text += (i ? ", " : "") + hit[i]->name + " " + pages_of(*hit[i]);
    }
    // Five widgets give three names and ", +2 more".
    if (hit.size() > kNamedWidgets) t.text += ", +" + std::to_string(hit.size() - kNamedWidgets) + " more";
    // With several widgets there is no single kind to read the words by, so `only` stays null and
    // words_line() falls back to hex.
    if (hit.size() == 1) t.only = hit[0];
    if (hit.empty()) t.text = "unknown address";
    return t;
}

std::string words_line(const screenmap::FrameWords& f, const screenmap::ScreenMap& map)
{
    const std::string head = join({screenmap::frame_kind_name(f.kind), hex4(f.addr)});
    // The same address may mean one thing when written and another when reported, so the frame's
    // kind picks the lookup. A system meaning ends the search before the widgets are tried.
    const std::string system = f.kind == FrameKind::Write ? screenmap::system_write_meaning(f.addr, f.words)
                                                          : screenmap::system_data_meaning(f.addr, f.words);
    if (!system.empty()) return join({head, system});
    const Target t = target_of(f.addr, f.words.size(), map);
    // This must stay ahead of the two returns below, which both print the frame's words.
    if (t.secret) return join({head, t.text, kSecret});
    if (t.only == nullptr) return join({head, t.text, f.words.empty() ? "" : "words " + hex_words(f.words)});
    return join({head, t.text, value_of(*t.only, f.words, map)});
}

std::string cut_line(const Bytes& bytes, const screenmap::ScreenMap& map)
{
    // The length byte counts what follows it, so the whole frame is 3 bytes longer: length 05 with
    // 6 bytes held gives "6 of 8 bytes". Without a length byte only the held count is known.
    std::string line = "cut frame, " + (bytes.size() >= 3 ? std::to_string(bytes.size()) + " of " +
                                                                count_of(3u + bytes[2], "byte")
                                                          : count_of(bytes.size(), "byte"));
    bool secret = false;
    // Bytes 4 and 5 hold the address. A shorter piece ends before any data, so it is printed
    // without a widget.
    if (bytes.size() >= 6) {
        const uint16_t addr = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
        // The extent comes from the announced length, not from the bytes that came. Command and
        // address take 3 of it and the rest is rounded up to words: length 08 leaves 5 bytes, so 3
        // words. A length under 3 is looked up as one word.
        const size_t words = bytes.size() >= 3 && bytes[2] >= 3 ? (bytes[2] - 3u + 1) / 2 : 1;
        const Target t = target_of(addr, words, map);
        secret = t.secret;
        line += " at " + hex4(addr) + " " + t.text;
    }
    return line + ": " + (secret ? kSecret : panelemu::to_hex(bytes));
}

}  // namespace

const char* direction_name(Direction dir)
{
    switch (dir) {
    case Direction::ToPanel: return "to-panel";
    case Direction::FromPanel: return "from-panel";
    case Direction::Unknown: break;
    }
    return "";
}

std::string join(std::initializer_list<std::string> parts)
{
    std::string out;
    // Skipping empty parts lets callers pass a missing value as "" without leaving a double or
    // trailing blank.
    for (const std::string& p : parts)
        if (!p.empty()) out += (out.empty() ? "" : " ") + p;
    return out;
}

std::string count_of(size_t n, const char* unit)
{
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

std::string describe_frame(const Bytes& frame, Direction dir, const screenmap::ScreenMap& map)
{
    const screenmap::FrameWords f = screenmap::read_frame_words(frame.data(), frame.size(), dir);
    switch (f.kind) {
    case FrameKind::Ack:
        return f.cmd == DWIN_CMD_REG_WRITE ? "ack register write acknowledged" : "ack write acknowledged";
    case FrameKind::Write:
    case FrameKind::Data: return words_line(f, map);
    case FrameKind::Read: {
        const std::string system = screenmap::system_read_meaning(f.addr);
        // A read carries no values, so secret widgets need no hiding here and only the target's
        // text is used.
        const std::string what = system.empty() ? target_of(f.addr, f.count, map).text : system;
        return join({"read", hex4(f.addr), what, "(" + count_of(f.count, "word") + ")"});
    }
    case FrameKind::RegWrite:
        // Two header bytes, length, command and a two-byte address come before the data, hence 6.
        return join({"reg-write", hex4(f.addr), count_of(f.data_bytes, "byte") + ":",
                     panelemu::to_hex(Bytes(frame.begin() + 6, frame.end()))});
    case FrameKind::RegRead: return join({"reg-read", hex4(f.addr), "(" + count_of(f.count, "byte") + ")"});
    // The offset is held to the frame's size, so a frame with nothing after the count byte gives
    // an empty range instead of one starting past the end.
    case FrameKind::RegData:
        // Count byte, then the register bytes.
        return join({"reg-data", hex4(f.addr),
                     panelemu::to_hex(Bytes(frame.begin() + std::min<long>(7, static_cast<long>(frame.size())), frame.end()))});
    case FrameKind::Other: break;
    }
    return "frame without data: " + panelemu::to_hex(frame);
}

std::string describe_piece(Piece::Kind kind, const Bytes& bytes, Direction dir, const screenmap::ScreenMap& map)
{
    switch (kind) {
    case Piece::Kind::Frame: return describe_frame(bytes, dir, map);
    case Piece::Kind::Cut: return cut_line(bytes, map);
    case Piece::Kind::Garbage: break;
    }
    return "garbage, " + count_of(bytes.size(), "byte") + ": " + panelemu::to_hex(bytes);
}

}  // namespace linedecode
