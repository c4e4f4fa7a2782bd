#ifndef DWIN_NUM_INPUT_H
#define DWIN_NUM_INPUT_H
/* Number input: a two-word variable the technician types a number into.
 * Display thread only; records live until deleted. */
#include <stdint.h>

#include "utilities/utils_dwin/basic/dwin_obj.h"
#include "utilities/utils_dwin/basic/dwin_page.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called with the reporting frame's address and the number typed. */
typedef void (*dwin_num_input_cb_t)(uint32_t addr, uint32_t value);

struct dwin_num_input {
    struct dwin_obj obj;
    dwin_num_input_cb_t input_cb; /* NULL: reports are taken and dropped */
};
typedef struct dwin_num_input *dwin_num_input_t;

/* Registers the number-input parse; called by dwin_init. Returns RET_EOK. */
cc_err_t dwin_num_input_init(void);

/* New active number input bound to `addr` on `page` (DWIN_ALL_PAGE: every
 * page), calling `cb`; its two words are then written 0 (link failures are
 * not reported). Returns NULL for a NULL page, or after "Create num input
 * failed memory is not enough." */
dwin_num_input_t dwin_num_input_create(dwin_page_t page, uint16_t addr, dwin_num_input_cb_t cb);

/* Reads the two words into `value`, high word first. Returns RET_EOK; 1 when
 * the read failed (`value` untouched) or after an assertion line for NULL. */
cc_err_t dwin_num_input_read(dwin_num_input_t input, uint32_t *value);

/* Writes `value` as two words, high word first. Returns RET_EOK; 1 when the
 * link failed or after an assertion line for NULL. */
cc_err_t dwin_num_input_write(dwin_num_input_t input, uint32_t value);

/* Writes one word holding `ch` in its low byte. Results as dwin_num_input_write. */
cc_err_t dwin_num_input_write_char(dwin_num_input_t input, uint8_t ch);

/* Replaces the callback. Returns RET_EOK; RET_ERROR after an assertion line
 * for a NULL input (a NULL callback is reported and set). */
cc_err_t dwin_num_input_set_callback(dwin_num_input_t input, dwin_num_input_cb_t cb);

/* Turns event delivery on (1) or off (0). RET_EOK, or RET_ERROR after an
 * assertion line for NULL. */
cc_err_t dwin_num_input_set_active(dwin_num_input_t input, cc_bool_t active);

/* Unlinks the input from its page and frees it. RET_EOK, or RET_ERROR after
 * an assertion line for NULL. */
cc_err_t dwin_num_input_delect(dwin_num_input_t input);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_NUM_INPUT_H */
