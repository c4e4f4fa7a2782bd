#ifndef DWIN_CAPTURE_H
#define DWIN_CAPTURE_H
/* A capture of the panel's line as text, and the masking of what must never
 * leave the unit in the clear. The controller's line recorder, the page's
 * saved capture and the line decoder's --save all write this format, and the
 * decoder reads it back:
 *
 *     # comment (skipped by the decoder)
 *     2026-12-26 05:51:16.123 to-panel 5A A5 04 83 00 14 01
 *     2026-12-26 05:51:16.131 from-panel 5A A5 06 83 00 14 01 00 14
 *     2026-12-26 05:51:20.000 line-lost panel UART /dev/ttyS1: end of file
 *     2026-12-26 05:51:24.400 line-back
 *
 * The time is the wall clock's local time with milliseconds. Masking replaces
 * bytes by DWIN_CAPTURE_MASK_BYTE and keeps their count, so a masked frame
 * still has the length its header announces. Pure functions over bytes and
 * caller buffers, no allocation: safe under the recorder's lock. */
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* '*' */
#define DWIN_CAPTURE_MASK_BYTE 0x2A

#define DWIN_CAPTURE_TO_PANEL_WORD "to-panel"
#define DWIN_CAPTURE_FROM_PANEL_WORD "from-panel"
#define DWIN_CAPTURE_LINE_LOST_WORD "line-lost"
#define DWIN_CAPTURE_LINE_BACK_WORD "line-back"
#define DWIN_CAPTURE_COMMENT_CHAR '#'

/* "2026-12-26 05:51:16.123" and its terminating zero. */
#define DWIN_CAPTURE_TIME_SIZE 24
/* Room for one line of the longest frame: time, direction, 258 bytes as
 * "XX " and the terminating zero. */
#define DWIN_CAPTURE_LINE_SIZE (DWIN_CAPTURE_TIME_SIZE + 12 + 3 * 258 + 1)

typedef enum dwin_capture_dir {
    DWIN_CAPTURE_EITHER,    /* a wire whose side is not known */
    DWIN_CAPTURE_TO_PANEL,  /* the controller's bytes */
    DWIN_CAPTURE_FROM_PANEL /* the panel's bytes */
} dwin_capture_dir_t;

/* A run of the panel's variable memory whose content is never shown: a
 * password entry's words. */
typedef struct dwin_secret {
    uint16_t addr;
    uint16_t words;
} dwin_secret_t;

/* Masks in place the data bytes of one whole frame that fall in a secret's
 * words: the data of a variable write (82) or of the panel's read frame (83).
 * A frame that starts in a secret is masked whole: a text longer than its
 * entry is still the entry's.
 * Requests, acknowledgements and register frames carry no entry's content.
 * Returns the count of bytes masked. */
size_t dwin_capture_mask_frame(uint8_t *frame, size_t size, const dwin_secret_t *secrets, size_t secret_count);

/* Masks in place a piece of the line that is no whole frame: skipped bytes
 * or a frame whose rest never came. From the panel, or from a wire whose side
 * is not known, every data byte is masked whatever its address says, since a
 * damaged frame may have lost the address that would show it secret: a piece
 * that starts with a header the grammar accepts keeps it up to the byte
 * before the data (the count byte of a read frame: 7 bytes), one whose header
 * is refused keeps 5A A5 and what was accepted of the length and command
 * (its address and count may be data that slid into their place), anything
 * else is masked whole. The controller's own pieces carry a true
 * address and are masked as a frame is, up to the bytes there are.
 * Returns the count of bytes masked. */
size_t dwin_capture_mask_piece(uint8_t *bytes, size_t size, dwin_capture_dir_t dir, const dwin_secret_t *secrets,
                               size_t secret_count);

/* Writes `when` (CLOCK_REALTIME) as a capture's time, local time with
 * milliseconds, into `out` of DWIN_CAPTURE_TIME_SIZE bytes or more.
 * Returns the length written, or -1 when `out` is too small. */
int dwin_capture_time(char *out, size_t out_size, const struct timespec *when);

/* Writes one line of a capture, without its newline: the time, the
 * direction's word (none for DWIN_CAPTURE_EITHER) and the bytes in hex.
 * The bytes are written as given: mask them first.
 * Returns the length written, or -1 when it does not fit `out`. */
int dwin_capture_line(char *out, size_t out_size, const char *time, dwin_capture_dir_t dir, const uint8_t *bytes,
                      size_t size);

/* Writes a mark line, without its newline: the time, the mark's word
 * (DWIN_CAPTURE_LINE_LOST_WORD, DWIN_CAPTURE_LINE_BACK_WORD) and, unless it
 * is NULL or empty, `why`. Returns the length written, or -1 when it does not
 * fit `out`. */
int dwin_capture_mark(char *out, size_t out_size, const char *time, const char *mark, const char *why);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_CAPTURE_H */
