#ifndef DWIN_CURVE_H
#define DWIN_CURVE_H
/* Curve: appends points to one channel of the panel's trend-curve buffer.
 * Display thread only; records live until deleted. */
#include <stdint.h>

#include "utilities/utils_dwin/basic/dwin_obj.h"
#include "utilities/utils_dwin/basic/dwin_page.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Most points one frame carries: its length byte is 2N + 9. */
#define DWIN_CURVE_MAX_POINTS 123

struct dwin_curve {
    struct dwin_obj obj; /* value_addr holds the channel number */
    uint16_t max_len;    /* always 1 */
};
typedef struct dwin_curve *dwin_curve_t;

/* Curves take no frames: nothing to register. Returns RET_EOK. */
cc_err_t dwin_curve_init(void);

/* New curve for channel `channel` on `page` (DWIN_ALL_PAGE: every page; NULL
 * is asserted). Returns NULL after "Create curve failed memory is not enough." */
dwin_curve_t dwin_curve_create(dwin_page_t page, uint16_t channel);

/* Appends `num` points (at most DWIN_CURVE_MAX_POINTS) to the channel and
 * prints the frame in hex. Returns RET_EOK when the frame went out whole,
 * RET_ETIMEOUT when it never did, RET_ERROR after an assertion line for NULL
 * arguments or too many points (nothing sent). */
cc_err_t dwin_curve_show(dwin_curve_t curve, const uint16_t *words, uint8_t num);

/* Empties the channel (one zero word at 0x0301 + 2 * channel). Returns
 * RET_EOK whatever the link reported; RET_ERROR after an assertion line for NULL. */
cc_err_t dwin_curve_clear(dwin_curve_t curve);

/* Unlinks the curve from its page and frees it. RET_EOK, or RET_ERROR after
 * an assertion line for NULL. */
cc_err_t dwin_curve_delect(dwin_curve_t curve);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_CURVE_H */
