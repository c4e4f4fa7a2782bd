/* QR code widget. */
#include "utilities/utils_dwin/widgets/dwin_qrcode.h"

#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/widgets/dwin_widget_private.h"

/* Puts text into a variable area that the panel draws as a QR code, and blanks that area again.
   The area's size differs per code, so it is given at creation and kept in the record, where both
   showing and clearing take it from. The text itself is not stored in the record. */
static const dwin_widget_class_t qrcode_class = {
    .type = DWIN_WIDGET_TYPE_QRCODE,
    .record_size = sizeof(struct dwin_qrcode),
    .value_size = DWIN_OBJ_SIZE_VARIABLE,
    .starts_active = 1,
    .asserts_page = 1,
    .oom_message = "Create qrcode failed memory is not enough.",
    .fit_condition = "((len/2 + len%2)*2) <= qrcode->max_len",
};

cc_err_t dwin_qrcode_init(void)
{
    return widget_class_init(&qrcode_class);
}

dwin_qrcode_t dwin_qrcode_create(dwin_page_t page, uint16_t addr, uint16_t max_len)
{
    /* Only reports a zero length; creation goes on and the record keeps the 0. */
    DWIN_ASSERT(max_len > 0);
    struct dwin_qrcode *qrcode = dwin_obj_create(&qrcode_class, page, addr);
    if (qrcode != NULL) qrcode->max_len = max_len;
    return qrcode;
}

cc_err_t dwin_qrcode_show_string(dwin_qrcode_t qrcode, const char *str)
{
    DWIN_ASSERT_RETURN(qrcode != NULL && str != NULL, RET_ERROR);
    widget_text_show(&qrcode_class, &qrcode->obj, qrcode->max_len, str, 0);
    return RET_EOK;
}

cc_err_t dwin_qrcode_show_url(dwin_qrcode_t qrcode, const char *url)
{
    /* A URL is sent as plain text, so the NULL check and the length check are those of
       dwin_qrcode_show_string. */
    return dwin_qrcode_show_string(qrcode, url);
}

cc_err_t dwin_qrcode_clear(dwin_qrcode_t qrcode)
{
    /* The fill below covers the whole area given at creation, not just the length of the last
       text. */
    DWIN_ASSERT_RETURN(qrcode != NULL, RET_ERROR);
    (void)widget_zero_fill(qrcode->obj.value_addr, qrcode->max_len);
    return RET_EOK;
}

cc_err_t dwin_qrcode_delect(dwin_qrcode_t qrcode)
{
    return dwin_obj_delect((struct dwin_obj *)qrcode);
}
