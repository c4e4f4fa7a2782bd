#ifndef DWIN_SYSTEM_H
#define DWIN_SYSTEM_H
/* Panel system services: version, page, backlight, real-time clock. */
#include "utilities/utils_dwin/basic/dwin_def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The panel's real-time clock, full year in `year`. */
typedef struct dwin_rtc {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t week;
} dwin_rtc;

typedef enum dwin_dir {
    DWIN_DIR_000 = 0,
    DWIN_DIR_090 = 1,
    DWIN_DIR_180 = 2,
    DWIN_DIR_270 = 3,
} dwin_dir;

#ifdef __cplusplus
}
#endif

#endif /* DWIN_SYSTEM_H */
