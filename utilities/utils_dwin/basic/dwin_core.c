/* Library state, start-up and the panel self-check. */
#include "utilities/utils_dwin/basic/dwin_core.h"

#include <string.h>

#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/basic/dwin_system.h"
#include "utilities/utils_dwin/widgets/dwin_button.h"
#include "utilities/utils_dwin/widgets/dwin_curve.h"
#include "utilities/utils_dwin/widgets/dwin_gbk.h"
#include "utilities/utils_dwin/widgets/dwin_gbk_input.h"
#include "utilities/utils_dwin/widgets/dwin_icon.h"
#include "utilities/utils_dwin/widgets/dwin_interface.h"
#include "utilities/utils_dwin/widgets/dwin_num.h"
#include "utilities/utils_dwin/widgets/dwin_num_input.h"
#include "utilities/utils_dwin/widgets/dwin_qrcode.h"
#include "utilities/utils_dwin/widgets/dwin_scale.h"

/* How often a stopped self-check wakes up to sleep again. */
#define HALT_SLEEP_MS 1000

/* Until dwin_init has run, the three list heads here hold null pointers, not empty lists, so
   walking pages or adding one before start-up would follow a null pointer. */
struct dwin dwin;
uint16_t dwin_page_id;

static void halt(void) __attribute__((noreturn));

cc_err_t dwin_init(void)
{
    if (dwin.init) {
        dwin_print("The dwin lib initialized.");
        return RET_EBUSY;
    }
    /* Clearing comes before the list set-up because it would wipe the heads' pointers to
       themselves. The heads in turn must be ready before the widget set-ups below, which may
       register parses. */
    memset(&dwin, 0, sizeof dwin);
    rt_list_init(&dwin.pages);
    rt_list_init(&dwin.global_objs);
    rt_list_init(&dwin.parses);
    dwin.page_cur = NULL;

    dwin_print("Welcome to the dwin \033[32mv%ld.%ld.%ld\033[0m lib.\n", DWIN_VERSION_MAJOR, DWIN_VERSION_MINOR,
               DWIN_VERSION_REVISION);
    dwin_print("dwin_widgets_init begin ...");
    dwin_button_init();
    dwin_scale_init();
    dwin_gbk_init();
    dwin_gbk_input_init();
    dwin_num_init();
    dwin_num_input_init();
    dwin_qrcode_init();
    dwin_icon_init();
    dwin_interface_init();
    dwin_curve_init();
    dwin_print("dwin_widgets_init over  ...");

    /* From here on a second call returns RET_EBUSY before it reaches the memset, which would
       otherwise empty the page list while the page records still exist. */
    dwin.init = 1;
    return RET_EOK;
}

cc_err_t dwin_run(uint16_t id)
{
    /* A failed jump leaves dwin.page_cur as it was, yet dwin_page_id still takes the new id, so
       the two can name different pages afterwards. */
    cc_err_t result = dwin_page_jump_id(id);
    dwin_page_id = id;
    return result;
}

int dwin_self_check(void)
{
    uint8_t flag = 0;
    (void)dwin_system_touch(1);

    /* The thread halts both when the query fails and when it succeeds with a flag other than 0;
       only a good answer of 0 lets the check go on. */
    if (dwin_system_var_from_l22_upload(&flag) != RET_EOK || flag) {
        dwin_print("The dwin lib need var L22 upload mode. dwin kill rtt system!");
        halt();
    }
    if (dwin_system_backlight_ctrl_get(&flag) != RET_EOK || flag)
        dwin_print("The dwin lib need enable backlight by touch. dwin kill rtt system!");
    if (dwin_system_crc(&flag) != RET_EOK || flag) {
        dwin_print("The dwin lib need disable crc. dwin kill rtt system!");
        halt();
    }
    return RET_EOK;
}

/* A panel the library cannot drive stops the calling thread, not the whole
 * unit: the rest of the supervision keeps running. */
static void halt(void)
{
    /* The endless loop keeps the noreturn promise, so dwin_self_check needs no path for carrying
       on after a halt. */
    for (;;) dwin_delay(HALT_SLEEP_MS);
}
