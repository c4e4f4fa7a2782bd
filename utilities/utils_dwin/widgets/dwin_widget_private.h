#ifndef DWIN_WIDGET_PRIVATE_H
#define DWIN_WIDGET_PRIVATE_H
/* What the widget kinds share: the class record that describes a kind, and
 * the code every kind would otherwise repeat (record life cycle, parse
 * registration, value and text transfers). Included by the widget files only. */
#include <stddef.h>
#include <stdint.h>

#include "utilities/utils_dwin/basic/dwin_def.h"
#include "utilities/utils_dwin/basic/dwin_obj.h"
#include "utilities/utils_dwin/basic/dwin_page.h"
#include "utilities/utils_dwin/basic/dwin_parse.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Frame layout the handlers read (after 5A A5, length, command). */
#define WIDGET_FRAME_ADDR 4  /* address, high byte first */
#define WIDGET_FRAME_COUNT 6 /* word count */
#define WIDGET_FRAME_DATA 7  /* first data byte */

/* One constant record per widget kind. */
typedef struct dwin_widget_class {
    dwin_obj_type type;
    size_t record_size;        /* the kind's record, struct dwin_obj first */
    uint8_t value_size;        /* words of the bound value, DWIN_OBJ_SIZE_VARIABLE for texts */
    uint8_t starts_active;
    uint8_t asserts_page;      /* a NULL page is reported as an assertion, not only by the NULL result */
    dwin_parse_event_t on_frame; /* NULL for output-only kinds: no parse is registered */
    const char *oom_message;   /* printed when the record cannot be allocated; NULL: the NULL result says it */
    const char *fit_condition; /* text kinds: assertion text of a text longer than its field */
} dwin_widget_class_t;

/* Type initialiser: for a kind with a frame handler, asserts that its type has
 * no parse yet, then creates and registers one. Returns RET_EOK, or RET_ERROR
 * when the parse could not be made. */
cc_err_t widget_class_init(const dwin_widget_class_t *cls);

/* Allocates a zeroed record of the kind, initialises its header for `addr`
 * (active as the kind starts) and adds it to `page` (or DWIN_ALL_PAGE). The
 * caller then sets the kind's own fields. Returns NULL for a NULL page or
 * after the kind's out-of-memory message. */
void *dwin_obj_create(const dwin_widget_class_t *cls, dwin_page_t page, uint16_t addr);

/* Unlinks a widget from its page and frees it. Returns RET_EOK, or RET_ERROR
 * after an assertion line when it is NULL. */
cc_err_t dwin_obj_delect(struct dwin_obj *obj);

/* Writes `value` as `words` words (1, 2 or 4), high word first, at `addr`.
 * Returns the link's result. */
cc_err_t widget_value_write(uint16_t addr, uint64_t value, uint8_t words);

/* Reads `words` words (1, 2 or 4) at `addr` into `value`, high word first;
 * `value` is 0 when the read failed. Returns the link's result. */
cc_err_t widget_value_read(uint16_t addr, uint8_t words, uint64_t *value);

/* Writes `words` zero words at `addr` (a field's whole area). Returns the
 * link's result; RET_ERROR after an assertion line beyond one frame. */
cc_err_t widget_zero_fill(uint16_t addr, uint16_t words);

/* Writes the `len` bytes of `text` at `addr` in their own byte order, a zero
 * byte appended when `len` is odd, as len/2 + len%2 words. Returns the link's
 * result; RET_ERROR after an assertion line beyond one frame. */
cc_err_t widget_text_write(uint16_t addr, const char *text, size_t len);

/* Shows a zero-terminated `text` in a field of `max_len` words bound to
 * `obj`. With `clear` set the rest of the field is blanked: one write of the
 * text followed by zeros, max(text words, max_len) words; when that is more
 * than one frame holds, a clear of `max_len` words and then the text, each
 * refused on its own if too large. Without `clear` only the text is written.
 * A text longer than the field is reported with the kind's `fit_condition`
 * and written anyway. */
void widget_text_show(const dwin_widget_class_t *cls, const struct dwin_obj *obj, uint16_t max_len,
                      const char *text, int clear);

/* The frame's address, bytes 4 and 5. */
uint16_t widget_frame_addr(const uint8_t *data, uint8_t len);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_WIDGET_PRIVATE_H */
