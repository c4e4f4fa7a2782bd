/* Number widgets: `dwin_num` and its inactive twin `dwin_number`. */
#include "utilities/utils_dwin/widgets/dwin_num.h"

#include <string.h>

#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/widgets/dwin_widget_private.h"

/* Moves 16-, 32- and 64-bit numbers between callers and panel variables for two record kinds that
   share one implementation. The typed functions are thin wrappers: each turns its record into a
   plain object header and type number, adds the type it stands for, and calls numeric_create,
   numeric_set or numeric_get. Those look up the word count in type_words and leave the transfer to
   the shared widget helpers. No value is kept in the record, so a getter goes to the panel each
   time. A new value type needs an entry in both enums, in type_words and in this count. */
#define TYPE_COUNT 5

/* Words of each value type, indexed by dwin_num_type (dwin_number_type alike). */
static const uint8_t type_words[TYPE_COUNT] = {1, 1, 2, 2, 4};

/* The value_size of 1 is only a starting value: numeric_create replaces it with the word count of
   the requested type. */
static const dwin_widget_class_t num_class = {
    .type = DWIN_WIDGET_TYPE_NUM,
    .record_size = sizeof(struct dwin_num),
    .value_size = 1,
    .starts_active = 1,
    .asserts_page = 1,
    .oom_message = "Create number failed memory is not enough.",
};

/* Uses the same widget type as num_class, so obj.type cannot tell the two records apart; they
   differ in record size and in starting inactive. */
static const dwin_widget_class_t number_class = {
    .type = DWIN_WIDGET_TYPE_NUM,
    .record_size = sizeof(struct dwin_number),
    .value_size = 1,
    .starts_active = 0,
    .asserts_page = 1,
    .oom_message = "Create number failed memory is not enough.",
};

/* The two records differ only in the enum type of `type`: the accessors take
 * the header and the type as a plain number. NULL records pass on as NULL. */
#define OBJ_OF(rec) ((rec) != NULL ? &(rec)->obj : NULL)
/* The -1 matches no value type and is never used as an index: numeric_set and numeric_get return
   on the NULL header before they look at the type. */
#define TYPE_OF(rec) ((rec) != NULL ? (int)(rec)->type : -1)

static struct dwin_obj *numeric_create(const dwin_widget_class_t *cls, dwin_page_t page, uint16_t addr, int type);
static cc_err_t numeric_set(const struct dwin_obj *obj, int type, int want, uint64_t value);
static cc_err_t numeric_get(const struct dwin_obj *obj, int type, int want, void *value);

cc_err_t dwin_num_init(void)
{
    return widget_class_init(&num_class);
}

cc_err_t dwin_number_init(void)
{
    return widget_class_init(&number_class);
}

dwin_num_t dwin_num_create(dwin_page_t page, uint16_t addr, dwin_num_type type)
{
    /* The cast back to the full record is valid because `obj` is the first member and num_class
       gave the size of struct dwin_num as record_size. The value type is filled in here because
       numeric_create sees only the common header. */
    struct dwin_num *num = (struct dwin_num *)numeric_create(&num_class, page, addr, (int)type);
    if (num != NULL) num->type = type;
    return num;
}

dwin_number_t dwin_number_create(dwin_page_t page, uint16_t addr, dwin_number_type type)
{
    struct dwin_number *number = (struct dwin_number *)numeric_create(&number_class, page, addr, (int)type);
    if (number != NULL) number->type = type;
    return number;
}

cc_err_t dwin_num_delect(dwin_num_t num)
{
    return dwin_obj_delect(OBJ_OF(num));
}

cc_err_t dwin_number_delect(dwin_number_t number)
{
    return dwin_obj_delect(OBJ_OF(number));
}

cc_err_t dwin_num_set_value_s16(dwin_num_t num, int16_t value)
{
    /* The cast to uint16_t keeps the 16-bit pattern and stops sign extension into the 64-bit
       parameter: -2 is passed as 0xFFFE, not as 0xFFFFFFFFFFFFFFFE. */
    return numeric_set(OBJ_OF(num), TYPE_OF(num), DWIN_NUM_TYPE_S16, (uint16_t)value);
}

cc_err_t dwin_num_set_value_u16(dwin_num_t num, uint16_t value)
{
    return numeric_set(OBJ_OF(num), TYPE_OF(num), DWIN_NUM_TYPE_U16, value);
}

cc_err_t dwin_num_set_value_s32(dwin_num_t num, int32_t value)
{
    /* Goes through uint32_t for the same reason as the 16-bit setter: -1 is passed as 0xFFFFFFFF,
       with the upper 32 bits zero. */
    return numeric_set(OBJ_OF(num), TYPE_OF(num), DWIN_NUM_TYPE_S32, (uint32_t)value);
}

cc_err_t dwin_num_set_value_u32(dwin_num_t num, uint32_t value)
{
    return numeric_set(OBJ_OF(num), TYPE_OF(num), DWIN_NUM_TYPE_U32, value);
}

cc_err_t dwin_num_set_value_u64(dwin_num_t num, uint64_t value)
{
    return numeric_set(OBJ_OF(num), TYPE_OF(num), DWIN_NUM_TYPE_U64, value);
}

cc_err_t dwin_num_get_value_s16(dwin_num_t num, int16_t *value)
{
    /* The pointer loses its type here, so the constant passed must match the width of `value`:
       numeric_get copies two bytes for this one, and a wider constant would write past the
       caller's variable. */
    return numeric_get(OBJ_OF(num), TYPE_OF(num), DWIN_NUM_TYPE_S16, value);
}

cc_err_t dwin_num_get_value_u16(dwin_num_t num, uint16_t *value)
{
    return numeric_get(OBJ_OF(num), TYPE_OF(num), DWIN_NUM_TYPE_U16, value);
}

cc_err_t dwin_num_get_value_s32(dwin_num_t num, int32_t *value)
{
    return numeric_get(OBJ_OF(num), TYPE_OF(num), DWIN_NUM_TYPE_S32, value);
}

cc_err_t dwin_num_get_value_u32(dwin_num_t num, uint32_t *value)
{
    return numeric_get(OBJ_OF(num), TYPE_OF(num), DWIN_NUM_TYPE_U32, value);
}

cc_err_t dwin_num_get_value_u64(dwin_num_t num, uint64_t *value)
{
    return numeric_get(OBJ_OF(num), TYPE_OF(num), DWIN_NUM_TYPE_U64, value);
}

cc_err_t dwin_number_set_value_s16(dwin_number_t number, int16_t value)
{
    /* The DWIN_NUMBER_TYPE_ constants must keep the same numbers as the DWIN_NUM_TYPE_ ones,
       because both index type_words. */
    return numeric_set(OBJ_OF(number), TYPE_OF(number), DWIN_NUMBER_TYPE_S16, (uint16_t)value);
}

cc_err_t dwin_number_set_value_u16(dwin_number_t number, uint16_t value)
{
    return numeric_set(OBJ_OF(number), TYPE_OF(number), DWIN_NUMBER_TYPE_U16, value);
}

cc_err_t dwin_number_set_value_s32(dwin_number_t number, int32_t value)
{
    return numeric_set(OBJ_OF(number), TYPE_OF(number), DWIN_NUMBER_TYPE_S32, (uint32_t)value);
}

cc_err_t dwin_number_set_value_u32(dwin_number_t number, uint32_t value)
{
    return numeric_set(OBJ_OF(number), TYPE_OF(number), DWIN_NUMBER_TYPE_U32, value);
}

cc_err_t dwin_number_set_value_u64(dwin_number_t number, uint64_t value)
{
    return numeric_set(OBJ_OF(number), TYPE_OF(number), DWIN_NUMBER_TYPE_U64, value);
}

cc_err_t dwin_number_get_value_s16(dwin_number_t number, int16_t *value)
{
    return numeric_get(OBJ_OF(number), TYPE_OF(number), DWIN_NUMBER_TYPE_S16, value);
}

cc_err_t dwin_number_get_value_u16(dwin_number_t number, uint16_t *value)
{
    return numeric_get(OBJ_OF(number), TYPE_OF(number), DWIN_NUMBER_TYPE_U16, value);
}

cc_err_t dwin_number_get_value_s32(dwin_number_t number, int32_t *value)
{
    return numeric_get(OBJ_OF(number), TYPE_OF(number), DWIN_NUMBER_TYPE_S32, value);
}

cc_err_t dwin_number_get_value_u32(dwin_number_t number, uint32_t *value)
{
    return numeric_get(OBJ_OF(number), TYPE_OF(number), DWIN_NUMBER_TYPE_U32, value);
}

cc_err_t dwin_number_get_value_u64(dwin_number_t number, uint64_t *value)
{
    return numeric_get(OBJ_OF(number), TYPE_OF(number), DWIN_NUMBER_TYPE_U64, value);
}

static struct dwin_obj *numeric_create(const dwin_widget_class_t *cls, dwin_page_t page, uint16_t addr, int type)
{
    /* Checked before anything is allocated, so a refused type leaves nothing to free. It also
       guards the type_words index below; the enum arrives as int, so values below 0 are tested
       too. */
    if (type < 0 || type >= TYPE_COUNT) {
        dwin_print("Create number failed type parameter error.");
        return NULL;
    }
    struct dwin_obj *obj = dwin_obj_create(cls, page, addr);
    /* Sets the real size in words, for example 4 for type 4 and 2 for type 3. */
    if (obj != NULL) obj->value_size = type_words[type];
    return obj;
}

static cc_err_t numeric_set(const struct dwin_obj *obj, int type, int want, uint64_t value)
{
    DWIN_ASSERT_RETURN(obj != NULL, RET_ERROR);
    /* A mismatch is only reported. The width then follows `want`, not the record's type: a u32
       setter used on a U16 record still writes two words, although the record's value_size is 1. */
    DWIN_ASSERT(type == want);
    (void)widget_value_write(obj->value_addr, value, type_words[want]);
    return RET_EOK;
}

/* Stores the value in the accessor's own width: `value` points to a number of
 * 2, 4 or 8 bytes, signed or not, whose bits are the panel's. */
static cc_err_t numeric_get(const struct dwin_obj *obj, int type, int want, void *value)
{
    DWIN_ASSERT_RETURN(obj != NULL, RET_ERROR);
    DWIN_ASSERT_RETURN(value != NULL, RET_ERROR);
    DWIN_ASSERT(type == want);
    uint64_t raw;
    (void)widget_value_read(obj->value_addr, type_words[want], &raw);
    /* Narrowed by value instead of copying the first bytes of `raw`, so the low bits are taken
       whatever the host's byte order. A raw value of 0xFFFE gives the same 16 bits, which an
       int16_t caller reads as -2. */
    uint16_t w16 = (uint16_t)raw;
    uint32_t w32 = (uint32_t)raw;
    /* Chosen by the accessor's width, since `value` points to a variable of that size. The copy
       works on bytes, so signed and unsigned targets share a case. */
    switch (type_words[want]) {
    case 1: memcpy(value, &w16, sizeof w16); break;
    case 2: memcpy(value, &w32, sizeof w32); break;
    /* Only the four-word type gets here, as type_words holds no counts other than 1, 2 and 4. */
    default: memcpy(value, &raw, sizeof raw); break;
    }
    return RET_EOK;
}
