/* Text input widget. */
#include "utilities/utils_dwin/widgets/dwin_gbk_input.h"

#include <string.h>

#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/basic/dwin_trans.h"
#include "utilities/utils_dwin/widgets/dwin_widget_private.h"

/* The panel ends typed text with 0xFF bytes. */
#define TEXT_END 0xFF

static void gbk_input_on_frame(struct dwin_obj *obj, uint8_t *data, uint8_t len);

static const dwin_widget_class_t gbk_input_class = {
    .type = DWIN_WIDGET_TYPE_GBK_INPUT,
    .record_size = sizeof(struct dwin_gbk_input),
    .value_size = DWIN_OBJ_SIZE_VARIABLE,
    .starts_active = 1,
    .on_frame = gbk_input_on_frame,
    .oom_message = "Create gbk input failed memory is not enough.",
};

cc_err_t dwin_gbk_input_init(void)
{
    return widget_class_init(&gbk_input_class);
}

dwin_gbk_input_t dwin_gbk_input_create(dwin_page_t page, uint16_t addr, dwin_gbk_input_cb_t cb)
{
    struct dwin_gbk_input *input = dwin_obj_create(&gbk_input_class, page, addr);
    if (input != NULL) input->input_cb = cb;
    return input;
}

cc_err_t dwin_gbk_input_read(dwin_gbk_input_t input, uint8_t *text, uint8_t words)
{
    DWIN_ASSERT_RETURN(input != NULL && text != NULL, RET_ERROR);
    /* The link layer copies whole words; the caller's area holds bytes. */
    uint16_t buffer[DWIN_VAR_READ_MAX_WORDS];
    /* Guards the fixed buffer on the stack, which has room for 28 words, or 56 bytes of text. */
    DWIN_ASSERT_RETURN(words <= DWIN_VAR_READ_MAX_WORDS, RET_ERROR);
    /* A timeout and a rejected request both become RET_ERROR here, and the caller's text is left
       as it was. */
    if (dwin_var_read(input->obj.value_addr, buffer, words) != RET_EOK) {
        dwin_print("dwin_gbk_input_read failed .");
        return RET_ERROR;
    }
    dwin_print("dwin_gbk_input_read succeed .");
    /* The words lie in memory in wire order, so a plain copy keeps the characters in sequence and
       no byte swap is wanted. The caller's area must hold words * 2 bytes; no terminating zero is
       added. */
    memcpy(text, buffer, (size_t)words * 2);
    /* The precision bounds the print because the text may lack a terminating zero. */
    dwin_print("dwin_gbk_input_read : %.*s\n", words * 2, (const char *)text);
    return RET_EOK;
}

cc_err_t dwin_gbk_input_write(dwin_gbk_input_t input, const uint8_t *text, uint8_t len)
{
    DWIN_ASSERT_RETURN(input != NULL && text != NULL, RET_ERROR);
    /* len counts bytes here, unlike the read, which counts words. */
    if (widget_text_write(input->obj.value_addr, (const char *)text, len) != RET_EOK) {
        dwin_print("dwin_var_write(input->obj.value_addr,(uint16_t*)str, len) != RET_EOK .");
        return RET_ERROR;
    }
    dwin_print("dwin_gbk_input_write : %.*s\n", len, (const char *)text);
    return RET_EOK;
}

cc_err_t dwin_gbk_input_set_callback(dwin_gbk_input_t input, dwin_gbk_input_cb_t cb)
{
    DWIN_ASSERT_RETURN(input != NULL, RET_ERROR);
    /* Reports a NULL callback but carries on and stores it; gbk_input_on_frame then drops frames. */
    DWIN_ASSERT(cb != NULL);
    input->input_cb = cb;
    return RET_EOK;
}

cc_err_t dwin_gbk_input_set_active(dwin_gbk_input_t input, cc_bool_t active)
{
    return dwin_obj_set_active((struct dwin_obj *)input, active);
}

cc_err_t dwin_gbk_input_delect(dwin_gbk_input_t input)
{
    return dwin_obj_delect((struct dwin_obj *)input);
}

static void gbk_input_on_frame(struct dwin_obj *obj, uint8_t *data, uint8_t len)
{
    struct dwin_gbk_input *input = (struct dwin_gbk_input *)obj;
    if (input->input_cb == NULL) return;
    uint16_t end = WIDGET_FRAME_DATA;
    /* Looks for the end mark from the first data byte on. 0xFF is never part of a GBK character,
       so it cannot cut the text short. For 41 42 FF the scan stops two bytes in, giving a length
       of 2; an FF in first place gives an empty text, and the callback still runs. */
    while (dwin_frame_byte(data, len, end) != TEXT_END) {
        end++;
        /* Also ends the scan of a frame without a mark: bytes beyond len read as zero, so end
           cannot run away. */
        if (dwin_frame_byte(data, len, end) == 0) {
            dwin_print("gbk_input_event occurred,but no content was received.");
            return;
        }
    }
    /* The end mark becomes the text's terminating zero, in the frame itself. */
    data[end] = 0;
    /* The mark was found inside the frame, so end is below len and the length fits a byte. The
       callback gets a pointer into the frame, not a copy, and the length leaves out the
       terminating zero. */
    input->input_cb(widget_frame_addr(data, len), data + WIDGET_FRAME_DATA, (uint8_t)(end - WIDGET_FRAME_DATA));
}
