#ifndef DWIN_SCALE_H
#define DWIN_SCALE_H
/* Scale: a one-word value the technician sets by sliding; the panel reports
 * the new value. Display thread only; records live until deleted. */
#include <stdint.h>

#include "utilities/utils_dwin/basic/dwin_obj.h"
#include "utilities/utils_dwin/basic/dwin_page.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called with the value the panel reported. */
typedef void (*dwin_scale_cb_t)(uint16_t value);

struct dwin_scale {
    struct dwin_obj obj;
    uint16_t current_value;   /* last value set or reported */
    dwin_scale_cb_t input_cb; /* NULL: reports only update current_value */
};
typedef struct dwin_scale *dwin_scale_t;

/* Registers the scale parse; called by dwin_init. Returns RET_EOK. */
cc_err_t dwin_scale_init(void);

/* New active scale at `addr` on `page` (DWIN_ALL_PAGE: every page; NULL is
 * asserted) calling `cb`, then set to `value` (written to the panel; a link
 * failure is not reported). Returns NULL after "Create scale failed memory is
 * not enough." */
dwin_scale_t dwin_scale_create(dwin_page_t page, uint16_t addr, dwin_scale_cb_t cb, uint16_t value);

/* Stores `value` in current_value and writes it. Returns RET_EOK; 1 when the
 * link failed or after an assertion line for NULL. */
cc_err_t dwin_scale_set_value(dwin_scale_t scale, uint16_t value);

/* current_value into `value`, without asking the panel. RET_EOK, or RET_ERROR
 * after an assertion line for NULL arguments. */
cc_err_t dwin_scale_get_value(dwin_scale_t scale, uint16_t *value);

/* Replaces the callback. Returns RET_EOK; RET_ERROR after an assertion line
 * for a NULL scale (a NULL callback is reported and set). */
cc_err_t dwin_scale_set_callback(dwin_scale_t scale, dwin_scale_cb_t cb);

/* Turns event delivery on (1) or off (0). RET_EOK, or RET_ERROR after an
 * assertion line for NULL. */
cc_err_t dwin_scale_set_active(dwin_scale_t scale, cc_bool_t active);

/* Unlinks the scale from its page and frees it. RET_EOK, or RET_ERROR after
 * an assertion line for NULL. */
cc_err_t dwin_scale_delect(dwin_scale_t scale);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_SCALE_H */
