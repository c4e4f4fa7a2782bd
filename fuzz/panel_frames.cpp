/*
 * Builds random frames of the panel line from the addresses and key codes of the built-in screen
 * map, mixed with fixed lists of edge-case numbers and texts. dispatcher_frame and line_frame draw
 * a kind, call its builder and may then falsify one byte. Apart from the two acknowledgements,
 * which are written out whole, a builder starts with frame_head, appends its data and ends with
 * seal, which derives the length byte from the final size. The builders draw from the caller's
 * generator, so adding or reordering draws changes what a given seed produces.
 */
#include "fuzz/panel_frames.h"

#include "kestrim7/dgus_page.h"
#include "tools/screen-map/screen_map.h"
#include "utilities/utils_dwin/basic/dwin_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// Supplied by the libFuzzer runtime. It changes the buffer in place and returns the new size,
// which is at most max_size.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace panelframes {

namespace {

// A text input's entry ends with this mark, in a word of its own.
constexpr uint8_t kTextEnd = 0xFF;

// The code list is empty when the map labels none for this key; key_frame then draws a code at
// random.
struct Key {
    uint16_t addr;
    std::vector<uint16_t> codes;  // the codes the map labels
};

struct Entry {
    uint16_t addr;
    uint16_t size;  // bytes the entry takes
};

// What the map says the panel can report, read once.
struct Map {
    std::vector<Key> keys;
    std::vector<uint16_t> number_inputs;
    std::vector<Entry> text_inputs;
    std::vector<uint16_t> shown;  // addresses of what the controller writes
    std::vector<uint16_t> pages;

    // Sorts the widgets into one list per use in a single pass. Any kind that is not a key or an
    // input ends up in `shown`.
    Map()
    {
        const screenmap::ScreenMap& map = screenmap::ScreenMap::builtin();
        for (const screenmap::Widget& widget : map.widgets()) {
            for (const int id : widget.pages) pages.push_back(static_cast<uint16_t>(id));
            switch (widget.kind) {
            case screenmap::Kind::Key: {
                Key key{widget.addr, {}};
                // Only codes 0 to 255 are tried, so a label on a higher code would not be found
                // here.
                for (uint16_t code = 0; code < 256; ++code)
                    if (!map.key_label(widget.addr, code).empty()) key.codes.push_back(code);
                keys.push_back(key);
                break;
            }
            case screenmap::Kind::NumberInput:
                number_inputs.push_back(widget.addr);
                break;
            case screenmap::Kind::TextInput:
                text_inputs.push_back({widget.addr, widget.size});
                break;
            default:
                shown.push_back(widget.addr);
                break;
            }
        }
        // Widgets on the same page repeat its id, and std::unique drops neighbours only, so the
        // sort has to come first: 3, 1, 3 becomes 1, 3, 3 and then 1, 3.
        std::sort(pages.begin(), pages.end());
        pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    }
};

const Map& map()
{
    static const Map built;
    return built;
}

// The list must not be empty: size() - 1 would wrap around and the index would fall outside it.
// The map therefore has to supply at least one entry for each list drawn from.
template <class T>
const T& pick(Random& random, const std::vector<T>& from)
{
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
}

// Gives 0 to bound - 1, and bound must be at least 1. A test such as below(random, 8) != 0 holds
// in seven draws of eight.
unsigned below(Random& random, unsigned bound)
{
    return std::uniform_int_distribution<unsigned>(0, bound - 1)(random);
}

// Header, length, command and address; the caller appends the data.
Frame frame_head(uint8_t cmd, uint16_t addr)
{
    // The 3 counts the command and the two address bytes; seal replaces it once the data is in.
    return {DWIN_FRAME_HEAD_HIGH, DWIN_FRAME_HEAD_LOW, 3, cmd, static_cast<uint8_t>(addr >> 8),
            static_cast<uint8_t>(addr)};
}

// The length byte leaves out the two header bytes and itself, so a 9-byte frame gets 6. Frames are
// cut at 255 bytes, which gives 252 at most; a word count written earlier is left as it was.
Frame& seal(Frame& frame)
{
    if (frame.size() > 255) frame.resize(255);
    frame[2] = static_cast<uint8_t>(frame.size() - 3);
    return frame;
}

void put_word(Frame& frame, uint16_t word)
{
    frame.push_back(static_cast<uint8_t>(word >> 8));
    frame.push_back(static_cast<uint8_t>(word));
}

// A report of the panel: variable read frame with its word count and words.
Frame report(uint16_t addr, const std::vector<uint8_t>& words_data)
{
    // The count is in words and rounds up, with a zero byte filling the last word. The text
    // "1.2.3" and its two end bytes make 7 bytes: count 4, one zero added, 15 bytes in the frame
    // and a length of 12.
    Frame frame = frame_head(DWIN_CMD_VAR_READ, addr);
    frame.push_back(static_cast<uint8_t>((words_data.size() + 1) / 2));
    frame.insert(frame.end(), words_data.begin(), words_data.end());
    if (words_data.size() % 2 != 0) frame.push_back(0);
    return seal(frame);
}

Frame key_frame(Random& random)
{
    const Key& key = pick(random, map().keys);
    // Seven times in eight this is a code the map labels, otherwise any 16-bit value. The
    // emptiness test stands first so that pick never sees an empty list.
    const uint16_t code = !key.codes.empty() && below(random, 8) != 0 ? pick(random, key.codes)
                                                                      : static_cast<uint16_t>(below(random, 0x10000));
    return report(key.addr, {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)});
}

// Values at the edges of what the number inputs accept: ports, rates, times.
const std::vector<uint32_t> kNumbers = {0,     1,     5,     99,     100,        200,        201,        255,
                                        256,   2400,  4800,  9600,   14400,      19200,      38400,      57600,
                                        115200, 655,  656,   7200,   7201,       65535,      65536,      0x7FFFFFFF,
                                        0x80000000, 0xFFFFFFFF};

Frame number_frame(Random& random)
{
    // minstd_rand yields at most 0x7FFFFFFE, so values with the top bit set come only from
    // kNumbers. The value travels high byte first as two words: 115200 is sent as 00 01 C2 00.
    const uint32_t value = below(random, 4) != 0 ? pick(random, kNumbers) : static_cast<uint32_t>(random());
    return report(pick(random, map().number_inputs),
                  {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                   static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

// Texts the entries take or must refuse: addresses, dates, times, links.
const std::vector<std::string> kTexts = {
    "192.168.3.198", "255.255.255.0", "192.168.3.1", "10.0.0.1",     "0.0.0.0",      "256.1.1.1",
    "192.168.1.1x",  "1.2.3",         "2024.02.29",  "2023.02.29",   "2100.12.31",   "1999.12.31",
    "2024-02-29",    "23;59;59",      "24;00;00",    "12:30:00",     "http://10.1.2.3:8080/data",
    "https://h:1/x", "http://h/",     "8080",        "admin",        "\xD6\xD0\xCE\xC4", "",
};

Frame text_frame(Random& random)
{
    const Entry& entry = pick(random, map().text_inputs);
    std::string text = pick(random, kTexts);
    if (below(random, 4) == 0) {
        text.clear();
        // The length runs up to three bytes past the entry's room: an entry of 16 bytes gets 0 to
        // 19.
        const unsigned length = below(random, std::max<unsigned>(entry.size, 2) + 4);
        // The bytes run from 0x20 to 0xFE, so a random text never contains the end mark's 0xFF.
        for (unsigned i = 0; i < length; ++i) text.push_back(static_cast<char>(0x20 + below(random, 0xDF)));
    }
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(kTextEnd);
    data.push_back(kTextEnd);
    return report(entry.addr, data);
}

// An internal frame as the controller's threads inject it.
Frame internal_frame(uint16_t addr, uint16_t reg, const void* record, size_t size)
{
    // The count covers the record but not the register word before it. The record starts at byte
    // 9, after six bytes of head, one of count and two of register. It is copied as it lies in
    // memory, so its fields keep this machine's byte order, unlike the words around it.
    Frame frame = frame_head(DWIN_CMD_VAR_READ, addr);
    frame.push_back(static_cast<uint8_t>(size / 2));
    put_word(frame, reg);
    const auto* bytes = static_cast<const uint8_t*>(record);
    frame.insert(frame.end(), bytes, bytes + size);
    return seal(frame);
}

// The same record cut after `kept` bytes: the callbacks zero what a short
// frame leaves out, and short ticks let a few bytes count up to a redraw.
Frame cut_internal_frame(Random& random, Frame frame)
{
    // Must match the layout internal_frame writes.
    const size_t record_at = 9;
    if (below(random, 2) == 0) return frame;
    // At least one record byte is lost, and the frame must be longer than 9 bytes for the draw to
    // have a range. Only the length byte is renewed: a 20-byte record cut to 5 gives 14 bytes and
    // a length of 11, while the count still says 10.
    frame.resize(record_at + below(random, static_cast<unsigned>(frame.size() - record_at)));
    return seal(frame);
}

void fill_text(Random& random, char* field, size_t size)
{
    const std::string& text = pick(random, kTexts);
    // Cuts a text that is too long and always ends it with a zero byte inside the field.
    std::snprintf(field, size, "%s", text.c_str());
}

Frame result_frame(Random& random)
{
    static const uint16_t kRegisters[] = {kResultEthClose, kResultEthDhcp, kResultEthStatic};
    // Fields not set below stay zero instead of carrying stack contents into the frame.
    interface_proc result{};
    result.is_key = static_cast<uint16_t>(below(random, 8) != 0);
    result.key_reg = below(random, 8) != 0 ? kRegisters[below(random, 3)] : static_cast<uint16_t>(random());
    result.key_val = static_cast<uint16_t>(below(random, 3));
    fill_text(random, result.eth_ip, sizeof result.eth_ip);
    fill_text(random, result.eth_mask, sizeof result.eth_mask);
    fill_text(random, result.eth_gw, sizeof result.eth_gw);
    return cut_internal_frame(random, internal_frame(kIfaceProcAddr, kIfaceProcReg, &result, sizeof result));
}

// What the controller writes and reads, and the panel's answers to it.
Frame controller_frame(Random& random)
{
    // Drawn before the kind is chosen, so it uses up a draw even for frames that have no such
    // address.
    const uint16_t addr = pick(random, map().shown);
    switch (below(random, 6)) {
    case 0:
        return {DWIN_FRAME_HEAD_HIGH, DWIN_FRAME_HEAD_LOW, 3, DWIN_CMD_VAR_WRITE, 'O', 'K'};
    case 1:
        return {DWIN_FRAME_HEAD_HIGH, DWIN_FRAME_HEAD_LOW, 3, DWIN_CMD_REG_WRITE, 'O', 'K'};
    case 2: {  // the page read and its reply
        // Seven bytes of head and count plus the page word make 9 bytes, hence a length of 6.
        Frame frame = frame_head(DWIN_CMD_VAR_READ, 0x0014);
        frame.push_back(1);
        put_word(frame, pick(random, map().pages));
        return seal(frame);
    }
    case 3: {  // a register read reply: byte count, bytes
        Frame frame = frame_head(DWIN_CMD_REG_READ, static_cast<uint16_t>(below(random, 0x100)));
        // Drops both address bytes that frame_head wrote; the single address byte pushed next is a
        // draw of its own.
        frame.resize(4);  // register reads address one byte
        frame.push_back(static_cast<uint8_t>(below(random, 0x100)));
        const unsigned count = below(random, 8);
        frame.push_back(static_cast<uint8_t>(count));
        for (unsigned i = 0; i < count; ++i) frame.push_back(static_cast<uint8_t>(random()));
        return seal(frame);
    }
    case 4: {  // a write of some words
        // A write carries no word count: the data follows the address directly, and the reader
        // gets its size from the length byte.
        Frame frame = frame_head(DWIN_CMD_VAR_WRITE, addr);
        const unsigned words = 1 + below(random, 16);
        for (unsigned i = 0; i < words; ++i) put_word(frame, static_cast<uint16_t>(random()));
        return seal(frame);
    }
    default: {  // a read request
        Frame frame = frame_head(DWIN_CMD_VAR_READ, addr);
        // A request names how many words it wants but holds none, so the frame is 7 bytes long
        // with a length of 4.
        frame.push_back(static_cast<uint8_t>(1 + below(random, 28)));
        return seal(frame);
    }
    }
}

// Now and then a length or a count that does not tell the truth.
Frame& lie_sometimes(Random& random, Frame& frame)
{
    // Runs after seal, which would otherwise overwrite a false length. Byte 6 is the word count in
    // variable reads, but the first data byte in a write or a register reply. Acknowledgements
    // have only 6 bytes and pass unchanged.
    if (below(random, 16) != 0 || frame.size() < 7) return frame;
    frame[below(random, 2) == 0 ? 2 : 6] = static_cast<uint8_t>(random());
    return frame;
}

}  // namespace

Frame tick_frame(Random& random)
{
    interface_gdus status{};
    status.wifi_state = static_cast<uint8_t>(below(random, 9));
    status.wifi_rssi = static_cast<uint8_t>(below(random, 256));
    status.cat1_state = static_cast<uint8_t>(below(random, 4));
    status.cat1_csq = static_cast<uint8_t>(below(random, 100));
    status.cat1_creg = static_cast<int16_t>(below(random, 8));
    fill_text(random, status.wifi_mac, sizeof status.wifi_mac);
    fill_text(random, status.wifi_ip, sizeof status.wifi_ip);
    status.icon_wifi = static_cast<uint16_t>(below(random, 6));
    status.icon_lte = static_cast<uint16_t>(below(random, 6));
    status.icon_eth = static_cast<uint16_t>(below(random, 3));
    status.icon_usb = static_cast<uint16_t>(below(random, 2));
    // The day is drawn without regard to the month, so dates such as 2025-02-31 occur.
    std::snprintf(status.data_time, sizeof status.data_time, "2025-%02u-%02u %02u:%02u:%02u", 1 + below(random, 12),
                  1 + below(random, 31), below(random, 24), below(random, 60), below(random, 60));
    return cut_internal_frame(random, internal_frame(kIfaceTickAddr, kIfaceTickReg, &status, sizeof status));
}

const std::vector<uint16_t>& map_pages()
{
    return map().pages;
}

Frame dispatcher_frame(Random& random)
{
    Frame frame;
    // Out of ten draws, three give a key, one a number, and two each a text, a tick and a result.
    switch (below(random, 10)) {
    case 0:
    case 1:
    case 2:
        frame = key_frame(random);
        break;
    case 3:
        frame = number_frame(random);
        break;
    case 4:
    case 5:
        frame = text_frame(random);
        break;
    case 6:
    case 7:
        frame = tick_frame(random);
        break;
    default:
        frame = result_frame(random);
        break;
    }
    return lie_sometimes(random, frame);
}

Frame line_frame(Random& random)
{
    // One frame in three is the controller's. dispatcher_frame has already had its chance to
    // falsify a byte, so its frames are not passed through lie_sometimes again.
    if (below(random, 3) == 0) {
        Frame frame = controller_frame(random);
        return lie_sometimes(random, frame);
    }
    return dispatcher_frame(random);
}

void mutate_bytes(Frame& frame, size_t max_size)
{
    const size_t size = frame.size();
    // The mutator writes in place and may grow the data, so the room has to exist beforehand.
    // Taking the larger size keeps the present bytes from being cut before they are mutated.
    frame.resize(std::max(max_size, size));
    frame.resize(LLVMFuzzerMutate(frame.data(), size, frame.size()));
    // The length is renewed only if the mutation left both header bytes intact; a frame with a
    // broken header keeps whatever byte it has there. One byte can express frames of up to 258
    // bytes.
    if (frame.size() >= 3 && frame[0] == DWIN_FRAME_HEAD_HIGH && frame[1] == DWIN_FRAME_HEAD_LOW)
        frame[2] = static_cast<uint8_t>(frame.size() - 3);
}

}  // namespace panelframes
