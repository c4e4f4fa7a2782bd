#pragma once
// Wi-Fi client of the wpa_supplicant daemon serving wlan0: joins a network,
// gets an address by DHCP, watches the connection and reconnects when it is
// lost. The daemon is reached through its control socket with Debian's
// wpa_ctrl client library.
//
// Threads: the caller's and, after startMonitoring, the monitor thread. Both
// send requests; requests on the control connection are made one at a time.
// Nothing here throws; failures are printed (standard error) and show in the
// results and in the connection record. The passphrase is never printed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct wpa_ctrl;

// Connection state as the screens would show it; copied by value.
struct WifiConnectionInfo {
    bool isConnected = false;  // state COMPLETED, or an address was obtained
    std::string ipAddress;     // "ip_address" of the daemon's status
    int rssiPercentage = 0;    // 0..100
    std::string macAddress;    // "p2p_device_address" of the daemon's status
    uint8_t wifi_status = 0;   // state code, see WifiManage::getWifiStatus
};

// The unit's fixed path, commands and delays. The defaults are the unit's own
// and are what wifi_client uses; tests point them at a fake daemon and
// harmless commands, and shorten the delays.
struct WifiSettings {
    std::string ctrl_path = "/var/run/wpa_supplicant/wlan0";
    // Ends every running DHCP client, whichever interface it serves.
    std::string kill_dhcp_command = "ps|grep udhcpc|grep -v grep|awk '{print $1}'|xargs kill -9";
    // One lease request on wlan0 that ends with a lease or a failure.
    std::string dhcp_command = "udhcpc -i wlan0 -q -n";
    std::string link_down_command = "ip link set wlan0 down";
    std::chrono::milliseconds dhcp_wait{5000};       // lease settles before the status is read
    std::chrono::milliseconds monitor_period{5000};  // between two checks of the monitor loop
    std::chrono::milliseconds retry_wait{5000};      // between two attempts of manualConnect
};

class WifiManage {
public:
    // Opens the control connection; on failure prints a message and keeps
    // none, so that every later request fails without reaching the daemon.
    explicit WifiManage(WifiSettings settings = {});
    // Ends and joins the monitor thread if one was started, then closes the connection.
    ~WifiManage();
    WifiManage(const WifiManage&) = delete;
    WifiManage& operator=(const WifiManage&) = delete;

    // Value of `key` in a daemon reply: the text after "key=" up to the next
    // "\n" or the end. The first occurrence of `key` counts, even inside a
    // longer word; "" when it is absent or not followed by '='.
    static std::string extractValue(const std::string& buffer, const std::string& key);
    // State code of a wpa_state value: DISCONNECTED 0, SCANNING 1,
    // AUTHENTICATING 2, ASSOCIATING 3, ASSOCIATED 4, HANDSHAKE 6, COMPLETED 7;
    // any other text, 4WAY_HANDSHAKE and GROUP_HANDSHAKE among them, 0.
    static uint8_t getWifiStatus(const std::string& wpa_state);

    // Sends `cmd` and updates the connection record from the reply: signal
    // strength from "RSSI=", and for "STATUS" address, MAC and state code.
    void sendCommand(const std::string& cmd);
    // Ends every running DHCP client (see WifiSettings::kill_dhcp_command).
    void killWlan0Processes();
    // Configures network 0 with `ssid` and `password`, saves the daemon's
    // configuration and makes one DHCP attempt. True once the daemon reports
    // an address; monitoring is then switched on. False, sending nothing, for
    // an empty SSID or passphrase or one holding control characters.
    bool connectToWifi(const std::string& ssid, const std::string& password);
    // Asks the daemon; true when its state is COMPLETED. Updates the record.
    bool isConnected();
    // The monitor loop: every monitor_period, while monitoring is on,
    // reconnects when the link is down and refreshes the record. Returns
    // only when the manager is being destroyed. Monitor thread.
    void checkConnectionStatus();
    // Keeps trying connectToWifi, retry_wait apart, while fewer than `timeout`
    // seconds have passed; an attempt under way is not cut short. A timeout
    // of 0 makes no attempt. True on the first successful attempt.
    bool manualConnect(const std::string& ssid, const std::string& password, int timeout);
    // Drops the network, clears the record, ends DHCP clients, switches
    // monitoring off and takes wlan0 down. Waits for a monitor round in
    // progress (it may be in a reconnection attempt) to end first.
    void manualDisconnect();
    // Starts the monitor thread; a second call while it runs changes nothing.
    void startMonitoring();
    // Copy of the connection record, any thread.
    WifiConnectionInfo getConnectionInfo();

private:
    // One request and its reply; false on failure or time-out (the library's).
    bool request(const std::string& cmd, std::string& reply);
    void updateSignal(const std::string& reply);
    void updateStatus(const std::string& reply);
    bool waitOrStop(std::chrono::milliseconds delay);

    const WifiSettings settings_;

    // Null when the daemon could not be reached at construction. Requests go
    // through it one at a time: requestMutex_.
    wpa_ctrl* ctrl = nullptr;
    std::mutex requestMutex_;
    WifiConnectionInfo connectionInfo;  // written by both threads: infoMutex
    std::atomic<bool> isMonitoringEnabled{false};
    // Set by manualConnect, read by the monitor loop: infoMutex.
    std::string currentSsid;
    std::string currentPassword;  // never written to any output
    std::mutex infoMutex;

    // The monitor thread lives from startMonitoring to destruction; the
    // destructor sets stopping_ and wakes its sleep.
    std::thread monitorThread_;
    // Held by one monitor round and by manualDisconnect: a round that began
    // before a disconnect by hand must not reconnect the network after it.
    std::mutex monitorRoundMutex_;
    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    bool stopping_ = false;  // stopMutex_
};

// The unit's Wi-Fi manager, built at load with the default settings (its
// control connection is opened then); nothing in this system drives it.
extern WifiManage wifi_client;
