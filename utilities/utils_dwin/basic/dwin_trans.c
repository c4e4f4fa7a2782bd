/* DGUS-II link layer: frame building, sending with retries, reply matching. */
#include "utilities/utils_dwin/basic/dwin_trans.h"

#include <string.h>

#include "utilities/utils_dwin/basic/dwin_port.h"

/* 200 attempts 5 ms apart: a dead port is given up after about one second. */
#define SEND_ATTEMPTS 200
#define SEND_RETRY_PAUSE_MS 5
/* How long a read waits for its reply: a silent panel costs 50 s. */
#define READ_DEADLINE_MS 50000u
/* The wait is reported (variable reads) once per this much silence. */
#define READ_SLICE_MS 1000u
/* Reply layout after the header: the count byte, then the data. */
#define REPLY_COUNT_INDEX 6
#define REPLY_DATA_INDEX 7

/* What tells the two reads apart. */
typedef struct read_kind {
    uint8_t cmd;
    uint8_t unit_bytes;   /* the count byte counts words (2) or bytes (1) */
    uint8_t report_empty; /* print a line for every second without a frame */
} read_kind_t;

static const read_kind_t var_read_kind = {DWIN_CMD_VAR_READ, 2, 1};
static const read_kind_t reg_read_kind = {DWIN_CMD_REG_READ, 1, 0};

static cc_err_t read_transfer(const read_kind_t *kind, uint16_t addr, uint8_t *out, uint8_t count);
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
    /* A request that never went out whole may still be answered (a partial
     * write can carry it), so the wait runs either way. */
    (void)dwin_pack_send(&pack, frame_len);

    /* One deadline for the whole wait: touch reports and replies to other
     * addresses that arrive meanwhile do not extend it. */
    uint64_t deadline = dwin_clock.now_ms() + READ_DEADLINE_MS;
    for (;;) {
        uint64_t now = dwin_clock.now_ms();
        if (now >= deadline) return RET_ETIMEOUT;
        uint64_t left = deadline - now;
        uint8_t frame[DWIN_UART_RX_SIZE] = {0};
        uint16_t size = dwin_uart_recv(frame, left < READ_SLICE_MS ? (uint32_t)left : READ_SLICE_MS);
        if (size == 0) {
            if (kind->report_empty)
                dwin_print("dwin_uart_recv rx_len:%d ---------------------------\r\n", size);
            continue;
        }
        if (size > DWIN_UART_RX_SIZE) size = DWIN_UART_RX_SIZE;
        /* A touch report, or a late reply to another read: not ours. */
        if (!reply_for_request(kind, frame, size, addr)) continue;
        if (!reply_complete(kind, frame, size, count)) return RET_ETIMEOUT;
        memcpy(out, frame + REPLY_DATA_INDEX, (size_t)count * kind->unit_bytes);
        return RET_EOK;
    }
}

/* A frame of this read's command for this read's address. */
static int reply_for_request(const read_kind_t *kind, const uint8_t *frame, uint16_t size, uint16_t addr)
{
    return size >= DWIN_FRAME_HEADER_SIZE && frame[3] == kind->cmd && frame[4] == (uint8_t)(addr >> 8) &&
           frame[5] == (uint8_t)addr;
}

/* The reply announces the count asked for and holds every data byte it
 * announces (a short frame would otherwise hand over zeros as data). */
static int reply_complete(const read_kind_t *kind, const uint8_t *reply, uint16_t size, uint8_t count)
{
    unsigned data_size = (unsigned)count * kind->unit_bytes;
    return size >= REPLY_DATA_INDEX + data_size && reply[2] == data_size + 4 && reply[REPLY_COUNT_INDEX] == count;
}
