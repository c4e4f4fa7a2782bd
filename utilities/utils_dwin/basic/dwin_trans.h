#ifndef DWIN_TRANS_H
#define DWIN_TRANS_H
/* DGUS-II link layer: frame building (the grammar is dwin_frame.h) and the
 * four transfers. Everything above reaches the panel through these functions.
 * Display thread only: the transfers keep time through dwin_clock, share
 * the one reply mailbox of the serial hooks and keep dwin_link between reads. */
#include <stddef.h>
#include <stdint.h>

#include "utilities/utils_dwin/basic/dwin_def.h"
#include "utilities/utils_dwin/basic/dwin_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes whose length byte (2N + 3, N + 3) still fits in 255. */
#define DWIN_VAR_WRITE_MAX_WORDS 126
#define DWIN_REG_WRITE_MAX_BYTES 252
/* The reply mailbox keeps frames of at most 64 bytes: a reply of 7 + 2N (or
 * 7 + N) bytes fits for these counts only. */
#define DWIN_VAR_READ_MAX_WORDS 28
#define DWIN_REG_READ_MAX_BYTES 56

/* One frame as it goes on the wire. */
typedef struct data_pack {
    uint8_t head_high; /* 0x5A */
    uint8_t head_low;  /* 0xA5 */
    uint8_t length;    /* bytes after this one: command, address, data */
    uint8_t cmd;       /* DWIN_CMD_* */
    uint8_t addr_high;
    uint8_t addr_low;
    uint8_t data[DWIN_FRAME_DATA_MAX];
} data_pack_t;

/* What the link layer keeps from one read to the next. Display thread only;
 * zero at load (tests that restart the clock zero it too). */
typedef struct dwin_link {
    /* A read that sent its request more than once can still be answered for
     * its extra copies until this time (dwin_clock milliseconds): the next
     * read of the same command and address sends its request only then,
     * after the mailbox is emptied, so none of those answers is taken for its
     * own. Reads of anything else go at once: the mailbox takes no answer
     * for another request. 0 when nothing is owed. */
    uint64_t quiet_until_ms;
    uint8_t owed_cmd;
    uint16_t owed_addr;
} dwin_link_t;

extern dwin_link_t dwin_link;

/* Fills the header of `pack` for `data_size` data bytes (at most
 * DWIN_FRAME_DATA_MAX) and zeroes its data; the caller writes the data.
 * Returns the frame length, data_size + 6. */
uint16_t dwin_pack_init(data_pack_t *pack, uint8_t cmd, uint16_t addr, uint8_t data_size);

/* Sends the first `frame_len` bytes of `pack`; an attempt the port does not
 * take whole is repeated after 5 ms, at most 200 attempts (about one second).
 * Does not wait for the panel's acknowledgement.
 * Returns RET_EOK once an attempt went out whole, RET_ETIMEOUT when none did. */
cc_err_t dwin_pack_send(const data_pack_t *pack, uint16_t frame_len);

/* Writes `num` words to the panel variables from `addr`, each high byte first.
 * num: 0 to DWIN_VAR_WRITE_MAX_WORDS.
 * Returns RET_EOK when the frame went out whole; RET_ETIMEOUT when it never
 * did (safe to retry); RET_ERROR, with an assertion line and nothing sent,
 * when `words` is NULL or `num` is too large for one frame. */
cc_err_t dwin_var_write(uint16_t addr, const uint16_t *words, uint8_t num);

/* Writes `len` bytes as they stand (each pair a word, high byte first),
 * followed by zero bytes up to `num` words, to the panel variables from
 * `addr`: a text in the panel's byte order and the blanking of the rest of
 * its field in one frame. num: 0 to DWIN_VAR_WRITE_MAX_WORDS, len: at most
 * 2 * num. Results as dwin_var_write (RET_ERROR also when `len` does not fit). */
cc_err_t dwin_var_write_bytes(uint16_t addr, const uint8_t *bytes, size_t len, uint8_t num);

/* Reads `num` words from the panel variables at `addr` into `words`, copied in
 * the order they arrive (each word high byte first in memory: decode with
 * dwin_word_get). Waits for the first frame in the reply mailbox that has the
 * request's command and address, passing over any other, and wakes as soon
 * as one arrives. Each wait slice without that frame ends by sending the
 * request again: a slice is timed from when the request has left the port
 * (dwin_uart_drain) and lasts 1 s, or at slow rates twice the wire time of a
 * longest frame (258 bytes; 2.15 s at 2400 baud), so a reply already on the
 * line is not asked for twice. The whole wait ends at one deadline, about
 * 50 s after the first request. Each second of it without a frame prints
 * "dwin_uart_recv rx_len:0 ...". When the request went out more than once,
 * the next read of the same address first lets one slice pass from when the
 * last copy left the port (dwin_link), so late answers to the copies never
 * answer it.
 * num: 0 to DWIN_VAR_READ_MAX_WORDS.
 * Returns RET_EOK with `words` filled; RET_ETIMEOUT when no frame for this
 * request came by the deadline, or at once when the first one was no whole
 * reply (wrong length or count), `words` untouched; RET_ERROR, with an
 * assertion line and nothing sent, when `words` is NULL or `num` is too large
 * for a reply. */
cc_err_t dwin_var_read(uint16_t addr, uint16_t *words, uint8_t num);

/* Writes `num` bytes to the panel registers from `addr`.
 * num: 0 to DWIN_REG_WRITE_MAX_BYTES. Results as dwin_var_write. */
cc_err_t dwin_reg_write(uint16_t addr, const uint8_t *bytes, uint8_t num);

/* Reads `num` bytes from the panel registers at `addr`, as dwin_var_read
 * does but silently. num: 0 to DWIN_REG_READ_MAX_BYTES.
 * Results as dwin_var_read. */
cc_err_t dwin_reg_read(uint16_t addr, uint8_t *bytes, uint8_t num);

/* Byte `index` of a frame of `len` bytes; a byte beyond the frame counts as
 * zero, so short or damaged frames from the panel never read past their end. */
uint8_t dwin_frame_byte(const uint8_t *frame, uint8_t len, uint16_t index);

/* Big-endian word at bytes `index` (high) and `index` + 1 (low) of a frame,
 * with dwin_frame_byte's rule for bytes beyond the frame. */
uint16_t dwin_frame_word(const uint8_t *frame, uint8_t len, uint16_t index);

/* Value of word `index` of words dwin_var_read handed over in wire order. */
uint16_t dwin_word_get(const uint16_t *words, uint8_t index);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_TRANS_H */
