#ifndef DWIN_BUTTON_H
#define DWIN_BUTTON_H
/* Button: a touch key; the panel reports the key value written to its
 * variable. Display thread only; records live until deleted. */
#include <stdint.h>

#include "utilities/utils_dwin/basic/dwin_obj.h"
#include "utilities/utils_dwin/basic/dwin_page.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called with the key value the panel reported (the frame's first data word). */
typedef void (*dwin_button_cb_t)(uint32_t value);

struct dwin_button {
    struct dwin_obj obj;
    dwin_button_cb_t push_cb; /* NULL: reports are taken and dropped */
};
typedef struct dwin_button *dwin_button_t;

/* Registers the button parse; called by dwin_init. Returns RET_EOK. */
cc_err_t dwin_button_init(void);

/* New active button bound to `addr` on `page` (DWIN_ALL_PAGE: every page),
 * calling `cb`. Returns NULL for a NULL page, or after "Create button failed
 * memory is not enough." */
dwin_button_t dwin_button_create(dwin_page_t page, uint16_t addr, dwin_button_cb_t cb);

/* Replaces the callback. Returns RET_EOK; RET_ERROR after an assertion line
 * for a NULL button (a NULL callback is reported and set). */
cc_err_t dwin_button_set_callback(dwin_button_t button, dwin_button_cb_t cb);

/* Turns event delivery on (1) or off (0). Returns RET_EOK, or RET_ERROR after
 * an assertion line for a NULL button. */
cc_err_t dwin_button_set_active(dwin_button_t button, cc_bool_t active);

/* Unlinks the button from its page and frees it. Returns RET_EOK, or
 * RET_ERROR after an assertion line for NULL. */
cc_err_t dwin_button_delect(dwin_button_t button);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_BUTTON_H */
