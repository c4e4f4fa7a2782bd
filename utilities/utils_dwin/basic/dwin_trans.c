/* DGUS-II link layer: frame building, sending with retries, reply matching. */
#include "utilities/utils_dwin/basic/dwin_trans.h"

#include <string.h>

#include "utilities/utils_dwin/basic/dwin_port.h"

/* 200 attempts 5 ms apart: a dead port is given up after about one second. */
#define SEND_ATTEMPTS 200
#define SEND_RETRY_PAUSE_MS 5
/* 50 receive waits of about one second each: a silent panel costs 50 s. */
#define READ_WAITS 50
#define READ_WAIT_PAUSE_MS 10
/* A chunk of this size is a write acknowledgement (5A A5 03 82 4F 4B) that
 * arrived joined with the 11-byte reply of a two-word read. */
#define ACK_PLUS_REPLY_SIZE 17
#define ACK_SIZE 6
static const uint8_t write_ack[ACK_SIZE] = {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B};
/* Reply layout after the header: the count byte, then the data. */
#define REPLY_COUNT_INDEX 6
#define REPLY_DATA_INDEX 7

/* What tells the two reads apart. */
typedef struct read_kind {
    uint8_t cmd;
    uint8_t unit_bytes;   /* the count byte counts words (2) or bytes (1) */
    uint8_t joined_ack;   /* apply the 17-byte rule */
    uint8_t report_empty; /* print a line for every empty wait */
} read_kind_t;

static const read_kind_t var_read_kind = {DWIN_CMD_VAR_READ, 2, 1, 1};
static const read_kind_t reg_read_kind = {DWIN_CMD_REG_READ, 1, 0, 0};

static cc_err_t read_transfer(const read_kind_t *kind, uint16_t addr, uint8_t *out, uint8_t count);
static int reply_matches(const read_kind_t *kind, const uint8_t *reply, uint16_t size, uint16_t addr,
                         uint8_t count);
static int only_write_acks(const uint8_t *chunk, uint16_t size);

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

    for (int wait = 0; wait < READ_WAITS; wait++) {
        uint8_t chunk[DWIN_UART_RX_SIZE] = {0};
        uint16_t size = dwin_uart_recv(chunk);
        if (size == 0) {
            if (kind->report_empty)
                dwin_print("dwin_uart_recv rx_len:%d ---------------------------\r\n", size);
            dwin_delay(READ_WAIT_PAUSE_MS);
            continue;
        }
        if (size > DWIN_UART_RX_SIZE) size = DWIN_UART_RX_SIZE;
        /* Writes do not wait for their acknowledgement, so the "OK" of the
         * writes just before this request (one, or several in one read) often
         * lands here first; it can never be the reply, and taking it as one
         * would fail every read that follows a write. Keep waiting instead. */
        if (only_write_acks(chunk, size)) continue;
        const uint8_t *reply = chunk;
        if (kind->joined_ack && size == ACK_PLUS_REPLY_SIZE) {
            reply += ACK_SIZE;
            size -= ACK_SIZE;
        } else if (kind->joined_ack) {
            /* The same late acknowledgements, joined with a reply of another
             * size: the page read of every dispatch is one word (15 bytes). */
            while (size > ACK_SIZE && memcmp(reply, write_ack, ACK_SIZE) == 0) {
                reply += ACK_SIZE;
                size -= ACK_SIZE;
            }
        }
        if (!reply_matches(kind, reply, size, addr, count)) return RET_ETIMEOUT;
        memcpy(out, reply + REPLY_DATA_INDEX, (size_t)count * kind->unit_bytes);
        return RET_EOK;
    }
    return RET_ETIMEOUT;
}

/* A reply to this request: length, command, address and count match, and the
 * chunk holds every data byte they announce (a cut-off chunk would otherwise
 * hand over zeros as data). */
static int reply_matches(const read_kind_t *kind, const uint8_t *reply, uint16_t size, uint16_t addr,
                         uint8_t count)
{
    unsigned data_size = (unsigned)count * kind->unit_bytes;
    return size >= REPLY_DATA_INDEX + data_size && reply[2] == data_size + 4 && reply[3] == kind->cmd &&
           reply[4] == (uint8_t)(addr >> 8) && reply[5] == (uint8_t)addr && reply[REPLY_COUNT_INDEX] == count;
}

static int only_write_acks(const uint8_t *chunk, uint16_t size)
{
    if (size == 0 || size % ACK_SIZE != 0) return 0;
    for (uint16_t at = 0; at < size; at += ACK_SIZE) {
        if (memcmp(chunk + at, write_ack, ACK_SIZE) != 0) return 0;
    }
    return 1;
}
