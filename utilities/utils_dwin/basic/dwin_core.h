#ifndef DWIN_CORE_H
#define DWIN_CORE_H
/* The library's state and start-up. Display thread only. */
#include <stdint.h>

#include "utilities/utils_dwin/basic/dwin_def.h"
#include "utilities/utils_dwin/basic/dwin_list.h"
#include "utilities/utils_dwin/basic/dwin_page.h"
#include "utilities/utils_dwin/basic/dwin_parse.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Library version printed at start-up. */
#define DWIN_VERSION_MAJOR 2L
#define DWIN_VERSION_MINOR 0L
#define DWIN_VERSION_REVISION 0L

/* Declared for the library's interface; the controller owns the port, so no
 * watch record is ever filled. */
struct dwin_watch {
    uint32_t baudrate;
    struct dwin_data_frame data;
};

/* All mutable state of the library. Zero at load; dwin_init sets it up. */
struct dwin {
    uint8_t init;               /* 1 once dwin_init has run; never cleared */
    rt_list_t pages;            /* all pages, in creation order */
    uint16_t page_num;          /* pages created */
    struct dwin_page *page_cur; /* page the panel shows as last learnt; NULL when unknown */
    rt_list_t global_objs;      /* widgets that belong to every page */
    struct dwin_watch *watch;   /* unused, stays NULL */
    rt_list_t parses;           /* registered parses, in registration order */
    uint8_t parse_num;          /* parses registered */
};

extern struct dwin dwin;

/* Page id given to the latest dwin_run, whether its jump succeeded or not:
 * the page the screens last put up. */
extern uint16_t dwin_page_id;

/* Sets up the library and registers the parses of the input widget types.
 * Call once, before creating pages. Returns RET_EOK; RET_EBUSY after "The dwin
 * lib initialized." when already initialised (state untouched). */
cc_err_t dwin_init(void);

/* Jumps the panel to page `id` (dwin_page_jump_id) and records `id` in
 * dwin_page_id either way. Returns the jump's result. */
cc_err_t dwin_run(uint16_t id);

/* Checks that the panel uploads touched variables, lights up on touch and runs
 * without checksums. A failed upload or checksum check stops the calling
 * thread for good: it never returns then. With the locally answered queries
 * as they stand the upload check always fails, so the controller does not call it. */
int dwin_self_check(void);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_CORE_H */
