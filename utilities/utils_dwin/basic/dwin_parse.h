#ifndef DWIN_PARSE_H
#define DWIN_PARSE_H
/* Parses (one frame handler per widget type that reacts to the panel) and the
 * dispatcher that routes each frame to the widgets bound to its address.
 * Display thread only. */
#include <stdint.h>

#include "utilities/utils_dwin/basic/dwin_def.h"
#include "utilities/utils_dwin/basic/dwin_list.h"
#include "utilities/utils_dwin/basic/dwin_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handles one frame of `len` bytes for `obj`; it may rewrite the frame. */
typedef void (*dwin_parse_event_t)(struct dwin_obj *obj, uint8_t *data, uint8_t len);

struct dwin_parse {
    rt_list_t list; /* in the `parses` list of `dwin`, in registration order */
    dwin_obj_type type;
    dwin_parse_event_t event;
};
typedef struct dwin_parse *dwin_parse_t;

/* One frame as the library's interface carries it between threads. */
struct dwin_data_frame {
    uint8_t data[256];
    uint8_t len;
};

/* New unregistered parse for widgets of `type` (below DWIN_WIDGET_TYPE_MAX)
 * handled by `event` (not NULL); both asserted, NULL after the assertion line.
 * Returns NULL after "Create parse failed memory is not enough." when out of memory. */
dwin_parse_t dwin_parse_create(dwin_obj_type type, dwin_parse_event_t event);

/* Frees an unregistered parse. Returns RET_EOK; RET_ERROR after an assertion
 * line when it is NULL or still registered (freeing it would break the list). */
cc_err_t dwin_parse_delect(dwin_parse_t parse);

/* Appends `parse` to the registered parses. Returns RET_EOK, or RET_ERROR
 * after an assertion line when it is NULL. */
cc_err_t dwin_parse_register(dwin_parse_t parse);

/* Removes `parse` from the registered parses. Returns RET_EOK; 1 when nothing
 * is registered. */
cc_err_t dwin_parse_unregister(dwin_parse_t parse);

/* First registered parse for `type`, or NULL. */
dwin_parse_t dwin_parse_find(dwin_obj_type type);

/* Prints one line per registered parse: its type name and handler address. */
void dwin_parse_register_info(void);

/* Page the panel reported at the latest successful page read of
 * dwin_parse_exe; a failed read leaves it, so the last known page stays in
 * force. Zero at load. Display thread. */
extern uint16_t dwin_parse_page;

/* Outcome of dwin_parse_exe's latest page read: 1 when the panel answered it
 * (dwin_parse_page is then what it answered), 0 when the read failed
 * (dwin_parse_page is then an older answer) or before any dispatch. Lets the
 * caller tell a panel that reports a page from one that said nothing.
 * Display thread. */
extern uint8_t dwin_parse_page_ok;

/* Dispatches one frame of `len` bytes (a panel report or an internal frame):
 * first reads the panel's current page (one exchange with the panel; its
 * outcome in dwin_parse_page_ok) and makes that page current; then every active widget whose address is the frame's
 * (bytes 4 and 5), among the global widgets and then those of the current
 * page, in the order they were added, gets the frame through the first
 * registered parse of its type. A frame for an address above 0x3000 that no
 * widget took prints "The data frame no find widget parse 0x%X.\n". Handlers
 * may rewrite `data`. */
void dwin_parse_exe(uint8_t *data, uint8_t len);

/* The library's own frame queue and parser thread are not used: the
 * controller's frame queue and display thread take their place. These entry
 * points of its interface therefore do nothing and return RET_EOK. */
cc_err_t dwin_parse_send(struct dwin_data_frame *frame);
void dwin_parse_run(void *arg);
cc_err_t dwin_parse_init(void);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_PARSE_H */
