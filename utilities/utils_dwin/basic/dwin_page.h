#ifndef DWIN_PAGE_H
#define DWIN_PAGE_H
/* Pages: the panel's screens and the widgets that live on each. Display
 * thread only; pages and widgets live until the process ends. */
#include <stdint.h>

#include "utilities/utils_dwin/basic/dwin_def.h"
#include "utilities/utils_dwin/basic/dwin_list.h"
#include "utilities/utils_dwin/basic/dwin_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

struct dwin_page {
    rt_list_t list; /* in the `pages` list of `dwin`, in creation order */
    rt_list_t objs; /* the page's widgets, in the order they were added */
    uint16_t id;    /* the panel's page (picture) number */
};
typedef struct dwin_page *dwin_page_t;

/* Passed as a page, "every page": the widget goes to the global widgets and is
 * served whatever page the panel shows. It cannot be deleted or jumped to. */
#define DWIN_ALL_PAGE ((dwin_page_t)~(uintptr_t)0)

/* New empty page `id`, appended to the pages of `dwin` and counted in
 * `page_num`. Ids need not be unique; lookups find the first created.
 * Returns NULL after "Create Page failed memory is not enough." when out of memory. */
dwin_page_t dwin_page_create(uint16_t id);

/* Unlinks and frees `page`; its owner empties it of widgets first (their
 * records are neither unlinked nor freed here). Returns RET_EOK; 1 after "The
 * Page delect failed, this page is current page." for the page the panel
 * shows; RET_ERROR after an assertion line for NULL or DWIN_ALL_PAGE. */
cc_err_t dwin_page_delect(dwin_page_t page);

/* Appends `obj` (not linked anywhere) to `page`'s widgets, or to the global
 * widgets for DWIN_ALL_PAGE. Returns RET_EOK, or RET_ERROR after an assertion
 * line when either is NULL. */
cc_err_t dwin_page_add_obj(dwin_page_t page, struct dwin_obj *obj);

/* Unlinks `obj` from whatever list holds it. Returns RET_EOK, or RET_ERROR
 * after an assertion line when it is NULL. */
cc_err_t dwin_page_remove_obj(struct dwin_obj *obj);

/* The page the panel showed when last learnt (a jump or a dispatched frame);
 * NULL until learnt or when no page object has the panel's id. */
dwin_page_t dwin_page_current(void);

/* First page created with `id`, or NULL. */
dwin_page_t dwin_page_get_from_id(uint16_t id);

/* Switches the panel to `page` and makes it current.
 * Returns RET_EOK; 1 after "Jump %d page failed.\n" when the panel link failed
 * (the current page stays); RET_ERROR after an assertion line for NULL or
 * DWIN_ALL_PAGE. */
cc_err_t dwin_page_jump(dwin_page_t page);

/* dwin_page_jump for the first page with `id`. Returns RET_EOK; 1 after "Get
 * %d page struct pointer failed.\n" when no page has that id, or after "Jump
 * %d page failed.\n" when the link failed; the current page stays on failure. */
cc_err_t dwin_page_jump_id(uint16_t id);

/* Prints one line per global widget, then one per widget of `page`. */
void dwin_page_obj_info(dwin_page_t page);

/* Prints every page with its widgets (and the global ones under each). */
void dwin_page_info(void);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_PAGE_H */
