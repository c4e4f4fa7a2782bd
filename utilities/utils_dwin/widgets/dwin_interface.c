/* Interface widget. */
#include "utilities/utils_dwin/widgets/dwin_interface.h"

#include <string.h>

#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/basic/dwin_trans.h"
#include "utilities/utils_dwin/widgets/dwin_widget_private.h"

/* Registers 0 to 8 are the controller's own channels; a frame naming a
 * higher register also carries words for the panel at that address. */
#define LAST_INTERNAL_REGISTER 8
#define FRAME_REGISTER 7
#define FRAME_PAYLOAD 9

static void interface_on_frame(struct dwin_obj *obj, uint8_t *data, uint8_t len);

static const dwin_widget_class_t interface_class = {
    .type = DWIN_WIDGET_TYPE_INTERFACE,
    .record_size = sizeof(struct dwin_interface),
    .value_size = DWIN_OBJ_SIZE_VARIABLE,
    .starts_active = 1,
    .on_frame = interface_on_frame,
};

cc_err_t dwin_interface_init(void)
{
    return widget_class_init(&interface_class);
}

dwin_interface_t dwin_interface_create(dwin_page_t page, uint16_t addr, dwin_interface_cb_t cb)
{
    struct dwin_interface *iface = dwin_obj_create(&interface_class, page, addr);
    if (iface != NULL) iface->input_cb = cb;
    return iface;
}

cc_err_t dwin_interface_read(dwin_interface_t iface, uint8_t *text, uint8_t len)
{
    return RET_EOK;
}

cc_err_t dwin_interface_write(dwin_interface_t iface, const uint8_t *text, uint8_t len)
{
    return RET_EOK;
}

cc_err_t dwin_interface_set_callback(dwin_interface_t iface, dwin_interface_cb_t cb)
{
    DWIN_ASSERT_RETURN(iface != NULL, RET_ERROR);
    DWIN_ASSERT(cb != NULL);
    iface->input_cb = cb;
    return RET_EOK;
}

cc_err_t dwin_interface_set_active(dwin_interface_t iface, cc_bool_t active)
{
    return dwin_obj_set_active((struct dwin_obj *)iface, active);
}

cc_err_t dwin_interface_delect(dwin_interface_t iface)
{
    return dwin_obj_delect((struct dwin_obj *)iface);
}

static void interface_on_frame(struct dwin_obj *obj, uint8_t *data, uint8_t len)
{
    struct dwin_interface *iface = (struct dwin_interface *)obj;
    uint8_t count = dwin_frame_byte(data, len, WIDGET_FRAME_COUNT);
    uint16_t reg = dwin_frame_word(data, len, FRAME_REGISTER);
    if (count != 0 && reg > LAST_INTERNAL_REGISTER) {
        /* A count beyond one frame is refused by dwin_var_write before it
         * reads a word, so only what fits is gathered. */
        uint16_t words[DWIN_VAR_WRITE_MAX_WORDS];
        uint8_t n = count > DWIN_VAR_WRITE_MAX_WORDS ? DWIN_VAR_WRITE_MAX_WORDS : count;
        /* The payload words are forwarded as the host stores them, not decoded. */
        for (uint8_t i = 0; i < n; i++) {
            uint8_t pair[2] = {dwin_frame_byte(data, len, FRAME_PAYLOAD + 2 * i),
                               dwin_frame_byte(data, len, FRAME_PAYLOAD + 2 * i + 1)};
            memcpy(&words[i], pair, sizeof pair);
        }
        (void)dwin_var_write(reg, words, count);
    }
    if (iface->input_cb != NULL) iface->input_cb(data, len);
}
