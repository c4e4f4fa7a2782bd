// The controller's frame reader and the routing of each frame it hands out,
// on panel bytes cut into reads of any size and arriving at any pace; and the
// display library's reader core on the same bytes by the rule of the other
// direction, what a controller sends, as the panel emulator reads it.
// Input: one byte choosing the read size (1 to 256 bytes), one choosing the
// pause between reads (0 to 255 ms, so stale partial frames are given up
// too), then the line's bytes. The mutator puts whole frames of either
// direction into the line (panel_frames.h), loses, repeats and cuts bytes
// as a long cable and a replugged panel do.
//
// Besides the sanitizers it checks what the read completion relies on: every
// frame handed out is whole and of a shape the panel sends (an acknowledgement,
// or a read frame whose length agrees with its count), the partial frame held
// stays under one longest frame, every byte is either in a frame, skipped or
// still held, and the routing never offers an acknowledgement to the mailbox,
// never dispatches the link layer's own answers nor a frame too long for the
// dispatcher's 8-bit length. Of the core it checks that every frame is whole
// by its rule, that what it holds stays under one longest frame and that it
// takes at least one byte whenever its pieces have been taken.
#include "fuzz/panel_frames.h"
#include "kestrim7/uart_frame_reader.h"
#include "kestrim7/uart_rx_rules.h"
#include "utilities/utils_dwin/basic/dwin_frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

void check_frame(const UartFrameReader::Frame& frame)
{
    check(frame.size() >= kUartReplyPrefixSize && frame.size() <= kUartFrameMax);
    check(frame[0] == 0x5A && frame[1] == 0xA5);
    check(frame.size() == kUartFrameLeadSize + frame[2]);
    const uint8_t cmd = frame[3];
    if (cmd == 0x80 || cmd == 0x82) {
        check(frame.size() == 6 && frame[4] == 0x4F && frame[5] == 0x4B);
    } else {
        check(cmd == 0x81 || cmd == 0x83);
        check(frame.size() >= 7);
        const size_t data = cmd == 0x83 ? 2u * frame[6] : frame[6];
        check(frame[2] == 4 + data);
    }

    static const uint8_t kWriteAck[] = {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B};
    static const uint8_t kPageReply[] = {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14};
    const UartFrameRoute route = uart_frame_route(frame.data(), frame.size());
    const bool ack = std::memcmp(frame.data(), kWriteAck, sizeof kWriteAck) == 0;
    const bool page_reply = std::memcmp(frame.data(), kPageReply, sizeof kPageReply) == 0;
    const bool too_long = frame.size() > kUartDispatchFrameMax;
    check(route.too_long == too_long);
    check(route.frame_queue == !(ack || page_reply || too_long));
    if (route.mailbox) {
        check(frame[3] == 0x81 || frame[3] == 0x83);
        check(frame.size() <= kUartMailboxFrameMax);
    }
}

// Returns the bytes handed out (frames and skipped).
size_t take_pieces(dwin_frame_reader_t* core)
{
    size_t out = 0;
    const uint8_t* piece = nullptr;
    uint16_t size = 0;
    dwin_piece_kind_t kind;
    while ((kind = dwin_frame_reader_next(core, &piece, &size)) != DWIN_PIECE_NONE) {
        check(size > 0);
        if (kind == DWIN_PIECE_FRAME) {
            check(size == dwin_frame_size(piece));
            check(dwin_frame_to_panel(piece, size) == DWIN_FRAME_WHOLE);
        } else {
            // A run of skipped bytes ends before the next header byte.
            for (uint16_t i = 1; i < size; ++i) check(piece[i] != DWIN_FRAME_HEAD_HIGH);
        }
        out += size;
    }
    check(dwin_frame_reader_held(core) < DWIN_FRAME_MAX);
    return out;
}

void read_as_the_panel(const uint8_t* line, size_t line_size, size_t read_size)
{
    dwin_frame_reader_t core;
    dwin_frame_reader_init(&core, dwin_frame_to_panel);
    size_t handed_out = 0;
    for (size_t at = 0; at < line_size; at += read_size) {
        const size_t count = line_size - at < read_size ? line_size - at : read_size;
        for (size_t fed = 0; fed < count;) {
            handed_out += take_pieces(&core);
            const size_t taken = dwin_frame_reader_feed(&core, line + at + fed, count - fed);
            check(taken > 0);
            fed += taken;
        }
        handed_out += take_pieces(&core);
    }
    check(handed_out + dwin_frame_reader_held(&core) == line_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t read_size = static_cast<size_t>(data[0]) + 1;
    const uint64_t pause_ms = data[1];
    const uint8_t* line = data + 2;
    const size_t line_size = size - 2;

    UartFrameReader reader(dwin_frame_stale_ms(115200));
    UartFrameReader::Frame frame;
    size_t in_frames = 0;
    uint64_t now_ms = 0;
    for (size_t at = 0; at < line_size; at += read_size, now_ms += pause_ms) {
        const size_t count = line_size - at < read_size ? line_size - at : read_size;
        reader.feed(line + at, count, now_ms);
        while (reader.next_frame(&frame)) {
            check_frame(frame);
            in_frames += frame.size();
        }
        check(reader.partial_size() < kUartFrameMax);
        reader.take_skip_report();
    }
    check(in_frames + reader.skipped_total() + reader.partial_size() == line_size);

    read_as_the_panel(line, line_size, read_size);
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed)
{
    panelframes::Random random(seed);
    if (size < 2 || max_size < 2) return LLVMFuzzerMutate(data, size, max_size);
    std::vector<uint8_t> line(data + 2, data + size);
    const auto any_place = [&] { return std::uniform_int_distribution<size_t>(0, line.size())(random); };
    switch (random() % 6) {
    case 0:
    case 1: {
        const panelframes::Frame frame = panelframes::line_frame(random);
        line.insert(line.begin() + static_cast<long>(any_place()), frame.begin(), frame.end());
        break;
    }
    case 2:  // a byte lost on the cable
        if (!line.empty()) line.erase(line.begin() + static_cast<long>(any_place() % line.size()));
        break;
    case 3: {  // a piece of the line again, as after a replug mid-frame
        const size_t from = any_place();
        const size_t length = std::min<size_t>(line.size() - from, 1 + random() % 64);
        const std::vector<uint8_t> piece(line.begin() + static_cast<long>(from),
                                         line.begin() + static_cast<long>(from + length));
        line.insert(line.begin() + static_cast<long>(any_place()), piece.begin(), piece.end());
        break;
    }
    case 4:
        data[random() % 2] = static_cast<uint8_t>(random());
        break;
    default:
        return LLVMFuzzerMutate(data, size, max_size);
    }
    const size_t length = std::min(line.size(), max_size - 2);
    std::copy(line.begin(), line.begin() + static_cast<long>(length), data + 2);
    return length + 2;
}
