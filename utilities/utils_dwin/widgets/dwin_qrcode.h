#ifndef DWIN_QRCODE_H
#define DWIN_QRCODE_H
/* QR code: the panel draws the text held in a variable area of `max_len`
 * words as a QR code. Display thread only; records live until deleted. */
#include <stdint.h>

#include "utilities/utils_dwin/basic/dwin_obj.h"
#include "utilities/utils_dwin/basic/dwin_page.h"

#ifdef __cplusplus
extern "C" {
#endif

struct dwin_qrcode {
    struct dwin_obj obj;
    uint16_t max_len; /* words of the area, at most 126 */
};
typedef struct dwin_qrcode *dwin_qrcode_t;

/* QR codes take no frames: nothing to register. Returns RET_EOK. */
cc_err_t dwin_qrcode_init(void);

/* New QR code of `max_len` words (above 0, asserted) at `addr` on `page`
 * (DWIN_ALL_PAGE: every page; NULL is asserted). Returns NULL after "Create
 * qrcode failed memory is not enough." */
dwin_qrcode_t dwin_qrcode_create(dwin_page_t page, uint16_t addr, uint16_t max_len);

/* Writes the zero-terminated `str` (the area is not blanked first), in its
 * own byte order, zero-padded to even length; a text longer than the area is
 * reported by an assertion line and written anyway. Returns RET_EOK whatever
 * the link reported; RET_ERROR after an assertion line for NULL arguments. */
cc_err_t dwin_qrcode_show_string(dwin_qrcode_t qrcode, const char *str);

/* The same as dwin_qrcode_show_string, for a URL. */
cc_err_t dwin_qrcode_show_url(dwin_qrcode_t qrcode, const char *url);

/* Writes `max_len` zero words over the area. Returns RET_EOK whatever the
 * link reported; RET_ERROR after an assertion line for NULL. */
cc_err_t dwin_qrcode_clear(dwin_qrcode_t qrcode);

/* Unlinks the QR code from its page and frees it. RET_EOK, or RET_ERROR after
 * an assertion line for NULL. */
cc_err_t dwin_qrcode_delect(dwin_qrcode_t qrcode);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_QRCODE_H */
