#ifndef DWIN_GBK_INPUT_H
#define DWIN_GBK_INPUT_H
/* Text input: a variable area the technician types GBK text into; the panel
 * reports the text ended by 0xFF. Display thread only; records live until deleted. */
#include <stdint.h>

#include "utilities/utils_dwin/basic/dwin_obj.h"
#include "utilities/utils_dwin/basic/dwin_page.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called with the reporting frame's address and the typed text: `len` bytes,
 * zero-terminated inside the frame buffer, valid during the call only. */
typedef void (*dwin_gbk_input_cb_t)(uint32_t addr, uint8_t *text, uint8_t len);

struct dwin_gbk_input {
    struct dwin_obj obj;
    dwin_gbk_input_cb_t input_cb; /* NULL: reports are taken and dropped */
};
typedef struct dwin_gbk_input *dwin_gbk_input_t;

/* Registers the text-input parse; called by dwin_init. Returns RET_EOK. */
cc_err_t dwin_gbk_input_init(void);

/* New active text input at `addr` on `page` (DWIN_ALL_PAGE: every page),
 * calling `cb`. Returns NULL for a NULL page, or after "Create gbk input
 * failed memory is not enough." */
dwin_gbk_input_t dwin_gbk_input_create(dwin_page_t page, uint16_t addr, dwin_gbk_input_cb_t cb);

/* Reads `words` words (at most 28) into `text` (room for 2 * words bytes), in
 * the order they arrived. Returns RET_EOK; 1 after "dwin_gbk_input_read failed
 * ." when the read failed, or after an assertion line for NULL arguments. */
cc_err_t dwin_gbk_input_read(dwin_gbk_input_t input, uint8_t *text, uint8_t words);

/* Writes the `len` bytes of `text` (at most 252) in their own order as
 * len/2 + len%2 words, the last padded with a zero byte for odd `len`.
 * Returns RET_EOK; 1 after the failure line when the link failed, or after an
 * assertion line for NULL arguments. */
cc_err_t dwin_gbk_input_write(dwin_gbk_input_t input, const uint8_t *text, uint8_t len);

/* Replaces the callback. Returns RET_EOK; RET_ERROR after an assertion line
 * for a NULL input (a NULL callback is reported and set). */
cc_err_t dwin_gbk_input_set_callback(dwin_gbk_input_t input, dwin_gbk_input_cb_t cb);

/* Turns event delivery on (1) or off (0). RET_EOK, or RET_ERROR after an
 * assertion line for NULL. */
cc_err_t dwin_gbk_input_set_active(dwin_gbk_input_t input, cc_bool_t active);

/* Unlinks the input from its page and frees it. RET_EOK, or RET_ERROR after
 * an assertion line for NULL. */
cc_err_t dwin_gbk_input_delect(dwin_gbk_input_t input);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_GBK_INPUT_H */
