// The Wi-Fi manager's handling of wpa_supplicant's replies. The daemon's
// control library is replaced here by one that answers every request with
// the fuzz input (cut to the caller's buffer, as the library's receive
// does), so the replies of STATUS and SIGNAL_POLL run through the manager's
// real update of its connection record. No socket, no command is run.
#include "fuzz/fuzz_support.h"
#include "kestrim7/driver/net_wifi_manage.h"

#include <wpa_ctrl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const uint8_t* reply_data = nullptr;
size_t reply_size = 0;
// Stands for the open control connection; never looked into.
int fake_connection = 0;

void check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" {

struct wpa_ctrl* wpa_ctrl_open(const char* ctrl_path)
{
    return reinterpret_cast<struct wpa_ctrl*>(&fake_connection);
}

void wpa_ctrl_close(struct wpa_ctrl* ctrl) {}

int wpa_ctrl_request(struct wpa_ctrl* ctrl, const char* cmd, size_t cmd_len, char* reply, size_t* reply_len,
                     void (*msg_cb)(char* msg, size_t len))
{
    const size_t n = std::min(reply_size, *reply_len);
    if (n > 0) std::memcpy(reply, reply_data, n);
    *reply_len = n;
    return 0;
}

}  // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// What the manager's code makes on first use is made before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::warm_up(LLVMFuzzerTestOneInput, {"", "FAIL\n", "RSSI=-60\nLINKSPEED=72\n",
                                                  "wpa_state=COMPLETED\nssid=site\nip_address=192.168.1.20\n"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A manager of its own for each input: a reply without "RSSI=" keeps the
    // signal of the one before.
    WifiManage manager{WifiSettings{}};
    reply_data = data;
    reply_size = size;

    manager.sendCommand("SIGNAL_POLL");
    manager.sendCommand("STATUS");
    manager.isConnected();
    const WifiConnectionInfo info = manager.getConnectionInfo();
    check(info.rssiPercentage >= 0 && info.rssiPercentage <= 100);
    check(info.wifi_status <= 7 && info.wifi_status != 5);
    return 0;
}
