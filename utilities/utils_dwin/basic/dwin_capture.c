#include "utilities/utils_dwin/basic/dwin_capture.h"

#include "utilities/utils_dwin/basic/dwin_frame.h"

#include <stdio.h>
#include <string.h>

/* Where the data of a frame with this header starts, and the address of its
 * first word; 0 when the frame carries no entry's content. */
static size_t data_start(const uint8_t *bytes, size_t size, uint16_t *addr)
{
    if (size < DWIN_FRAME_HEADER_SIZE || bytes[0] != DWIN_FRAME_HEAD_HIGH || bytes[1] != DWIN_FRAME_HEAD_LOW) return 0;
    *addr = (uint16_t)(bytes[DWIN_FRAME_ADDR_HIGH_INDEX] << 8 | bytes[DWIN_FRAME_ADDR_LOW_INDEX]);
    switch (bytes[DWIN_FRAME_CMD_INDEX]) {
    case DWIN_CMD_VAR_WRITE:
        /* An acknowledgement has "OK" in place of an address and no data. */
        return bytes[DWIN_FRAME_LENGTH_INDEX] == DWIN_FRAME_ACK_LENGTH ? 0 : DWIN_FRAME_HEADER_SIZE;
    case DWIN_CMD_VAR_READ:
        /* A request ends at its count byte; the panel's frame has data after it. */
        return bytes[DWIN_FRAME_LENGTH_INDEX] > DWIN_READ_REQUEST_LENGTH ? DWIN_FRAME_COUNT_INDEX + 1 : 0;
    default: return 0;
    }
}

static int word_is_secret(uint16_t word, const dwin_secret_t *secrets, size_t secret_count)
{
    for (size_t i = 0; i < secret_count; ++i) {
        if (word >= secrets[i].addr && (uint32_t)word < (uint32_t)secrets[i].addr + secrets[i].words) return 1;
    }
    return 0;
}

static size_t mask_secret_words(uint8_t *bytes, size_t size, const dwin_secret_t *secrets, size_t secret_count)
{
    uint16_t addr = 0;
    const size_t start = data_start(bytes, size, &addr);
    if (start == 0) return 0;
    /* Text typed into an entry comes as one report at the entry's address,
     * however long: all of it is the entry's, even words past its end. */
    const int starts_secret = word_is_secret(addr, secrets, secret_count);
    size_t masked = 0;
    for (size_t i = start; i < size; ++i) {
        if (starts_secret || word_is_secret((uint16_t)(addr + (i - start) / 2), secrets, secret_count)) {
            bytes[i] = DWIN_CAPTURE_MASK_BYTE;
            ++masked;
        }
    }
    return masked;
}

size_t dwin_capture_mask_frame(uint8_t *frame, size_t size, const dwin_secret_t *secrets, size_t secret_count)
{
    return mask_secret_words(frame, size, secrets, secret_count);
}

static int header_accepted(const uint8_t *bytes, size_t size)
{
    return dwin_frame_from_panel(bytes, size) != DWIN_FRAME_NONE || dwin_frame_to_panel(bytes, size) != DWIN_FRAME_NONE;
}

/* How much of a piece of the panel (or of an unknown wire) is its header
 * and kept: a header the grammar accepts up to the byte before the data (the
 * count of a read frame); of a refused one, only what the grammar accepted up
 * to the command, since the address and the count are not checked and may
 * be data that slid into their place. */
static size_t kept_header(const uint8_t *bytes, size_t size)
{
    if (size < 2 || bytes[0] != DWIN_FRAME_HEAD_HIGH || bytes[1] != DWIN_FRAME_HEAD_LOW) return 0;
    const int write = size > DWIN_FRAME_CMD_INDEX &&
                      (bytes[DWIN_FRAME_CMD_INDEX] == DWIN_CMD_VAR_WRITE || bytes[DWIN_FRAME_CMD_INDEX] == DWIN_CMD_REG_WRITE);
    const size_t header = write ? DWIN_FRAME_HEADER_SIZE : DWIN_FRAME_COUNT_INDEX + 1;
    const size_t head = size < header ? size : header;
    if (header_accepted(bytes, head)) return head;
    size_t keep = 2;
    while (keep <= DWIN_FRAME_CMD_INDEX && keep < size && header_accepted(bytes, keep + 1)) ++keep;
    return keep;
}

size_t dwin_capture_mask_piece(uint8_t *bytes, size_t size, dwin_capture_dir_t dir, const dwin_secret_t *secrets,
                               size_t secret_count)
{
    if (dir == DWIN_CAPTURE_TO_PANEL) return mask_secret_words(bytes, size, secrets, secret_count);
    const size_t keep = kept_header(bytes, size);
    size_t masked = 0;
    for (size_t i = keep; i < size; ++i) {
        bytes[i] = DWIN_CAPTURE_MASK_BYTE;
        ++masked;
    }
    return masked;
}

int dwin_capture_time(char *out, size_t out_size, const struct timespec *when)
{
    struct tm local;
    if (out_size < DWIN_CAPTURE_TIME_SIZE || localtime_r(&when->tv_sec, &local) == NULL) return -1;
    const size_t date = strftime(out, out_size, "%Y-%m-%d %H:%M:%S", &local);
    if (date == 0) return -1;
    const int n = snprintf(out + date, out_size - date, ".%03ld", (long)(when->tv_nsec / 1000000));
    return n < 0 || (size_t)n >= out_size - date ? -1 : (int)(date + (size_t)n);
}

/* Appends `text` to the line of `*used` bytes in `out`; 0 when it does not fit. */
static int append(char *out, size_t out_size, size_t *used, const char *text)
{
    const size_t n = strlen(text);
    if (*used + n + 1 > out_size) return 0;
    memcpy(out + *used, text, n + 1);
    *used += n;
    return 1;
}

static int append_word(char *out, size_t out_size, size_t *used, const char *word)
{
    if (word == NULL || word[0] == '\0') return 1;
    return (*used == 0 || append(out, out_size, used, " ")) && append(out, out_size, used, word);
}

int dwin_capture_line(char *out, size_t out_size, const char *time, dwin_capture_dir_t dir, const uint8_t *bytes,
                      size_t size)
{
    static const char hex[] = "0123456789ABCDEF";
    if (out_size == 0) return -1;
    size_t used = 0;
    out[0] = '\0';
    const char *word = dir == DWIN_CAPTURE_TO_PANEL     ? DWIN_CAPTURE_TO_PANEL_WORD
                       : dir == DWIN_CAPTURE_FROM_PANEL ? DWIN_CAPTURE_FROM_PANEL_WORD
                                                        : NULL;
    if (!append_word(out, out_size, &used, time) || !append_word(out, out_size, &used, word)) return -1;
    for (size_t i = 0; i < size; ++i) {
        const char byte[3] = {hex[bytes[i] >> 4], hex[bytes[i] & 0x0F], '\0'};
        if (!append_word(out, out_size, &used, byte)) return -1;
    }
    return (int)used;
}

int dwin_capture_mark(char *out, size_t out_size, const char *time, const char *mark, const char *why)
{
    if (out_size == 0) return -1;
    size_t used = 0;
    out[0] = '\0';
    if (!append_word(out, out_size, &used, time) || !append_word(out, out_size, &used, mark) ||
        !append_word(out, out_size, &used, why))
        return -1;
    return (int)used;
}
