#ifndef DWIN_INTERFACE_H
#define DWIN_INTERFACE_H
/* Interface: an internal address that the controller's own threads send
 * frames to (shaped like a panel's read reply: word count at byte 6, a
 * register number at bytes 7-8, then the payload), so that their results are
 * handled on the display thread. Display thread only; records live until deleted. */
#include <stdint.h>

#include "utilities/utils_dwin/basic/dwin_obj.h"
#include "utilities/utils_dwin/basic/dwin_page.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called with the whole frame and its length; valid during the call only. */
typedef void (*dwin_interface_cb_t)(uint8_t *data, uint8_t len);

struct dwin_interface {
    struct dwin_obj obj;
    dwin_interface_cb_t input_cb; /* NULL: frames are taken and dropped */
};
typedef struct dwin_interface *dwin_interface_t;

/* Registers the interface parse; called by dwin_init. Returns RET_EOK. */
cc_err_t dwin_interface_init(void);

/* New active interface at `addr` on `page` (DWIN_ALL_PAGE: every page)
 * calling `cb`. Returns NULL for a NULL page or when out of memory. */
dwin_interface_t dwin_interface_create(dwin_page_t page, uint16_t addr, dwin_interface_cb_t cb);

/* Interfaces carry no panel value of their own: these do nothing and return RET_EOK. */
cc_err_t dwin_interface_read(dwin_interface_t iface, uint8_t *text, uint8_t len);
cc_err_t dwin_interface_write(dwin_interface_t iface, const uint8_t *text, uint8_t len);

/* Replaces the callback. Returns RET_EOK; RET_ERROR after an assertion line
 * for a NULL interface (a NULL callback is reported and set). */
cc_err_t dwin_interface_set_callback(dwin_interface_t iface, dwin_interface_cb_t cb);

/* Turns event delivery on (1) or off (0). RET_EOK, or RET_ERROR after an
 * assertion line for NULL. */
cc_err_t dwin_interface_set_active(dwin_interface_t iface, cc_bool_t active);

/* Unlinks the interface from its page and frees it. RET_EOK, or RET_ERROR
 * after an assertion line for NULL. */
cc_err_t dwin_interface_delect(dwin_interface_t iface);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_INTERFACE_H */
