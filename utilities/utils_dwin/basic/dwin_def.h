#ifndef DWIN_DEF_H
#define DWIN_DEF_H
/* Basic types and result codes shared by every module of the display library. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int cc_err_t;
typedef uint8_t cc_bool_t;

#define RET_EOK 0      /* success */
#define RET_ERROR 1    /* failure reported by a service, or a transfer refused for a bad argument */
#define RET_ETIMEOUT 2 /* no valid reply, or a write never went out whole: safe to retry */
#define RET_EBUSY 7    /* the library is already initialised */

#ifdef __cplusplus
}
#endif

#endif /* DWIN_DEF_H */
