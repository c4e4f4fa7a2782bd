/* DGUS-II link layer: frame building, sending with retries, reply matching. */
#include "utilities/utils_dwin/basic/dwin_trans.h"

#include <string.h>

#include "utilities/utils_dwin/basic/dwin_port.h"

/* 200 attempts 5 ms apart: a dead port is given up after about one second. */
#define SEND_ATTEMPTS 200
#define SEND_RETRY_PAUSE_MS 5
/* How long a read waits for its reply: a silent panel costs 50 s. */
#define READ_DEADLINE_MS 50000u
/* A wait without a reply ends by asking again after this long at least: a
 * panel whose cable was pulled and pushed back is answered within a second. */
#define READ_SLICE_MS 1000u
/* At slow rates a wait lasts at least this many wire times of a longest
 * frame: a reply on the line behind a long touch report is not asked for again. */
#define READ_SLICE_FRAME_TIMES 2u
/* The wait is reported (variable reads) once per this much silence. */
#define READ_REPORT_MS 1000u
/* A reply's data follows its count byte. */
#define REPLY_DATA_INDEX (DWIN_FRAME_COUNT_INDEX + 1)

/* What tells the two reads apart. */
typedef struct read_kind {
    uint8_t cmd;
    uint8_t unit_bytes;   /* the count byte counts words (2) or bytes (1) */
    uint8_t report_empty; /* print a line for every second without a frame */
} read_kind_t;

static const read_kind_t var_read_kind = {DWIN_CMD_VAR_READ, 2, 1};
static const read_kind_t reg_read_kind = {DWIN_CMD_REG_READ, 1, 0};

dwin_link_t dwin_link;

/* How a wait for a reply ended. */
typedef enum wait_end { WAIT_SLICE_OVER, WAIT_REPLY, WAIT_BAD_REPLY } wait_end_t;

static cc_err_t read_transfer(const read_kind_t *kind, uint16_t addr, uint8_t *out, uint8_t count);
static void let_owed_replies_pass(uint8_t cmd, uint16_t addr);
static uint32_t read_slice_ms(uint32_t baud);
static wait_end_t wait_reply(const read_kind_t *kind, uint16_t addr, uint8_t *out, uint8_t count, uint64_t until,
                             uint64_t *report_at);
static int reply_for_request(const read_kind_t *kind, const uint8_t *frame, uint16_t size, uint16_t addr);
static int reply_complete(const read_kind_t *kind, const uint8_t *reply, uint16_t size, uint8_t count);

uint16_t dwin_pack_init(data_pack_t *pack, uint8_t cmd, uint16_t addr, uint8_t data_size)
{
    memset(pack, 0, sizeof *pack);
    pack->head_high = DWIN_FRAME_HEAD_HIGH;
    pack->head_low = DWIN_FRAME_HEAD_LOW;
    pack->length = (uint8_t)(data_size + 3);
    pack->cmd = cmd;
    pack->addr_high = (uint8_t)(addr >> 8);
    pack->addr_low = (uint8_t)addr;
    return (uint16_t)(data_size + DWIN_FRAME_HEADER_SIZE);
}

cc_err_t dwin_pack_send(const data_pack_t *pack, uint16_t frame_len)
{
    /* The port's write takes a mutable buffer but does not change it. */
    uint8_t *bytes = (uint8_t *)(uintptr_t)pack;
    for (int attempt = 0; attempt < SEND_ATTEMPTS; attempt++) {
        if (dwin_uart_send(bytes, frame_len) == frame_len) return RET_EOK;
        dwin_delay(SEND_RETRY_PAUSE_MS);
    }
    return RET_ETIMEOUT;
}

cc_err_t dwin_var_write(uint16_t addr, const uint16_t *words, uint8_t num)
{
    DWIN_ASSERT_RETURN(words != NULL, RET_ERROR);
    DWIN_ASSERT_RETURN(num <= DWIN_VAR_WRITE_MAX_WORDS, RET_ERROR);
    data_pack_t pack;
    uint16_t frame_len = dwin_pack_init(&pack, DWIN_CMD_VAR_WRITE, addr, (uint8_t)(num * 2));
    for (uint8_t i = 0; i < num; i++) {
        pack.data[2 * i] = (uint8_t)(words[i] >> 8);
        pack.data[2 * i + 1] = (uint8_t)words[i];
    }
    return dwin_pack_send(&pack, frame_len);
}

cc_err_t dwin_var_write_bytes(uint16_t addr, const uint8_t *bytes, size_t len, uint8_t num)
{
    DWIN_ASSERT_RETURN(bytes != NULL || len == 0, RET_ERROR);
    DWIN_ASSERT_RETURN(num <= DWIN_VAR_WRITE_MAX_WORDS && len <= 2u * num, RET_ERROR);
    data_pack_t pack;
    uint16_t frame_len = dwin_pack_init(&pack, DWIN_CMD_VAR_WRITE, addr, (uint8_t)(num * 2));
    if (len > 0) memcpy(pack.data, bytes, len); /* the rest stays as dwin_pack_init zeroed it */
    return dwin_pack_send(&pack, frame_len);
}

cc_err_t dwin_reg_write(uint16_t addr, const uint8_t *bytes, uint8_t num)
{
    DWIN_ASSERT_RETURN(bytes != NULL, RET_ERROR);
    DWIN_ASSERT_RETURN(num <= DWIN_REG_WRITE_MAX_BYTES, RET_ERROR);
    data_pack_t pack;
    uint16_t frame_len = dwin_pack_init(&pack, DWIN_CMD_REG_WRITE, addr, num);
    memcpy(pack.data, bytes, num);
    return dwin_pack_send(&pack, frame_len);
}

cc_err_t dwin_var_read(uint16_t addr, uint16_t *words, uint8_t num)
{
    DWIN_ASSERT_RETURN(words != NULL, RET_ERROR);
    DWIN_ASSERT_RETURN(num <= DWIN_VAR_READ_MAX_WORDS, RET_ERROR);
    return read_transfer(&var_read_kind, addr, (uint8_t *)words, num);
}

cc_err_t dwin_reg_read(uint16_t addr, uint8_t *bytes, uint8_t num)
{
    DWIN_ASSERT_RETURN(bytes != NULL, RET_ERROR);
    DWIN_ASSERT_RETURN(num <= DWIN_REG_READ_MAX_BYTES, RET_ERROR);
    return read_transfer(&reg_read_kind, addr, bytes, num);
}

uint8_t dwin_frame_byte(const uint8_t *frame, uint8_t len, uint16_t index)
{
    return index < len ? frame[index] : 0;
}

uint16_t dwin_frame_word(const uint8_t *frame, uint8_t len, uint16_t index)
{
    return (uint16_t)(dwin_frame_byte(frame, len, index) << 8 | dwin_frame_byte(frame, len, index + 1));
}

uint16_t dwin_word_get(const uint16_t *words, uint8_t index)
{
    const uint8_t *bytes = (const uint8_t *)&words[index];
    return (uint16_t)(bytes[0] << 8 | bytes[1]);
}

static cc_err_t read_transfer(const read_kind_t *kind, uint16_t addr, uint8_t *out, uint8_t count)
{
    data_pack_t pack;
    uint16_t frame_len = dwin_pack_init(&pack, kind->cmd, addr, 1);
    pack.data[0] = count;
    let_owed_replies_pass(kind->cmd, addr);

    uint32_t slice_ms = read_slice_ms(dwin_uart_baud());
    uint64_t begun = dwin_clock.now_ms();
    /* One deadline for the whole wait: touch reports, replies to other
     * addresses and the copies of the request do not extend it. */
    uint64_t deadline = begun + READ_DEADLINE_MS;
    uint64_t report_at = begun + READ_REPORT_MS;
    uint64_t last_left = begun;
    unsigned copies = 0;
    cc_err_t result = RET_ETIMEOUT;
    for (;;) {
        /* A request that never went out whole may still be answered (a
         * partial write can carry it), so the wait runs either way. */
        (void)dwin_pack_send(&pack, frame_len);
        copies++;
        uint64_t now = dwin_clock.now_ms();
        if (now >= deadline) break;
        /* The slice starts once the request is on the line, not when a long
         * redraw queued ahead of it is still going out. */
        (void)dwin_uart_drain((uint32_t)(deadline - now));
        last_left = dwin_clock.now_ms();
        uint64_t slice_end = last_left + slice_ms < deadline ? last_left + slice_ms : deadline;
        wait_end_t end = wait_reply(kind, addr, out, count, slice_end, &report_at);
        if (end != WAIT_SLICE_OVER) {
            result = end == WAIT_REPLY ? RET_EOK : RET_ETIMEOUT;
            break;
        }
        if (dwin_clock.now_ms() >= deadline) break;
    }
    if (copies > 1) {
        dwin_link.quiet_until_ms = last_left + slice_ms;
        dwin_link.owed_cmd = kind->cmd;
        dwin_link.owed_addr = addr;
    }
    return result;
}

/* Answers to the extra copies of an earlier read's request land within a
 * slice of the last copy. Only a read of the same command and address could
 * take one for its own: it waits them out here, and they are emptied from
 * the mailbox by the write of its request. */
static void let_owed_replies_pass(uint8_t cmd, uint16_t addr)
{
    uint64_t now = dwin_clock.now_ms();
    if (dwin_link.quiet_until_ms > now) {
        if (cmd != dwin_link.owed_cmd || addr != dwin_link.owed_addr) return;
        dwin_delay((uint32_t)(dwin_link.quiet_until_ms - now));
    }
    dwin_link.quiet_until_ms = 0;
}

static uint32_t read_slice_ms(uint32_t baud)
{
    uint32_t frame_times = READ_SLICE_FRAME_TIMES * dwin_wire_ms(DWIN_FRAME_MAX, baud);
    return frame_times > READ_SLICE_MS ? frame_times : READ_SLICE_MS;
}

/* Waits until `until` for this read's frame; the once-a-second line of an
 * empty wait is kept on `report_at` across the slices of one read. */
static wait_end_t wait_reply(const read_kind_t *kind, uint16_t addr, uint8_t *out, uint8_t count, uint64_t until,
                             uint64_t *report_at)
{
    for (;;) {
        uint64_t now = dwin_clock.now_ms();
        if (now >= until) return WAIT_SLICE_OVER;
        uint64_t window_end = until < *report_at ? until : *report_at;
        uint32_t window = window_end > now ? (uint32_t)(window_end - now) : 0;
        uint8_t frame[DWIN_UART_RX_SIZE] = {0};
        uint16_t size = dwin_uart_recv(frame, window);
        if (size == 0) {
            now = dwin_clock.now_ms();
            if (now >= *report_at) {
                if (kind->report_empty)
                    dwin_print("dwin_uart_recv rx_len:%d ---------------------------\r\n", size);
                /* Kept on its beat across the short drains between slices;
                 * restarted after a long one rather than printed in a burst. */
                *report_at = *report_at + READ_REPORT_MS > now ? *report_at + READ_REPORT_MS : now + READ_REPORT_MS;
            }
            continue;
        }
        if (size > DWIN_UART_RX_SIZE) size = DWIN_UART_RX_SIZE;
        /* A touch report, or a late reply to another read: not ours. */
        if (!reply_for_request(kind, frame, size, addr)) continue;
        if (!reply_complete(kind, frame, size, count)) return WAIT_BAD_REPLY;
        memcpy(out, frame + REPLY_DATA_INDEX, (size_t)count * kind->unit_bytes);
        return WAIT_REPLY;
    }
}

/* A frame of this read's command for this read's address. */
static int reply_for_request(const read_kind_t *kind, const uint8_t *frame, uint16_t size, uint16_t addr)
{
    return size >= DWIN_FRAME_HEADER_SIZE && frame[DWIN_FRAME_CMD_INDEX] == kind->cmd &&
           frame[DWIN_FRAME_ADDR_HIGH_INDEX] == (uint8_t)(addr >> 8) && frame[DWIN_FRAME_ADDR_LOW_INDEX] == (uint8_t)addr;
}

/* The reply announces the count asked for and holds every data byte it
 * announces (a short frame would otherwise hand over zeros as data). */
static int reply_complete(const read_kind_t *kind, const uint8_t *reply, uint16_t size, uint8_t count)
{
    unsigned data_size = (unsigned)count * kind->unit_bytes;
    return size >= REPLY_DATA_INDEX + data_size && reply[DWIN_FRAME_LENGTH_INDEX] == data_size + DWIN_READ_FRAME_LENGTH_MIN &&
           reply[DWIN_FRAME_COUNT_INDEX] == count;
}
