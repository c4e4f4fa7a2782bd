/* DGUS-II frame grammar: the two directions' rules and the reader core. */
#include "utilities/utils_dwin/basic/dwin_frame.h"

#include <string.h>

/* Decides where frames begin and end in a byte stream that may arrive in any pieces. Both
   direction rules start with lead_shape for the common header, then judge command and length; what
   they cannot refuse is measured by complete_shape, except acknowledgements, which are compared
   byte by byte. The reader keeps its bytes between begin and end of one buffer: feeding compacts
   and appends, and taking a piece asks the rule about the held start and moves begin past what is
   handed out. Callers alternate feeding and taking, since a feed accepts only what fits. A
   separate calculation turns the baud rate into the wait allowed for a partial frame. */
static dwin_frame_shape_t lead_shape(const uint8_t *bytes, size_t size);
static dwin_frame_shape_t complete_shape(const uint8_t *bytes, size_t size);

dwin_frame_shape_t dwin_frame_from_panel(const uint8_t *bytes, size_t size)
{
    dwin_frame_shape_t lead = lead_shape(bytes, size);
    /* WHOLE here means only that the first four bytes are present and acceptable, which is what
       makes reading the length and command below valid. */
    if (lead != DWIN_FRAME_WHOLE) return lead;
    uint8_t length = bytes[DWIN_FRAME_LENGTH_INDEX];
    uint8_t cmd = bytes[DWIN_FRAME_CMD_INDEX];
    if (cmd == DWIN_CMD_REG_WRITE || cmd == DWIN_CMD_VAR_WRITE) {
        /* The panel sends writes only as acknowledgements. */
        if (length != DWIN_FRAME_ACK_LENGTH) return DWIN_FRAME_NONE;
        /* Each byte is checked for presence, then for value, so 5A A5 03 82 00 is refused at five
           bytes instead of waiting for a sixth. Length 3 means six bytes in all, so a match on the
           last one proves the frame complete. */
        if (size <= DWIN_FRAME_ADDR_HIGH_INDEX) return DWIN_FRAME_PARTIAL;
        if (bytes[DWIN_FRAME_ADDR_HIGH_INDEX] != DWIN_FRAME_ACK_HIGH) return DWIN_FRAME_NONE;
        if (size <= DWIN_FRAME_ADDR_LOW_INDEX) return DWIN_FRAME_PARTIAL;
        return bytes[DWIN_FRAME_ADDR_LOW_INDEX] == DWIN_FRAME_ACK_LOW ? DWIN_FRAME_WHOLE : DWIN_FRAME_NONE;
    }
    if (cmd != DWIN_CMD_REG_READ && cmd != DWIN_CMD_VAR_READ) return DWIN_FRAME_NONE;
    if (length < DWIN_READ_FRAME_LENGTH_MIN) return DWIN_FRAME_NONE;
    /* Words: the length is even, which is known before the count arrives. */
    if (cmd == DWIN_CMD_VAR_READ && length % 2 != 0) return DWIN_FRAME_NONE;
    if (size <= DWIN_FRAME_COUNT_INDEX) return DWIN_FRAME_PARTIAL;
    unsigned count = bytes[DWIN_FRAME_COUNT_INDEX];
    /* Count 1 of a variable read gives 2 data bytes, so the length must be 6. The sum is kept in
       unsigned because count 128 gives 256, which would wrap to 0 in eight bits and let length 4
       pass. */
    unsigned data_bytes = cmd == DWIN_CMD_VAR_READ ? 2 * count : count;
    if (length != DWIN_READ_FRAME_LENGTH_MIN + data_bytes) return DWIN_FRAME_NONE;
    return complete_shape(bytes, size);
}

dwin_frame_shape_t dwin_frame_to_panel(const uint8_t *bytes, size_t size)
{
    dwin_frame_shape_t lead = lead_shape(bytes, size);
    if (lead != DWIN_FRAME_WHOLE) return lead;
    uint8_t length = bytes[DWIN_FRAME_LENGTH_INDEX];
    switch (bytes[DWIN_FRAME_CMD_INDEX]) {
    case DWIN_CMD_REG_WRITE:
        break;
    case DWIN_CMD_VAR_WRITE:
        /* The length covers the command and two address bytes besides the data, so two words give
           7 and whole words always give an odd number. Length 3, a write without data, passes as
           well. */
        if (length % 2 == 0 && length != DWIN_BYTE_WRITE_LENGTH) return DWIN_FRAME_NONE;
        break;
    case DWIN_CMD_REG_READ:
    case DWIN_CMD_VAR_READ:
        if (length != DWIN_READ_REQUEST_LENGTH) return DWIN_FRAME_NONE;
        break;
    default:
        return DWIN_FRAME_NONE;
    }
    return complete_shape(bytes, size);
}

uint16_t dwin_frame_size(const uint8_t *bytes)
{
    return (uint16_t)(DWIN_FRAME_LEAD_SIZE + bytes[DWIN_FRAME_LENGTH_INDEX]);
}

void dwin_frame_reader_init(dwin_frame_reader_t *reader, dwin_frame_rule_t rule)
{
    reader->rule = rule;
    reader->begin = 0;
    reader->end = 0;
}

size_t dwin_frame_reader_feed(dwin_frame_reader_t *reader, const uint8_t *bytes, size_t count)
{
    uint16_t held = dwin_frame_reader_held(reader);
    if (reader->begin > 0) {
        /* Source and target can overlap, for instance with begin 3 and 10 bytes held, so memcpy
           would not do. The move also overwrites pieces handed out earlier. */
        memmove(reader->buf, reader->buf + reader->begin, held);
        reader->begin = 0;
        reader->end = held;
    }
    size_t room = sizeof reader->buf - held;
    /* With 250 bytes held only 8 more fit; a full buffer takes 0, and a caller that does not take
       pieces in between would make no progress. */
    size_t taken = count < room ? count : room;
    memcpy(reader->buf + held, bytes, taken);
    reader->end = (uint16_t)(held + taken);
    return taken;
}

dwin_piece_kind_t dwin_frame_reader_next(dwin_frame_reader_t *reader, const uint8_t **piece, uint16_t *size)
{
    const uint8_t *at = reader->buf + reader->begin;
    uint16_t held = dwin_frame_reader_held(reader);
    if (held == 0) return DWIN_PIECE_NONE;
    uint16_t skip = 0;
    if (at[0] == DWIN_FRAME_HEAD_HIGH) {
        dwin_frame_shape_t shape = reader->rule(at, held);
        /* begin stays put, so the same bytes are judged again from the start after the next feed. */
        if (shape == DWIN_FRAME_PARTIAL) return DWIN_PIECE_NONE;
        if (shape == DWIN_FRAME_WHOLE) {
            *piece = at;
            *size = dwin_frame_size(at);
            /* The rule answers WHOLE only when all these bytes are held, so begin cannot pass end. */
            reader->begin = (uint16_t)(reader->begin + *size);
            return DWIN_PIECE_FRAME;
        }
        /* Refused: its A5, if it has one, cannot begin a frame either. */
        skip = held > 1 && at[1] == DWIN_FRAME_HEAD_LOW ? 2 : 1;
    }
    while (skip < held && at[skip] != DWIN_FRAME_HEAD_HIGH) skip++;
    *piece = at;
    *size = skip;
    /* At least one byte is skipped, so repeated calls always come to an end. For 5A A5 02 5A,
       length 2 is refused, skip starts at 2, passes the 02 and stops at the second 5A: three bytes
       go out and one stays held. */
    reader->begin = (uint16_t)(reader->begin + skip);
    return DWIN_PIECE_SKIPPED;
}

uint16_t dwin_frame_reader_give_up(dwin_frame_reader_t *reader, const uint8_t **piece)
{
    if (dwin_frame_reader_held(reader) == 0) return 0;
    *piece = reader->buf + reader->begin;
    /* Only the 5A goes; the bytes behind it stay held, because a real frame may start inside the
       fragment. */
    reader->begin++;
    return 1;
}

uint16_t dwin_frame_reader_flush(dwin_frame_reader_t *reader, const uint8_t **piece)
{
    uint16_t held = dwin_frame_reader_held(reader);
    *piece = reader->buf + reader->begin;
    /* begin need not return to 0 here: the next feed moves it there, with nothing to copy. */
    reader->begin = reader->end;
    return held;
}

uint16_t dwin_frame_reader_held(const dwin_frame_reader_t *reader)
{
    return (uint16_t)(reader->end - reader->begin);
}

/* The part both directions share: 5A A5 and a length that can hold a command
 * and an address. NONE or PARTIAL when that much is not settled; WHOLE
 * otherwise, for the rule to look further. */
static dwin_frame_shape_t lead_shape(const uint8_t *bytes, size_t size)
{
    /* Every size test stands before the read of the byte it covers, so nothing past size is
       touched, and an empty input counts as PARTIAL. */
    if (size < 1) return DWIN_FRAME_PARTIAL;
    if (bytes[0] != DWIN_FRAME_HEAD_HIGH) return DWIN_FRAME_NONE;
    if (size < 2) return DWIN_FRAME_PARTIAL;
    if (bytes[1] != DWIN_FRAME_HEAD_LOW) return DWIN_FRAME_NONE;
    if (size < 3) return DWIN_FRAME_PARTIAL;
    if (bytes[DWIN_FRAME_LENGTH_INDEX] < DWIN_FRAME_ACK_LENGTH) return DWIN_FRAME_NONE;
    if (size < 4) return DWIN_FRAME_PARTIAL;
    return DWIN_FRAME_WHOLE;
}

/* Whole once every byte the length announces is there. */
static dwin_frame_shape_t complete_shape(const uint8_t *bytes, size_t size)
{
    return size >= dwin_frame_size(bytes) ? DWIN_FRAME_WHOLE : DWIN_FRAME_PARTIAL;
}

#define STALE_FLOOR_MS 50u
#define STALE_FRAMES 3u
#define BITS_PER_BYTE 10u

uint32_t dwin_frame_stale_ms(long baud)
{
    /* Besides a division by zero, this keeps a negative rate from turning into a huge unsigned
       number. */
    if (baud <= 0) return STALE_FLOOR_MS;
    const uint64_t bits = (uint64_t)STALE_FRAMES * DWIN_FRAME_MAX * BITS_PER_BYTE * 1000u;
    /* Adding baud - 1 rounds up. At 115200 baud, 7740000 / 115200 is 67.2 and gives 68 ms; at
       921600 it gives 9 ms, so the floor of 50 applies. */
    const uint64_t ms = (bits + (uint64_t)baud - 1) / (uint64_t)baud;
    return ms > STALE_FLOOR_MS ? (uint32_t)ms : STALE_FLOOR_MS;
}
