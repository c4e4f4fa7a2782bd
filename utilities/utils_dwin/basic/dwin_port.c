/* Adaptation layer: heap, sleeping, console and the serial hooks. */
#define _POSIX_C_SOURCE 200809L
#include "utilities/utils_dwin/basic/dwin_port.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "utilities/utils_dwin/basic/dwin_iface.h"

/* How often the output queue is asked while the port's rate is unknown. */
#define DRAIN_POLL_UNKNOWN_RATE_MS 10u

static void sleep_real(uint32_t ms);
static uint64_t now_real(void);

dwin_clock_t dwin_clock = {.sleep_ms = sleep_real, .now_ms = now_real};

void dwin_print(const char *fmt, ...)
{
    va_list args;
    fputs(DWIN_PREFIX, stdout);
    va_start(args, fmt);
    vprintf(fmt, args);
    va_end(args);
}

void dwin_assert_failed(const char *condition, const char *file, int line)
{
    dwin_print("Assertion failed: %s, file: %s, line: %d\n", condition, file, line);
}

void *dwin_malloc(size_t size)
{
    return calloc(1, size);
}

void dwin_free(void *ptr)
{
    free(ptr);
}

dwin_lock_t dwin_lock_create(void)
{
    return NULL;
}

cc_err_t dwin_lock_free(dwin_lock_t lock)
{
    return RET_EOK;
}

cc_err_t dwin_lock(dwin_lock_t lock)
{
    return RET_EOK;
}

cc_err_t dwin_unlock(dwin_lock_t lock)
{
    return RET_EOK;
}

void dwin_delay(uint32_t ms)
{
    dwin_clock.sleep_ms(ms);
}

uint16_t dwin_uart_send(uint8_t *buffer, uint16_t size)
{
    /* Emptied before the write, not after it: a fast panel's reply can land
     * while the write returns, and clearing then would throw it away and
     * leave the read waiting its full 50 s. */
    iface_write_rx_flag(0);
    int sent = iface_uart_send(buffer, size);
    return sent < 0 ? 0 : (uint16_t)sent;
}

uint32_t dwin_uart_baud(void)
{
    int baud = iface_uart_baud();
    return baud > 0 ? (uint32_t)baud : 0;
}

cc_err_t dwin_uart_drain(uint32_t timeout_ms)
{
    uint64_t end = dwin_clock.now_ms() + timeout_ms;
    uint32_t baud = dwin_uart_baud();
    for (;;) {
        int queued = iface_uart_out_queued();
        if (queued <= 0) return RET_EOK;
        uint64_t now = dwin_clock.now_ms();
        if (now >= end) return RET_ETIMEOUT;
        uint64_t pause = baud > 0 ? dwin_wire_ms((uint32_t)queued, baud) : DRAIN_POLL_UNKNOWN_RATE_MS;
        if (pause > end - now) pause = end - now;
        dwin_delay((uint32_t)pause);
    }
}

uint32_t dwin_wire_ms(uint32_t bytes, uint32_t baud)
{
    if (baud == 0) return 0;
    uint64_t bits = (uint64_t)bytes * DWIN_UART_BITS_PER_BYTE;
    return (uint32_t)((bits * 1000u + baud - 1) / baud);
}

uint16_t dwin_uart_recv(uint8_t *buffer, uint32_t timeout_ms)
{
    uint64_t end = dwin_clock.now_ms() + timeout_ms;
    for (;;) {
        uint16_t size = 0;
        if (iface_uart_receive(buffer, &size) == 0) return size;
        uint64_t now = dwin_clock.now_ms();
        if (now >= end) return 0;
        /* A wake-up without a frame (the mailbox emptied meanwhile, or a
         * spurious one) just waits again for what is left. */
        (void)iface_uart_wait((uint32_t)(end - now));
    }
}

uint16_t *dwin_string_conv(char *text)
{
    size_t len = strlen(text);
    size_t padded = len + len % 2;
    uint8_t *bytes = (uint8_t *)text;
    for (size_t i = 0; i < padded; i += 2) {
        /* Built as a number rather than swapped, so the text keeps its order on
         * the wire whatever the target's byte order. */
        uint16_t word = (uint16_t)(bytes[i] << 8 | bytes[i + 1]);
        memcpy(bytes + i, &word, sizeof word);
    }
    return (uint16_t *)text;
}

cc_err_t dwin_watch_init(struct dwin *lib, const char *name, uint32_t baudrate)
{
    return RET_EOK;
}

static void sleep_real(uint32_t ms)
{
    struct timespec left = {.tv_sec = ms / 1000, .tv_nsec = (long)(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

static uint64_t now_real(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
}
