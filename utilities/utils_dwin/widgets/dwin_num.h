#ifndef DWIN_NUM_H
#define DWIN_NUM_H
/* Numbers: a panel variable of 1, 2 or 4 words shown as a number. Two records
 * share the kind: `dwin_num` starts active, `dwin_number` starts inactive;
 * neither reacts to frames. Multi-word values go high word first.
 * Display thread only; records live until deleted. */
#include <stdint.h>

#include "utilities/utils_dwin/basic/dwin_obj.h"
#include "utilities/utils_dwin/basic/dwin_page.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum dwin_num_type {
    DWIN_NUM_TYPE_S16 = 0, /* one word */
    DWIN_NUM_TYPE_U16 = 1, /* one word */
    DWIN_NUM_TYPE_S32 = 2, /* two words */
    DWIN_NUM_TYPE_U32 = 3, /* two words */
    DWIN_NUM_TYPE_U64 = 4, /* four words */
} dwin_num_type;

typedef enum dwin_number_type {
    DWIN_NUMBER_TYPE_S16 = 0,
    DWIN_NUMBER_TYPE_U16 = 1,
    DWIN_NUMBER_TYPE_S32 = 2,
    DWIN_NUMBER_TYPE_U32 = 3,
    DWIN_NUMBER_TYPE_U64 = 4,
} dwin_number_type;

struct dwin_num {
    struct dwin_obj obj;
    dwin_num_type type; /* as given at creation */
};
typedef struct dwin_num *dwin_num_t;

struct dwin_number {
    struct dwin_obj obj;
    dwin_number_type type;
};
typedef struct dwin_number *dwin_number_t;

/* Numbers take no frames: nothing to register. Return RET_EOK. */
cc_err_t dwin_num_init(void);
cc_err_t dwin_number_init(void);

/* New number of value type `type` (0 to 4) bound to `addr` on `page`
 * (DWIN_ALL_PAGE: every page; NULL is asserted). Returns NULL after "Create
 * number failed type parameter error." for another type, or after "Create
 * number failed memory is not enough." */
dwin_num_t dwin_num_create(dwin_page_t page, uint16_t addr, dwin_num_type type);
dwin_number_t dwin_number_create(dwin_page_t page, uint16_t addr, dwin_number_type type);

/* Unlink the record from its page and free it. RET_EOK, or RET_ERROR after an
 * assertion line for NULL. */
cc_err_t dwin_num_delect(dwin_num_t num);
cc_err_t dwin_number_delect(dwin_number_t number);

/* Setters: write the value in 1, 2 or 4 words. Getters: read as many words
 * into `value` (0 when the read failed). Each asserts a record and that the
 * record's type is its own (a mismatch is reported and the transfer goes
 * ahead). Return RET_EOK whatever the link reported; RET_ERROR after an
 * assertion line for a NULL record or `value`. */
cc_err_t dwin_num_set_value_s16(dwin_num_t num, int16_t value);
cc_err_t dwin_num_set_value_u16(dwin_num_t num, uint16_t value);
cc_err_t dwin_num_set_value_s32(dwin_num_t num, int32_t value);
cc_err_t dwin_num_set_value_u32(dwin_num_t num, uint32_t value);
cc_err_t dwin_num_set_value_u64(dwin_num_t num, uint64_t value);
cc_err_t dwin_num_get_value_s16(dwin_num_t num, int16_t *value);
cc_err_t dwin_num_get_value_u16(dwin_num_t num, uint16_t *value);
cc_err_t dwin_num_get_value_s32(dwin_num_t num, int32_t *value);
cc_err_t dwin_num_get_value_u32(dwin_num_t num, uint32_t *value);
cc_err_t dwin_num_get_value_u64(dwin_num_t num, uint64_t *value);

cc_err_t dwin_number_set_value_s16(dwin_number_t number, int16_t value);
cc_err_t dwin_number_set_value_u16(dwin_number_t number, uint16_t value);
cc_err_t dwin_number_set_value_s32(dwin_number_t number, int32_t value);
cc_err_t dwin_number_set_value_u32(dwin_number_t number, uint32_t value);
cc_err_t dwin_number_set_value_u64(dwin_number_t number, uint64_t value);
cc_err_t dwin_number_get_value_s16(dwin_number_t number, int16_t *value);
cc_err_t dwin_number_get_value_u16(dwin_number_t number, uint16_t *value);
cc_err_t dwin_number_get_value_s32(dwin_number_t number, int32_t *value);
cc_err_t dwin_number_get_value_u32(dwin_number_t number, uint32_t *value);
cc_err_t dwin_number_get_value_u64(dwin_number_t number, uint64_t *value);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_NUM_H */
