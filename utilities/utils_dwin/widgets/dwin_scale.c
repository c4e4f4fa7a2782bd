/* Scale widget. */
#include "utilities/utils_dwin/widgets/dwin_scale.h"

#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/basic/dwin_trans.h"
#include "utilities/utils_dwin/widgets/dwin_widget_private.h"

/* Keeps a one-word value in step between the controller and a panel control. Values set by code go
   from dwin_scale_set_value into the record and on to the panel; values changed on the panel
   arrive in scale_on_frame, which updates the record and then calls the callback. Reading is
   answered from the record. */
static void scale_on_frame(struct dwin_obj *obj, uint8_t *data, uint8_t len);

static const dwin_widget_class_t scale_class = {
    .type = DWIN_WIDGET_TYPE_SCALE,
    .record_size = sizeof(struct dwin_scale),
    .value_size = 1,
    .starts_active = 1,
    .asserts_page = 1,
    .on_frame = scale_on_frame,
    .oom_message = "Create scale failed memory is not enough.",
};

cc_err_t dwin_scale_init(void)
{
    return widget_class_init(&scale_class);
}

dwin_scale_t dwin_scale_create(dwin_page_t page, uint16_t addr, dwin_scale_cb_t cb, uint16_t value)
{
    struct dwin_scale *scale = dwin_obj_create(&scale_class, page, addr);
    if (scale == NULL) return NULL;
    /* Setting the starting value below does not call the callback; only a frame from the panel
       does. */
    scale->input_cb = cb;
    (void)dwin_scale_set_value(scale, value);
    return scale;
}

cc_err_t dwin_scale_set_value(dwin_scale_t scale, uint16_t value)
{
    DWIN_ASSERT_RETURN(scale != NULL, RET_ERROR);
    /* Stored before the write, so dwin_scale_get_value returns the new value even when the link
       failed. */
    scale->current_value = value;
    return widget_value_write(scale->obj.value_addr, value, 1) == RET_EOK ? RET_EOK : RET_ERROR;
}

cc_err_t dwin_scale_get_value(dwin_scale_t scale, uint16_t *value)
{
    /* The value comes from the record without panel traffic, so this fails only for NULL
       arguments. */
    DWIN_ASSERT_RETURN(scale != NULL && value != NULL, RET_ERROR);
    *value = scale->current_value;
    return RET_EOK;
}

cc_err_t dwin_scale_set_callback(dwin_scale_t scale, dwin_scale_cb_t cb)
{
    DWIN_ASSERT_RETURN(scale != NULL, RET_ERROR);
    DWIN_ASSERT(cb != NULL);
    scale->input_cb = cb;
    return RET_EOK;
}

cc_err_t dwin_scale_set_active(dwin_scale_t scale, cc_bool_t active)
{
    return dwin_obj_set_active((struct dwin_obj *)scale, active);
}

cc_err_t dwin_scale_delect(dwin_scale_t scale)
{
    return dwin_obj_delect((struct dwin_obj *)scale);
}

static void scale_on_frame(struct dwin_obj *obj, uint8_t *data, uint8_t len)
{
    struct dwin_scale *scale = (struct dwin_scale *)obj;
    /* Updated before the callback, and also without one, so dwin_scale_get_value already gives the
       new value when called from inside the callback. */
    scale->current_value = dwin_frame_word(data, len, WIDGET_FRAME_DATA);
    if (scale->input_cb != NULL) scale->input_cb(scale->current_value);
}
