#ifndef DWIN_FRAME_H
#define DWIN_FRAME_H
/* DGUS-II frame grammar (no checksum, numbers big-endian): the constants of a
 * frame, one rule for each direction of the line, and a reader that cuts
 * frames out of bytes arriving in any chunking. Pure functions over bytes and
 * one caller-owned record: no port, no clock, no allocation, so the
 * controller, the panel emulator and the line decoder share it and keep
 * their own policy (how long a partial frame may wait, what to report). */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DWIN_FRAME_HEAD_HIGH 0x5A
#define DWIN_FRAME_HEAD_LOW 0xA5
#define DWIN_CMD_REG_WRITE 0x80
#define DWIN_CMD_REG_READ 0x81
#define DWIN_CMD_VAR_WRITE 0x82
#define DWIN_CMD_VAR_READ 0x83

/* Byte positions in a frame. */
#define DWIN_FRAME_LENGTH_INDEX 2
#define DWIN_FRAME_CMD_INDEX 3
#define DWIN_FRAME_ADDR_HIGH_INDEX 4
#define DWIN_FRAME_ADDR_LOW_INDEX 5
/* A read request's and a read frame's count byte: words for 0x83, bytes for 0x81. */
#define DWIN_FRAME_COUNT_INDEX 6

/* 5A A5 and the length byte, which counts everything after it. */
#define DWIN_FRAME_LEAD_SIZE 3
/* Header, length byte, command and address come before the data. */
#define DWIN_FRAME_HEADER_SIZE 6
/* A length byte of 255 counts command, two address bytes and 252 data bytes. */
#define DWIN_FRAME_DATA_MAX 252
#define DWIN_FRAME_LENGTH_MAX 255
/* The longest frame either side can send: 258 bytes. */
#define DWIN_FRAME_MAX (DWIN_FRAME_LEAD_SIZE + DWIN_FRAME_LENGTH_MAX)

/* The panel answers a write with its command and "OK" in place of the
 * address: 5A A5 03 82 4F 4B (or 03 80 after a register write). */
#define DWIN_FRAME_ACK_LENGTH 3
#define DWIN_FRAME_ACK_HIGH 0x4F
#define DWIN_FRAME_ACK_LOW 0x4B
/* A read request carries command, address and its count: 7 bytes. */
#define DWIN_READ_REQUEST_LENGTH 4
#define DWIN_READ_REQUEST_SIZE 7
/* A read frame of the panel (reply or touch report): command, address and
 * count before the data. */
#define DWIN_READ_FRAME_LENGTH_MIN 4
/* The pop-up close is a variable write of one single byte. */
#define DWIN_BYTE_WRITE_LENGTH 4

/* What the bytes at the start of a buffer hold, by the rule of one direction. */
typedef enum dwin_frame_shape {
    DWIN_FRAME_NONE,    /* no frame of this direction starts at the first byte */
    DWIN_FRAME_PARTIAL, /* the start of one, or too few bytes to tell */
    DWIN_FRAME_WHOLE    /* a frame, complete: dwin_frame_size bytes */
} dwin_frame_shape_t;

/* Judges the first `size` bytes of `bytes`. Each byte is judged as soon as
 * it is there, so a damaged header is refused before the length it announces
 * has arrived. */
typedef dwin_frame_shape_t (*dwin_frame_rule_t)(const uint8_t *bytes, size_t size);

/* What dwin_frame_reader_next hands out. */
typedef enum dwin_piece_kind {
    DWIN_PIECE_NONE,   /* nothing until more bytes come */
    DWIN_PIECE_FRAME,  /* a whole frame of the reader's direction */
    DWIN_PIECE_SKIPPED /* bytes that begin no frame */
} dwin_piece_kind_t;

/* Cuts the frames of one direction out of the bytes fed to it. What it holds
 * is at most one partial frame, so the buffer of one longest frame always
 * has room for the next byte once the pieces are taken. Fields are the
 * reader's own: use the functions. */
typedef struct dwin_frame_reader {
    dwin_frame_rule_t rule;
    uint16_t begin; /* first held byte; the bytes before it were handed out */
    uint16_t end;
    uint8_t buf[DWIN_FRAME_MAX];
} dwin_frame_reader_t;

/* What the panel sends: 5A A5, then a write acknowledgement (03 80 4F 4B or
 * 03 82 4F 4B), or a read frame (81 or 83) whose length is 4 plus the data
 * its count byte, the seventh, announces: count bytes for 81, twice count
 * for 83. So a frame that lost a byte of its header, length, command,
 * address or count fails by its seventh byte at the latest, unless the byte
 * that slid into the count's place happens to agree with the length. */
dwin_frame_shape_t dwin_frame_from_panel(const uint8_t *bytes, size_t size);

/* What the controller sends: 5A A5, then a register write (80, length N + 3),
 * a variable write (82) of whole words (length 2N + 3, odd) or of the one
 * byte that closes the pop-up (length 4), or a read request (81 or 83,
 * length 4, the count as its only data byte). */
dwin_frame_shape_t dwin_frame_to_panel(const uint8_t *bytes, size_t size);

/* Size of the frame that starts at `bytes`, whose first three bytes are
 * there: 3 plus its length byte. */
uint16_t dwin_frame_size(const uint8_t *bytes);

/* Empties `reader` and gives it the rule of its direction. */
void dwin_frame_reader_init(dwin_frame_reader_t *reader, dwin_frame_rule_t rule);

/* Takes as many of the `count` bytes as there is room for, and at least one
 * when the pieces have been taken (dwin_frame_reader_next gave NONE).
 * Returns the count taken; feed the rest after taking the pieces. */
size_t dwin_frame_reader_feed(dwin_frame_reader_t *reader, const uint8_t *bytes, size_t count);

/* The next piece of what is held, in line order: a whole frame, or skipped
 * bytes. Skipped bytes come out in runs that each end before the next 5A;
 * a run starts with 5A A5 only when it is a refused header, and only a 5A
 * whose frame is refused is skipped, so a real header right behind or inside
 * a false one is found. `piece` and `size` point into the reader and stay
 * valid until the next call with it.
 * Returns DWIN_PIECE_NONE, with nothing set, when the held bytes are at most
 * the start of a frame that needs more. */
dwin_piece_kind_t dwin_frame_reader_next(dwin_frame_reader_t *reader, const uint8_t **piece, uint16_t *size);

/* Gives up the start of a frame whose rest is taken to be lost: its first
 * byte is skipped, so the search restarts behind it at the next call of
 * dwin_frame_reader_next. `piece` points at the byte skipped, in the reader,
 * valid until the next call with it.
 * Returns the bytes skipped: 1, or 0, with nothing set, when nothing is held. */
uint16_t dwin_frame_reader_give_up(dwin_frame_reader_t *reader, const uint8_t **piece);

/* Hands out everything held (a partial frame or a lone 5A) as one piece and
 * empties the reader. Returns its size, 0 when nothing was held. */
uint16_t dwin_frame_reader_flush(dwin_frame_reader_t *reader, const uint8_t **piece);

/* Bytes held that do not yet form a frame (below DWIN_FRAME_MAX once the
 * pieces are taken). */
uint16_t dwin_frame_reader_held(const dwin_frame_reader_t *reader);

/* How long a partial frame on a live line may wait for its next bytes before
 * it is taken for a fragment: three times the wire time of a longest frame at
 * `baud` (8N1, ten bits a byte), and never under 50 ms, which a USB adapter's
 * latency timer alone can take. A rate of 0 or less gives 50 ms. Everything
 * that reads a live line (the controller, the line decoder's tap) cuts by
 * this one bound, so they agree on what is a fragment. */
uint32_t dwin_frame_stale_ms(long baud);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_FRAME_H */
