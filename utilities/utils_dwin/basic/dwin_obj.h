#ifndef DWIN_OBJ_H
#define DWIN_OBJ_H
/* The header every widget record starts with, and the widget types. */
#include <stdint.h>

#include "utilities/utils_dwin/basic/dwin_def.h"
#include "utilities/utils_dwin/basic/dwin_list.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum dwin_obj_type {
    DWIN_WIDGET_TYPE_BUTTON = 0,
    DWIN_WIDGET_TYPE_NUM = 1,
    DWIN_WIDGET_TYPE_NUM_INPUT = 2,
    DWIN_WIDGET_TYPE_GBK = 3,
    DWIN_WIDGET_TYPE_GBK_INPUT = 4,
    DWIN_WIDGET_TYPE_SCALE = 5,
    DWIN_WIDGET_TYPE_ICON = 6,
    DWIN_WIDGET_TYPE_QRCODE = 7,
    DWIN_WIDGET_TYPE_INTERFACE = 8,
    DWIN_WIDGET_TYPE_CURVE = 9,
    DWIN_WIDGET_TYPE_MAX = 10,
} dwin_obj_type;

/* Type names of the information printouts, indexed by dwin_obj_type. */
extern const char *const widgets_info[DWIN_WIDGET_TYPE_MAX];

/* A `value_size` of this many words marks a value of variable length. */
#define DWIN_OBJ_SIZE_VARIABLE 255

/* First member of every widget record. */
struct dwin_obj {
    rt_list_t list;        /* in a page's `objs` or in `global_objs`, one at a time */
    dwin_obj_type type;
    uint16_t value_addr;   /* panel variable the widget is bound to; frames route by it */
    uint16_t value_size;   /* words of the bound value, DWIN_OBJ_SIZE_VARIABLE for texts */
    uint8_t active;        /* 1: gets the frames for its address; 0: the dispatcher skips it */
};

/* Sets type, address and size of `obj` and makes it active; `obj` not NULL
 * (asserted: nothing is set then). Its list node is left to the page calls. */
void dwin_obj_init(struct dwin_obj *obj, uint16_t addr, uint8_t size, dwin_obj_type type);

/* Turns event delivery to `obj` on (1) or off (0). Returns RET_EOK, or
 * RET_ERROR after an assertion line when `obj` is NULL. */
cc_err_t dwin_obj_set_active(struct dwin_obj *obj, cc_bool_t active);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_OBJ_H */
