#ifndef DWIN_SYSTEM_H
#define DWIN_SYSTEM_H
/* Panel system services: version, page, backlight, real-time clock. Each is
 * one transfer of the link layer plus a console line; each returns RET_EOK (0)
 * on success and 1 on failure unless noted. Pointer arguments must not be
 * NULL (asserted; 1 then). Display thread only. */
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

/* Panel system variables. */
#define DWIN_SYS_VERSION 0x000F   /* DGUS version, OS version */
#define DWIN_SYS_RTC 0x0010       /* year - 2000, month, day, weekday, hour, minute, second, - */
#define DWIN_SYS_PAGE 0x0014      /* current page id */
#define DWIN_SYS_BACKLIGHT 0x0031 /* -, backlight level */
#define DWIN_SYS_LED_CONFIG 0x0080 /* 0x5A.. enables the write; bit 2 of word 2: dimming on */
#define DWIN_SYS_LED_PARAM 0x0082 /* active << 8 | dimmed brightness, dimming delay in 10 ms */
#define DWIN_SYS_PAGE_SWITCH 0x0084 /* 0x5A01, page id */
#define DWIN_SYS_RTC_SET 0x009C   /* 0x5AA5, year - 2000 | month, day | hour, minute | second */
#define DWIN_SYS_KEYTONE 0x00A0   /* 0x0301, 0x4000 */

/* Reads the panel's versions: `version` = DGUS version * 100 + OS version + 20000. */
cc_err_t dwin_system_version(uint32_t *version);

/* Reads the panel's backlight level into `level`. */
cc_err_t dwin_system_get_backlight(uint8_t *level);

/* Sets the brightness when active to `level` (dimmed brightness 0). */
cc_err_t dwin_system_set_backlight(uint8_t level);

/* Sounds the key tone `count` times, 100 ms apart; stops at the first failed write. */
cc_err_t dwin_system_buzz(uint8_t count);

/* Switches the panel to page `page`. */
cc_err_t dwin_system_jump(uint16_t page);

/* Reads the page the panel shows into `page`; left untouched on failure. */
cc_err_t dwin_system_page(uint16_t *page);

/* Touch control is not supported by this panel link: always 1. */
cc_err_t dwin_system_touch(uint8_t enable);

/* Reads the panel's clock into `rtc` (full year, weekday into `week`). */
cc_err_t dwin_system_get_rtc(dwin_rtc *rtc);

/* Sets the panel's clock. Month 1-12, day 1-31, hour 0-24, minute and second
 * 0-59 (the year and weekday are not checked; the weekday is not sent); out of
 * range: 1 and nothing is sent. */
cc_err_t dwin_system_set_rtc(dwin_rtc rtc);

/* Key code injection is not supported: always 1. */
cc_err_t dwin_system_key(uint8_t code);

/* Screen rotation is not supported: always 1. */
cc_err_t dwin_system_dir(dwin_dir dir);

/* Whether the panel uploads touched variables by itself. Not asked of the
 * panel: answered here with `flag` 1, RET_EOK. */
cc_err_t dwin_system_var_from_l22_upload(uint8_t *flag);

/* Whether the panel checks checksums. Not asked of the panel: answered here
 * with `flag` 1, RET_EOK. */
cc_err_t dwin_system_crc(uint8_t *flag);

/* Reads whether automatic dimming is on into `flag` (0 or 1). */
cc_err_t dwin_system_backlight_ctrl_get(uint8_t *flag);

/* Turns automatic dimming on (`on` non-zero) or off, keeping the panel's
 * other configuration bits (read, modify, write back). */
cc_err_t dwin_system_backlight_ctrl_set_switch(int on);

/* Sets the dimming delay in seconds (0 to 655) and the brightness when active,
 * 0 to 100 (above 100 counts as 100); the dimmed brightness becomes 0. */
cc_err_t dwin_system_backlight_ctrl_set_param(int delay, int light);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_SYSTEM_H */
