#ifndef DWIN_H
#define DWIN_H
/* The whole display library for its users (the screens and the controller). */
#include "utilities/utils_dwin/basic/dwin_core.h"
#include "utilities/utils_dwin/basic/dwin_def.h"
#include "utilities/utils_dwin/basic/dwin_obj.h"
#include "utilities/utils_dwin/basic/dwin_page.h"
#include "utilities/utils_dwin/basic/dwin_parse.h"
#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/basic/dwin_system.h"
#include "utilities/utils_dwin/basic/dwin_trans.h"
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
#endif /* DWIN_H */
