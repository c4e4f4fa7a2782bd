/* Panel system services over the link layer. */
#include "utilities/utils_dwin/basic/dwin_system.h"

#include "utilities/utils_dwin/basic/dwin_core.h"
#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/basic/dwin_trans.h"

/* A macro rather than a variable, so that it can be pasted between string literals when the
   messages are built. */
#define FAILED "\033[32mfailed\033[0m"
/* The precision is a minimum, so a whole word such as 0x5A38 still prints in full. */
#define CONFIG_LINE "The dwin backlight control config 0x%.2x 0x%.2x \r\n"
#define CONTROL_FAILED "The dwin backlight control read " FAILED "."

/* The first word of 0x0080 takes a write only with 0x5A in its high byte. */
#define LED_CONFIG_WRITE_KEY 0x5A00
#define LED_CONFIG_DIMMING (1u << 2)
#define LIGHT_MAX 100
/* The panel counts the dimming delay in 10 ms units. */
#define DELAY_UNITS_PER_SECOND 100
#define KEYTONE_PAUSE_MS 100
#define PAGE_SWITCH_KEY 0x5A01
#define RTC_SET_KEY 0x5AA5
#define RTC_YEAR_BASE 2000

static void print_not_supported(void);
static cc_err_t read_values(uint16_t addr, uint16_t *values, uint8_t count, const char *failure);
static cc_err_t write_values(uint16_t addr, const uint16_t *values, uint8_t count, const char *failure);

cc_err_t dwin_system_version(uint32_t *version)
{
    DWIN_ASSERT_RETURN(version != NULL, RET_ERROR);
    uint16_t word;
    if (read_values(DWIN_SYS_VERSION, &word, 1, "The dwin version info read " FAILED ".") != RET_EOK)
        return RET_ERROR;
    /* A word of 0x0A05 gives DGUS 10 and OS 5, so the version becomes 10 * 100 + 5 + 20000 =
       21005. */
    uint8_t dgus = (uint8_t)(word >> 8), os = (uint8_t)word;
    *version = dgus * 100u + os + 20000u;
    dwin_print("The dwin lib is \033[32mv%ld.%ld.%ld\033[0m.\n", DWIN_VERSION_MAJOR, DWIN_VERSION_MINOR,
               DWIN_VERSION_REVISION);
    dwin_print("The dwin type is DGUSII, DGUSVer is %d, OSVer is %d, VER_SN is %d.\n", dgus, os, (int)*version);
    return RET_EOK;
}

cc_err_t dwin_system_get_backlight(uint8_t *level)
{
    DWIN_ASSERT_RETURN(level != NULL, RET_ERROR);
    uint16_t word;
    /* Only the low byte of the word is the level: 0x0040 gives 64, and whatever the high byte
       holds is dropped. */
    if (read_values(DWIN_SYS_BACKLIGHT, &word, 1, "The dwin backlight level read " FAILED ".") != RET_EOK)
        return RET_ERROR;
    *level = (uint8_t)word;
    dwin_print("The dwin backlight level is %d.\n", *level);
    return RET_EOK;
}

cc_err_t dwin_system_set_backlight(uint8_t level)
{
    /* Level 100 becomes 0x6400. Only this one word is written, so the dimming delay in the word
       after it keeps its value. */
    uint16_t word = (uint16_t)(level << 8);
    if (write_values(DWIN_SYS_LED_PARAM, &word, 1, "The dwin backlight set " FAILED ".") != RET_EOK)
        return RET_ERROR;
    dwin_print("The dwin backlight level set %d.\n", level);
    return RET_EOK;
}

cc_err_t dwin_system_buzz(uint8_t count)
{
    static const uint16_t tone[2] = {0x0301, 0x4000};
    for (uint8_t i = 0; i < count; i++) {
        if (write_values(DWIN_SYS_KEYTONE, tone, 2, "The dwin keytone " FAILED ".") != RET_EOK) return RET_ERROR;
        /* The pause follows the last tone too, so three tones block the display thread for at
           least 300 ms. A count of 0 sends nothing and still succeeds. */
        dwin_delay(KEYTONE_PAUSE_MS);
    }
    dwin_print("The dwin keytone %d times.\n", count);
    return RET_EOK;
}

cc_err_t dwin_system_jump(uint16_t page)
{
    uint16_t words[2] = {PAGE_SWITCH_KEY, page};
    /* Key and page number go out in one write. The link is called directly, not through
       write_values, because the failure text carries the page number and that helper prints a
       fixed string. */
    if (dwin_var_write(DWIN_SYS_PAGE_SWITCH, words, 2) != RET_EOK) {
        dwin_print("The dwin jump %d page " FAILED ".\n", page);
        return RET_ERROR;
    }
    dwin_print("The dwin jump %d page.\n", page);
    return RET_EOK;
}

cc_err_t dwin_system_page(uint16_t *page)
{
    DWIN_ASSERT_RETURN(page != NULL, RET_ERROR);
    uint16_t word;
    /* Reading into a local keeps the caller's value on failure, which dwin_parse_exe relies on to
       stay on the last known page. Success prints nothing, as this runs for each dispatched frame. */
    if (read_values(DWIN_SYS_PAGE, &word, 1, "The dwin read page " FAILED ".") != RET_EOK) return RET_ERROR;
    *page = word;
    return RET_EOK;
}

cc_err_t dwin_system_touch(uint8_t enable)
{
    print_not_supported();
    if (enable == 1)
        dwin_print("The dwin touch enable " FAILED ".");
    else
        dwin_print("The dwin touch disable " FAILED ".");
    return RET_ERROR;
}

cc_err_t dwin_system_get_rtc(dwin_rtc *rtc)
{
    DWIN_ASSERT_RETURN(rtc != NULL, RET_ERROR);
    uint16_t words[4];
    if (read_values(DWIN_SYS_RTC, words, 4, "The dwin rtc info read " FAILED ".") != RET_EOK) return RET_ERROR;
    /* Each word packs two fields, high byte first: 0x1805 is year 24 and month 5, giving 2024-05.
       The low byte of the last word is not used. */
    rtc->year = (uint16_t)((words[0] >> 8) + RTC_YEAR_BASE);
    rtc->month = (uint8_t)words[0];
    rtc->day = (uint8_t)(words[1] >> 8);
    rtc->week = (uint8_t)words[1];
    rtc->hour = (uint8_t)(words[2] >> 8);
    rtc->minute = (uint8_t)words[2];
    rtc->second = (uint8_t)(words[3] >> 8);
    dwin_print("The dwin rtc is %.4d-%.2d-%.2d %.2d:%.2d:%.2d week:%d.\n", rtc->year, rtc->month, rtc->day,
               rtc->hour, rtc->minute, rtc->second, rtc->week);
    return RET_EOK;
}

cc_err_t dwin_system_set_rtc(dwin_rtc rtc)
{
    /* Hour 24 passes: the panel's own range check is left to the panel. */
    if (rtc.month < 1 || rtc.month > 12 || rtc.day < 1 || rtc.day > 31 || rtc.hour > 24 || rtc.minute > 59 ||
        rtc.second > 59) {
        dwin_print("The dwin rtc set " FAILED ", Invalid argument: %.4d-%.2d-%.2d %.2d:%.2d:%.2d.\n", rtc.year,
                   rtc.month, rtc.day, rtc.hour, rtc.minute, rtc.second);
        return RET_ERROR;
    }
    /* The layout differs from the one read back: the key takes the first word and no weekday is
       sent, so day and hour share a word. 2024-05-17 13:45:30 becomes 0x5AA5, 0x1805, 0x110D,
       0x2D1E. The year has one byte, which covers 2000 to 2255. */
    uint16_t words[4] = {
        RTC_SET_KEY,
        (uint16_t)(((rtc.year - RTC_YEAR_BASE) << 8) + rtc.month),
        (uint16_t)((rtc.day << 8) + rtc.hour),
        (uint16_t)((rtc.minute << 8) + rtc.second),
    };
    if (write_values(DWIN_SYS_RTC_SET, words, 4, "The dwin rtc set " FAILED ".") != RET_EOK) return RET_ERROR;
    dwin_print("The dwin rtc set %.4d-%.2d-%.2d %.2d:%.2d:%.2d.\n", rtc.year, rtc.month, rtc.day, rtc.hour,
               rtc.minute, rtc.second);
    return RET_EOK;
}

cc_err_t dwin_system_key(uint8_t code)
{
    print_not_supported();
    dwin_print("The dwin send key code 0x%.2x(%d) " FAILED ".\n", code, code);
    return RET_ERROR;
}

cc_err_t dwin_system_dir(dwin_dir dir)
{
    return RET_ERROR;
}

cc_err_t dwin_system_var_from_l22_upload(uint8_t *flag)
{
    DWIN_ASSERT_RETURN(flag != NULL, RET_ERROR);
    *flag = 1;
    return RET_EOK;
}

cc_err_t dwin_system_crc(uint8_t *flag)
{
    DWIN_ASSERT_RETURN(flag != NULL, RET_ERROR);
    *flag = 1;
    return RET_EOK;
}

cc_err_t dwin_system_backlight_ctrl_get(uint8_t *flag)
{
    DWIN_ASSERT_RETURN(flag != NULL, RET_ERROR);
    uint16_t words[2];
    if (read_values(DWIN_SYS_LED_CONFIG, words, 2, CONTROL_FAILED) != RET_EOK) return RET_ERROR;
    *flag = (words[1] & LED_CONFIG_DIMMING) ? 1 : 0;
    dwin_print(CONFIG_LINE, words[0], words[1]);
    return RET_EOK;
}

cc_err_t dwin_system_backlight_ctrl_set_switch(int on)
{
    uint16_t words[2];
    /* The current words must be read first, since the write replaces both of them whole; if the
       read fails, nothing is written. */
    if (read_values(DWIN_SYS_LED_CONFIG, words, 2, CONTROL_FAILED) != RET_EOK) return RET_ERROR;
    dwin_print(CONFIG_LINE, words[0], words[1]);
    /* The high byte gives way to the write key while the low byte is kept, so 0x0038 goes back as
       0x5A38. */
    words[0] = (uint16_t)((words[0] & 0x00FF) | LED_CONFIG_WRITE_KEY);
    /* Only the dimming bit, value 4, changes: 0x0030 becomes 0x0034 when switching on and 0x0030
       again when switching off. */
    words[1] = (uint16_t)(on ? (words[1] | LED_CONFIG_DIMMING) : (words[1] & ~LED_CONFIG_DIMMING));
    dwin_print(CONFIG_LINE, words[0], words[1]);
    return write_values(DWIN_SYS_LED_CONFIG, words, 2, CONTROL_FAILED);
}

cc_err_t dwin_system_backlight_ctrl_set_param(int delay, int light)
{
    if (light > LIGHT_MAX) light = LIGHT_MAX;
    /* Light 60 with a delay of 30 s gives 0x3C00 and 3000. The delay must stay within 655 s
       because 655 * 100 = 65500 is the last whole second that fits a 16-bit word. */
    uint16_t words[2] = {(uint16_t)(light << 8), (uint16_t)(delay * DELAY_UNITS_PER_SECOND)};
    dwin_print("The dwin backlight control time:%d light:%d HEX 0x%.2x 0x%.2x \r\n", delay, light, words[0],
               words[1]);
    return write_values(DWIN_SYS_LED_PARAM, words, 2, CONTROL_FAILED);
}

static void print_not_supported(void)
{
    dwin_print("dwin_system_touch NOT SUPPORT");
}

/* Reads `count` words and decodes them into numbers in place; a failure
 * prints `failure` and gives RET_ERROR. */
static cc_err_t read_values(uint16_t addr, uint16_t *values, uint8_t count, const char *failure)
{
    if (dwin_var_read(addr, values, count) != RET_EOK) {
        /* Passed as an argument, not as the format, so a percent sign in the text would print as
           it stands. */
        dwin_print("%s", failure);
        return RET_ERROR;
    }
    /* Each result overwrites the slot it was decoded from, so a word may be decoded only once.
       Callers get plain numbers and can shift and mask them directly. */
    for (uint8_t i = 0; i < count; i++) values[i] = dwin_word_get(values, i);
    return RET_EOK;
}

/* Writes `count` words; a failure prints `failure` and gives RET_ERROR. */
static cc_err_t write_values(uint16_t addr, const uint16_t *values, uint8_t count, const char *failure)
{
    /* Values go in as plain numbers with no conversion here, because dwin_var_write itself sends
       each word high byte first. */
    if (dwin_var_write(addr, values, count) != RET_EOK) {
        dwin_print("%s", failure);
        return RET_ERROR;
    }
    return RET_EOK;
}
