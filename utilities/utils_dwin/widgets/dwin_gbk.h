#ifndef DWIN_GBK_H
#define DWIN_GBK_H
/* Text field: GBK text shown in a panel variable area of `max_len` words.
 * Display thread only; records live until deleted. */
#include <stdint.h>

#include "utilities/utils_dwin/basic/dwin_obj.h"
#include "utilities/utils_dwin/basic/dwin_page.h"

#ifdef __cplusplus
extern "C" {
#endif

struct dwin_gbk {
    struct dwin_obj obj;
    uint16_t max_len; /* words of the field's area, at most 126 */
};
typedef struct dwin_gbk *dwin_gbk_t;

/* Text fields take no frames: nothing to register. Returns RET_EOK. */
cc_err_t dwin_gbk_init(void);

/* New text field of `max_len` words at `addr` on `page` (DWIN_ALL_PAGE: every
 * page; NULL is asserted). Returns NULL after "Create gbk failed memory is not enough." */
dwin_gbk_t dwin_gbk_create(dwin_page_t page, uint16_t addr, uint16_t max_len);

/* Writes the zero-terminated GBK `str` in its own byte order, followed by
 * zeros to the end of the field, in one write (the field never shows blank in
 * between). A text whose padded length exceeds `max_len` is reported by an
 * assertion line and written anyway. When text or field exceed one frame
 * (126 words), a clear of the field and then the text go out instead, each
 * refused with an assertion line when it does not fit a frame.
 * Returns RET_EOK whatever the link reported; RET_ERROR after an assertion
 * line for a NULL field or text. */
cc_err_t dwin_gbk_show_string(dwin_gbk_t gbk, const char *str);

/* Writes `max_len` zero words over the field. Returns RET_EOK whatever the
 * link reported; RET_ERROR after an assertion line for NULL. */
cc_err_t dwin_gbk_clear(dwin_gbk_t gbk);

/* Unlinks the field from its page and frees it. RET_EOK, or RET_ERROR after
 * an assertion line for NULL. */
cc_err_t dwin_gbk_delect(dwin_gbk_t gbk);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_GBK_H */
