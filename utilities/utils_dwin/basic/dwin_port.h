#ifndef DWIN_PORT_H
#define DWIN_PORT_H
/* Adaptation layer: what the library needs from the platform (heap, sleeping,
 * locking, the serial hooks) and its console output. Everything above reaches
 * the port only through these functions. Display thread only, unless noted. */
#include <stddef.h>
#include <stdint.h>

#include "utilities/utils_dwin/basic/dwin_def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Prefix of every line the library prints: "dwin" in green, then one blank. */
#define DWIN_PREFIX "[\033[32mdwin\033[0m] "

/* The source file name of an assertion, without the build's directories. */
#ifdef __FILE_NAME__
#define DWIN_FILE __FILE_NAME__
#else
#define DWIN_FILE __FILE__
#endif

/* Prints DWIN_PREFIX, then `fmt` formatted exactly as given: no line break is
 * added, the message texts carry their own. */
void dwin_print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Prints "Assertion failed: <condition>, file: <file>, line: <line>\n" after
 * the prefix and returns: the library's assertions report programmer mistakes
 * and never stop the unit. */
void dwin_assert_failed(const char *condition, const char *file, int line);

/* Reports a false `cond` and carries on. */
#define DWIN_ASSERT(cond)                                            \
    do {                                                             \
        if (!(cond)) dwin_assert_failed(#cond, DWIN_FILE, __LINE__); \
    } while (0)

/* Reports a false `cond` and leaves the calling function with `ret`: for
 * conditions (a null record, a transfer too large for its buffer) where
 * carrying on would touch memory that is not there. */
#define DWIN_ASSERT_RETURN(cond, ret)                           \
    do {                                                        \
        if (!(cond)) {                                          \
            dwin_assert_failed(#cond, DWIN_FILE, __LINE__);     \
            return (ret);                                       \
        }                                                       \
    } while (0)

/* The one clock of the library: dwin_delay and the pauses of the link layer
 * (5 ms between write attempts) sleep through `sleep_ms`, and the link layer's
 * deadlines are kept on `now_ms`, a monotonic count of milliseconds.
 * Production keeps the defaults, a real sleep and CLOCK_MONOTONIC. Tests
 * replace both before using the library (together with iface_uart_wait, which
 * waits on the same clock), so the retry and time-out paths run without
 * waiting; set them before the display thread starts. */
typedef struct dwin_clock {
    void (*sleep_ms)(uint32_t ms);
    uint64_t (*now_ms)(void);
} dwin_clock_t;

extern dwin_clock_t dwin_clock;

/* Zeroed heap block of `size` bytes, or NULL when memory is short. The caller
 * owns it and gives it back with dwin_free. */
void *dwin_malloc(size_t size);
/* Releases a block of dwin_malloc; NULL is ignored. */
void dwin_free(void *ptr);

/* The library is used by one thread only and does not lock: the lock handle is
 * always NULL and the lock calls do nothing and return RET_EOK. */
typedef void *dwin_lock_t;
dwin_lock_t dwin_lock_create(void);
cc_err_t dwin_lock_free(dwin_lock_t lock);
cc_err_t dwin_lock(dwin_lock_t lock);
cc_err_t dwin_unlock(dwin_lock_t lock);

/* Sleeps `ms` milliseconds through dwin_clock. */
void dwin_delay(uint32_t ms);

/* Empties the reply mailbox, then writes `size` bytes to the panel through
 * iface_uart_send, so that no frame that arrived before this write counts as
 * its reply and none that arrives while it goes out is lost. From then on the
 * mailbox takes only frames with the command and address of `buffer` when it
 * is a read request, and none after any other frame. Returns the count the
 * port took (0 after a port error). */
uint16_t dwin_uart_send(uint8_t *buffer, uint16_t size);

/* The port's rate in baud, the one the controller opened it with; 0 while
 * it is unknown (iface_uart_baud). */
uint32_t dwin_uart_baud(void);

/* Waits through dwin_clock until everything written has left the port (its
 * output queue, iface_uart_out_queued, is empty), at most `timeout_ms`: a
 * long redraw can still be on its way out ahead of the last frame. The queue
 * is asked again after the wire time of what it held (every 10 ms while the
 * rate is unknown). Returns RET_EOK once the queue is empty; RET_ETIMEOUT
 * when it still held bytes at the end (a stuck adapter). */
cc_err_t dwin_uart_drain(uint32_t timeout_ms);

/* Bits a byte takes on the line: start bit, 8 data bits, stop bit. */
#define DWIN_UART_BITS_PER_BYTE 10u

/* Milliseconds `bytes` take on the wire at `baud` (above 0), rounded up;
 * 0 when `baud` is 0. */
uint32_t dwin_wire_ms(uint32_t bytes, uint32_t baud);

/* Size of the area a received frame is copied into (the mailbox's longest frame). */
#define DWIN_UART_RX_SIZE 64

/* Takes the oldest frame of the reply mailbox (frames answering the read
 * request written last) into `buffer` (room for
 * DWIN_UART_RX_SIZE bytes), waiting up to `timeout_ms` for one to arrive; it
 * returns as soon as one does. Returns the frame's length, or 0 when none came. */
uint16_t dwin_uart_recv(uint8_t *buffer, uint32_t timeout_ms);

/* Prepares a text for the word writer, in place: the L bytes of the
 * zero-terminated `text`, padded to an even count with its terminator, become
 * L/2 + L%2 words that dwin_var_write (which sends each word high byte first)
 * puts on the wire in the text's own byte order. The buffer must be aligned
 * for words. Returns the same buffer as an array of words. */
uint16_t *dwin_string_conv(char *text);

struct dwin;
/* The library has no serial watcher of its own (the controller owns the port):
 * does nothing and returns RET_EOK. */
cc_err_t dwin_watch_init(struct dwin *lib, const char *name, uint32_t baudrate);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_PORT_H */
