/* Curve widget. */
#include "utilities/utils_dwin/widgets/dwin_curve.h"

#include <stdio.h>

#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/basic/dwin_trans.h"
#include "utilities/utils_dwin/widgets/dwin_widget_private.h"

/* The panel's curve buffer: points are written to 0x0310 behind a 5A A5
 * header, one channel per frame; channel c's pointer lies at 0x0301 + 2c. */
#define CURVE_WRITE_ADDR 0x0310
#define CURVE_CHANNEL_PTR 0x0301
#define CURVE_HEADER_SIZE 6

/* No on_frame is named, so it is NULL: this widget only sends. */
static const dwin_widget_class_t curve_class = {
    .type = DWIN_WIDGET_TYPE_CURVE,
    .record_size = sizeof(struct dwin_curve),
    .value_size = DWIN_OBJ_SIZE_VARIABLE,
    .starts_active = 1,
    .asserts_page = 1,
    .oom_message = "Create curve failed memory is not enough.",
};

cc_err_t dwin_curve_init(void)
{
    return widget_class_init(&curve_class);
}

dwin_curve_t dwin_curve_create(dwin_page_t page, uint16_t channel)
{
    /* The channel number travels in the address argument; showing and clearing read it back from
       value_addr. */
    struct dwin_curve *curve = dwin_obj_create(&curve_class, page, channel);
    if (curve != NULL) curve->max_len = 1;
    return curve;
}

cc_err_t dwin_curve_show(dwin_curve_t curve, const uint16_t *words, uint8_t num)
{
    DWIN_ASSERT_RETURN(curve != NULL && words != NULL, RET_ERROR);
    /* Checked before the sizes are narrowed to bytes: 123 points make 6 + 246 = 252 data bytes and
       a length byte of 255, while 124 would wrap it to 1. */
    DWIN_ASSERT_RETURN(num <= DWIN_CURVE_MAX_POINTS, RET_ERROR);
    data_pack_t pack;
    uint16_t frame_len =
        dwin_pack_init(&pack, DWIN_CMD_VAR_WRITE, CURVE_WRITE_ADDR, (uint8_t)(CURVE_HEADER_SIZE + 2 * num));
    /* Channel 3 with 10 points gives 5A A5 01 00 03 0A; only the channel's low byte is sent. */
    const uint8_t header[CURVE_HEADER_SIZE] = {0x5A, 0xA5, 0x01 /* one channel */, 0x00,
                                               (uint8_t)curve->obj.value_addr, num};
    for (int i = 0; i < CURVE_HEADER_SIZE; i++) pack.data[i] = header[i];
    for (uint8_t i = 0; i < num; i++) {
        /* Splitting by shifts puts the high byte first whatever the processor's byte order: a
           first point of 0x1234 fills data[6] with 0x12 and data[7] with 0x34. */
        pack.data[CURVE_HEADER_SIZE + 2 * i] = (uint8_t)(words[i] >> 8);
        pack.data[CURVE_HEADER_SIZE + 2 * i + 1] = (uint8_t)words[i];
    }
    /* The pack holds nothing but bytes, so it has no padding and its memory is the wire image. Ten
       points print 32 bytes. */
    const uint8_t *bytes = (const uint8_t *)&pack;
    /* Printed before sending, so the dump appears even when the send times out. */
    fputs(DWIN_PREFIX, stdout);
    for (uint16_t i = 0; i < frame_len; i++) printf("%02X ", bytes[i]);
    printf("\r\n");
    return dwin_pack_send(&pack, frame_len);
}

cc_err_t dwin_curve_clear(dwin_curve_t curve)
{
    /* Must precede the address calculation, which reads the record: channel 3 clears through
       0x0307. */
    DWIN_ASSERT_RETURN(curve != NULL, RET_ERROR);
    (void)widget_value_write((uint16_t)(CURVE_CHANNEL_PTR + 2 * curve->obj.value_addr), 0, 1);
    return RET_EOK;
}

cc_err_t dwin_curve_delect(dwin_curve_t curve)
{
    return dwin_obj_delect((struct dwin_obj *)curve);
}
