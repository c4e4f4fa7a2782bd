/* Code shared by the widget kinds. */
#include "utilities/utils_dwin/widgets/dwin_widget_private.h"

#include <string.h>

#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/basic/dwin_trans.h"

cc_err_t widget_class_init(const dwin_widget_class_t *cls)
{
    if (cls->on_frame == NULL) return RET_EOK;
    DWIN_ASSERT(dwin_parse_find(cls->type) == NULL);
    dwin_parse_t parse = dwin_parse_create(cls->type, cls->on_frame);
    if (parse == NULL) return RET_ERROR;
    return dwin_parse_register(parse);
}

void *dwin_obj_create(const dwin_widget_class_t *cls, dwin_page_t page, uint16_t addr)
{
    if (page == NULL) {
        if (cls->asserts_page) dwin_assert_failed("page", DWIN_FILE, __LINE__);
        return NULL;
    }
    struct dwin_obj *obj = dwin_malloc(cls->record_size);
    if (obj == NULL) {
        if (cls->oom_message != NULL) dwin_print("%s", cls->oom_message);
        return NULL;
    }
    rt_list_init(&obj->list);
    dwin_obj_init(obj, addr, cls->value_size, cls->type);
    obj->active = cls->starts_active;
    dwin_page_add_obj(page, obj);
    return obj;
}

cc_err_t dwin_obj_delect(struct dwin_obj *obj)
{
    DWIN_ASSERT_RETURN(obj != NULL, RET_ERROR);
    dwin_page_remove_obj(obj);
    dwin_free(obj);
    return RET_EOK;
}

cc_err_t widget_value_write(uint16_t addr, uint64_t value, uint8_t words)
{
    uint16_t out[4];
    for (uint8_t i = 0; i < words; i++) out[i] = (uint16_t)(value >> (16 * (words - 1 - i)));
    return dwin_var_write(addr, out, words);
}

cc_err_t widget_value_read(uint16_t addr, uint8_t words, uint64_t *value)
{
    uint16_t in[4];
    *value = 0;
    cc_err_t result = dwin_var_read(addr, in, words);
    if (result != RET_EOK) return result;
    for (uint8_t i = 0; i < words; i++) *value = *value << 16 | dwin_word_get(in, i);
    return RET_EOK;
}

cc_err_t widget_zero_fill(uint16_t addr, uint16_t words)
{
    DWIN_ASSERT_RETURN(words <= DWIN_VAR_WRITE_MAX_WORDS, RET_ERROR);
    return dwin_var_write_bytes(addr, NULL, 0, (uint8_t)words);
}

/* Writes the `len` bytes of `text` in their own byte order, followed by zero
 * bytes up to `words` words (at least len/2 + len%2), in one frame. A text
 * given with its length may hold zeros, and is never read past that length. */
static cc_err_t text_write_padded(uint16_t addr, const char *text, size_t len, size_t words)
{
    DWIN_ASSERT_RETURN(words <= DWIN_VAR_WRITE_MAX_WORDS, RET_ERROR);
    return dwin_var_write_bytes(addr, (const uint8_t *)text, len, (uint8_t)words);
}

cc_err_t widget_text_write(uint16_t addr, const char *text, size_t len)
{
    DWIN_ASSERT_RETURN(len <= DWIN_VAR_WRITE_MAX_WORDS * 2, RET_ERROR);
    return text_write_padded(addr, text, len, len / 2 + len % 2);
}

void widget_text_show(const dwin_widget_class_t *cls, const struct dwin_obj *obj, uint16_t max_len,
                      const char *text, int clear)
{
    size_t len = strlen(text);
    size_t words = len / 2 + len % 2;
    if (words * 2 > max_len) dwin_assert_failed(cls->fit_condition, DWIN_FILE, __LINE__);
    size_t field_words = words > max_len ? words : max_len;
    if (clear && field_words <= DWIN_VAR_WRITE_MAX_WORDS) {
        /* The text and the blanking of the rest of the field in one frame:
         * the field never shows blank in between, and the panel's memory
         * ends up as after a clear followed by the text. */
        (void)text_write_padded(obj->value_addr, text, len, field_words);
        return;
    }
    /* Too large for one frame: the two writes, of which the panel takes
     * whichever fits. */
    if (clear) (void)widget_zero_fill(obj->value_addr, max_len);
    (void)widget_text_write(obj->value_addr, text, len);
}

uint16_t widget_frame_addr(const uint8_t *data, uint8_t len)
{
    return dwin_frame_word(data, len, WIDGET_FRAME_ADDR);
}
