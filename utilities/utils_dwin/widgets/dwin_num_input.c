/* Number input widget. */
#include "utilities/utils_dwin/widgets/dwin_num_input.h"

#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/basic/dwin_trans.h"
#include "utilities/utils_dwin/widgets/dwin_widget_private.h"

/* The panel's number keypad reports a two-word value in an 11-byte frame. */
#define TWO_WORD_REPORT_SIZE 11

static void num_input_on_frame(struct dwin_obj *obj, uint8_t *data, uint8_t len);

/* The two-word value_size matches the value that creation, read and write transfer. Unlike the
   plain number widgets this class has a frame handler, through which typed numbers reach the
   callback. */
static const dwin_widget_class_t num_input_class = {
    .type = DWIN_WIDGET_TYPE_NUM_INPUT,
    .record_size = sizeof(struct dwin_num_input),
    .value_size = 2,
    .starts_active = 1,
    .on_frame = num_input_on_frame,
    .oom_message = "Create num input failed memory is not enough.",
};

cc_err_t dwin_num_input_init(void)
{
    return widget_class_init(&num_input_class);
}

dwin_num_input_t dwin_num_input_create(dwin_page_t page, uint16_t addr, dwin_num_input_cb_t cb)
{
    struct dwin_num_input *input = dwin_obj_create(&num_input_class, page, addr);
    if (input == NULL) return NULL;
    /* Set before the first write to the panel, so the record is complete by the time its value is
       cleared. */
    input->input_cb = cb;
    (void)widget_value_write(addr, 0, 2);
    return input;
}

cc_err_t dwin_num_input_read(dwin_num_input_t input, uint32_t *value)
{
    DWIN_ASSERT_RETURN(input != NULL && value != NULL, RET_ERROR);
    /* The shared reader delivers 64 bits, so the result goes through a local and reaches the
       caller only after a successful read. */
    uint64_t raw;
    if (widget_value_read(input->obj.value_addr, 2, &raw) != RET_EOK) return RET_ERROR;
    *value = (uint32_t)raw;
    return RET_EOK;
}

cc_err_t dwin_num_input_write(dwin_num_input_t input, uint32_t value)
{
    DWIN_ASSERT_RETURN(input != NULL, RET_ERROR);
    return widget_value_write(input->obj.value_addr, value, 2) == RET_EOK ? RET_EOK : RET_ERROR;
}

cc_err_t dwin_num_input_write_char(dwin_num_input_t input, uint8_t ch)
{
    DWIN_ASSERT_RETURN(input != NULL, RET_ERROR);
    /* Only the first of the two words is written; the second keeps its content. Since
       dwin_num_input_read takes the first word as the high one, writing 0x41 to a zeroed input
       reads back as 0x00410000. */
    return widget_value_write(input->obj.value_addr, ch, 1) == RET_EOK ? RET_EOK : RET_ERROR;
}

cc_err_t dwin_num_input_set_callback(dwin_num_input_t input, dwin_num_input_cb_t cb)
{
    DWIN_ASSERT_RETURN(input != NULL, RET_ERROR);
    /* Reports a NULL callback but does not stop; num_input_on_frame tests for it before each call. */
    DWIN_ASSERT(cb != NULL);
    input->input_cb = cb;
    return RET_EOK;
}

cc_err_t dwin_num_input_set_active(dwin_num_input_t input, cc_bool_t active)
{
    return dwin_obj_set_active((struct dwin_obj *)input, active);
}

cc_err_t dwin_num_input_delect(dwin_num_input_t input)
{
    return dwin_obj_delect((struct dwin_obj *)input);
}

static void num_input_on_frame(struct dwin_obj *obj, uint8_t *data, uint8_t len)
{
    struct dwin_num_input *input = (struct dwin_num_input *)obj;
    /* Without a callback nothing would use the value, so the frame is not decoded. */
    if (input->input_cb == NULL) return;
    /* Held in 32 bits so that the shift by 16 below keeps all the bits. In an 11-byte frame the
       words 0x0001 and 0x86A0 give 0x000186A0, which is 100000. */
    uint32_t first = dwin_frame_word(data, len, WIDGET_FRAME_DATA);
    uint32_t second = dwin_frame_word(data, len, WIDGET_FRAME_DATA + 2);
    /* Any other length puts the first word low, so a one-word report (9
     * bytes, the second word beyond the frame) gives that word itself. */
    uint32_t value = len == TWO_WORD_REPORT_SIZE ? first << 16 | second : second << 16 | first;
    input->input_cb(widget_frame_addr(data, len), value);
}
