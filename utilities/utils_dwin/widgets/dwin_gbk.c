/* Text field widget. */
#include "utilities/utils_dwin/widgets/dwin_gbk.h"

#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/widgets/dwin_widget_private.h"

/* Shows text in a panel area of fixed size. The record keeps the area's word count next to its
   address, and both go to the shared widget helpers, which do the writing for showing and
   clearing. No frame handler is set, so data flows only towards the panel. */
static const dwin_widget_class_t gbk_class = {
    .type = DWIN_WIDGET_TYPE_GBK,
    .record_size = sizeof(struct dwin_gbk),
    .value_size = DWIN_OBJ_SIZE_VARIABLE,
    .starts_active = 1,
    .asserts_page = 1,
    .oom_message = "Create gbk failed memory is not enough.",
    .fit_condition = "((len/2 + len%2)*2) <= gbk->max_len",
};

cc_err_t dwin_gbk_init(void)
{
    return widget_class_init(&gbk_class);
}

dwin_gbk_t dwin_gbk_create(dwin_page_t page, uint16_t addr, uint16_t max_len)
{
    struct dwin_gbk *gbk = dwin_obj_create(&gbk_class, page, addr);
    if (gbk != NULL) gbk->max_len = max_len;
    return gbk;
}

cc_err_t dwin_gbk_show_string(dwin_gbk_t gbk, const char *str)
{
    DWIN_ASSERT_RETURN(gbk != NULL && str != NULL, RET_ERROR);
    /* The helper's outcome is not passed on, so RET_EOK here means only that the arguments were
       not NULL. */
    widget_text_show(&gbk_class, &gbk->obj, gbk->max_len, str, 1);
    return RET_EOK;
}

cc_err_t dwin_gbk_clear(dwin_gbk_t gbk)
{
    DWIN_ASSERT_RETURN(gbk != NULL, RET_ERROR);
    (void)widget_zero_fill(gbk->obj.value_addr, gbk->max_len);
    return RET_EOK;
}

cc_err_t dwin_gbk_delect(dwin_gbk_t gbk)
{
    return dwin_obj_delect((struct dwin_obj *)gbk);
}
