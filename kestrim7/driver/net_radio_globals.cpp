// The LTE and Wi-Fi managers of the unit, built when the plugin is loaded.
// They live in their own file so that the managers' tests, which link the
// classes only, never build them: the Wi-Fi one reaches for the unit's real
// wpa_supplicant socket.
#include <iostream>  // the standard streams must exist before these print

#include "kestrim7/driver/net_lte_manage.h"
#include "kestrim7/driver/net_wifi_manage.h"

LTEManage lte_client;
WifiManage wifi_client;
