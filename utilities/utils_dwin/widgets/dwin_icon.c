/* Icon widget. */
#include "utilities/utils_dwin/widgets/dwin_icon.h"

#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/widgets/dwin_widget_private.h"

static const dwin_widget_class_t icon_class = {
    .type = DWIN_WIDGET_TYPE_ICON,
    .record_size = sizeof(struct dwin_icon),
    .value_size = 1,
    .starts_active = 1,
    .asserts_page = 1,
    .oom_message = "Create icon failed memory is not enough.",
};

cc_err_t dwin_icon_init(void)
{
    return widget_class_init(&icon_class);
}

dwin_icon_t dwin_icon_create(dwin_page_t page, uint16_t addr, uint16_t index)
{
    struct dwin_icon *icon = dwin_obj_create(&icon_class, page, addr);
    if (icon != NULL) (void)dwin_icon_set_index(icon, index);
    return icon;
}

cc_err_t dwin_icon_set_index(dwin_icon_t icon, uint16_t index)
{
    DWIN_ASSERT_RETURN(icon != NULL, RET_ERROR);
    icon->current_index = index;
    return widget_value_write(icon->obj.value_addr, index, 1) == RET_EOK ? RET_EOK : RET_ERROR;
}

cc_err_t dwin_icon_delect(dwin_icon_t icon)
{
    return dwin_obj_delect((struct dwin_obj *)icon);
}
