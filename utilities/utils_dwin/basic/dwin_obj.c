/* Widget header: initialisation and activation shared by every kind. */
#include "utilities/utils_dwin/basic/dwin_obj.h"

#include "utilities/utils_dwin/basic/dwin_port.h"

/* Padded to eight characters where the printouts line them up. */
const char *const widgets_info[DWIN_WIDGET_TYPE_MAX] = {
    "Button  ", "Number  ", "NumInput", "GBK     ", "GBKInput",
    "Scale   ", "Icon    ", "QRCode  ", "Interface", "Curve",
};

void dwin_obj_init(struct dwin_obj *obj, uint16_t addr, uint8_t size, dwin_obj_type type)
{
    if (obj == NULL) {
        dwin_assert_failed("obj != NULL", DWIN_FILE, __LINE__);
        return;
    }
    obj->type = type;
    obj->value_addr = addr;
    obj->value_size = size;
    obj->active = 1;
}

cc_err_t dwin_obj_set_active(struct dwin_obj *obj, cc_bool_t active)
{
    DWIN_ASSERT_RETURN(obj != NULL, RET_ERROR);
    obj->active = active;
    return RET_EOK;
}
