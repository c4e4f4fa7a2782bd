/* Icon widget. */
#include "utilities/utils_dwin/widgets/dwin_icon.h"

#include "utilities/utils_dwin/basic/dwin_core.h"
#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/widgets/dwin_widget_private.h"

/* Keeps the chosen picture index of each icon in its record and sends it to the panel as a
   one-word value. Creation goes through the shared object code with this class table and then
   through the setter, so record and panel start from the same index. Because the index stays in
   the record, dwin_icon_rewrite_all can send it again by walking the global list and the list of
   each page in `dwin`. */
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
    /* Stored before the write, so after a failed write the record still holds the wanted index and
       a later dwin_icon_rewrite_all sends it. */
    icon->current_index = index;
    return widget_value_write(icon->obj.value_addr, index, 1) == RET_EOK ? RET_EOK : RET_ERROR;
}

/* Writes the icons of one widget list; RET_ERROR when any write failed. */
static cc_err_t rewrite_list(rt_list_t *head)
{
    cc_err_t result = RET_EOK;
    for (rt_list_t *node = head->next; node != head; node = node->next) {
        /* The cast needs the list node to be the first member of struct dwin_obj; the page cast in
           dwin_icon_rewrite_all relies on the same layout. */
        struct dwin_obj *obj = (struct dwin_obj *)node;
        /* The type must be checked before the cast below, since current_index exists only in icon
           records. */
        if (obj->type != DWIN_WIDGET_TYPE_ICON) continue;
        const struct dwin_icon *icon = (const struct dwin_icon *)obj;
        if (widget_value_write(obj->value_addr, icon->current_index, 1) != RET_EOK) result = RET_ERROR;
    }
    return result;
}

cc_err_t dwin_icon_rewrite_all(void)
{
    cc_err_t result = rewrite_list(&dwin.global_objs);
    for (rt_list_t *node = dwin.pages.next; node != &dwin.pages; node = node->next) {
        if (rewrite_list(&((struct dwin_page *)node)->objs) != RET_EOK) result = RET_ERROR;
    }
    return result;
}

cc_err_t dwin_icon_delect(dwin_icon_t icon)
{
    return dwin_obj_delect((struct dwin_obj *)icon);
}
