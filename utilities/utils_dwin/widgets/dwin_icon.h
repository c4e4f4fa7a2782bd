#ifndef DWIN_ICON_H
#define DWIN_ICON_H
/* Icon: a one-word variable choosing which picture of a set the panel shows.
 * Display thread only; records live until deleted. */
#include <stdint.h>

#include "utilities/utils_dwin/basic/dwin_obj.h"
#include "utilities/utils_dwin/basic/dwin_page.h"

#ifdef __cplusplus
extern "C" {
#endif

struct dwin_icon {
    struct dwin_obj obj;
    uint16_t current_index; /* picture last set */
};
typedef struct dwin_icon *dwin_icon_t;

/* Icons take no frames: nothing to register. Returns RET_EOK. */
cc_err_t dwin_icon_init(void);

/* New icon at `addr` on `page` (DWIN_ALL_PAGE: every page; NULL is asserted)
 * showing picture `index` (written; a link failure is not reported). Returns
 * NULL after "Create icon failed memory is not enough." */
dwin_icon_t dwin_icon_create(dwin_page_t page, uint16_t addr, uint16_t index);

/* Shows picture `index`: stores it and writes it. Returns RET_EOK; 1 when the
 * link failed or after an assertion line for NULL. */
cc_err_t dwin_icon_set_index(dwin_icon_t icon, uint16_t index);

/* Writes every icon's current_index to the panel again, the global icons
 * first, then those of each page in creation order, each in the order it
 * was added: for a panel that lost its memory. Every icon is written even
 * after a failed write. Returns RET_EOK; RET_ERROR when any write failed. */
cc_err_t dwin_icon_rewrite_all(void);

/* Unlinks the icon from its page and frees it. RET_EOK, or RET_ERROR after an
 * assertion line for NULL. */
cc_err_t dwin_icon_delect(dwin_icon_t icon);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_ICON_H */
