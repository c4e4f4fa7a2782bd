/* Button widget. */
#include "utilities/utils_dwin/widgets/dwin_button.h"

#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/basic/dwin_trans.h"
#include "utilities/utils_dwin/widgets/dwin_widget_private.h"

/* Ties one panel key to one callback. Creation passes the class table to the shared object code
   and then stores the callback in the record. A frame handed to the class's on_frame handler ends
   in that callback, with the key value taken from the frame's first data word. */
static void button_on_frame(struct dwin_obj *obj, uint8_t *data, uint8_t len);

static const dwin_widget_class_t button_class = {
    .type = DWIN_WIDGET_TYPE_BUTTON,
    .record_size = sizeof(struct dwin_button),
    .value_size = 1,
    .starts_active = 1,
    .on_frame = button_on_frame,
    .oom_message = "Create button failed memory is not enough.",
};

cc_err_t dwin_button_init(void)
{
    return widget_class_init(&button_class);
}

dwin_button_t dwin_button_create(dwin_page_t page, uint16_t addr, dwin_button_cb_t cb)
{
    struct dwin_button *button = dwin_obj_create(&button_class, page, addr);
    if (button != NULL) button->push_cb = cb;
    return button;
}

cc_err_t dwin_button_set_callback(dwin_button_t button, dwin_button_cb_t cb)
{
    DWIN_ASSERT_RETURN(button != NULL, RET_ERROR);
    /* This form does not leave the function, so a NULL callback still reaches the assignment;
       button_on_frame tests for it before calling. */
    DWIN_ASSERT(cb != NULL);
    button->push_cb = cb;
    return RET_EOK;
}

cc_err_t dwin_button_set_active(dwin_button_t button, cc_bool_t active)
{
    return dwin_obj_set_active((struct dwin_obj *)button, active);
}

cc_err_t dwin_button_delect(dwin_button_t button)
{
    return dwin_obj_delect((struct dwin_obj *)button);
}

static void button_on_frame(struct dwin_obj *obj, uint8_t *data, uint8_t len)
{
    /* Valid because obj is the first member of struct dwin_button. */
    struct dwin_button *button = (struct dwin_button *)obj;
    /* Data bytes 0x01 0x05 arrive as 0x0105; a frame that ends before them yields 0, and the
       callback still runs. */
    if (button->push_cb != NULL) button->push_cb(dwin_frame_word(data, len, WIDGET_FRAME_DATA));
}
