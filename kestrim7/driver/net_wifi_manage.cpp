/*
 * Drives wpa_supplicant through its control socket to join, watch and leave a Wi-Fi network on
 * wlan0, and keeps a snapshot of address, state and signal. Commands pass one at a time through
 * request(), and sendCommand() feeds the replies into the snapshot under infoMutex.
 * manualConnect() stores the credentials and repeats connectToWifi(), whose success enables the
 * rounds of the monitor thread that startMonitoring() launches. Those rounds poll the daemon and
 * reconnect with the stored credentials. manualDisconnect() takes the monitor's round lock, so it
 * runs between two rounds and switches them off.
 */
#include "kestrim7/driver/net_wifi_manage.h"

#include "kestrim7/driver/shell_command.h"

#include <wpa_ctrl.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

// The daemon's replies here are short status lists; the library fills at
// most the room given and we terminate after the reported length.
constexpr size_t kReplyBuffer = 256;
// Start of the one command that carries the passphrase.
const char* const kPskCommand = "SET_NETWORK 0 psk ";

void info(const std::string& text) { std::cout << text + "\n" << std::flush; }
void error(const std::string& text) { std::cerr << text + "\n" << std::flush; }

// What a failure message may show of a command: never the passphrase.
std::string printable(const std::string& cmd)
{
    // rfind() with position 0 tests the start of the text only, so the same words further inside
    // another command do not match.
    if (cmd.rfind(kPskCommand, 0) == 0) return "SET_NETWORK 0 psk";
    return cmd;
}

// A line end in a name or passphrase would end the control command early and,
// once SAVE_CONFIG writes it out, add lines of its own to the daemon's
// configuration file.
bool has_control_char(const std::string& text)
{
    // The unsigned type matters: where plain char is signed, the bytes of a UTF-8 name such as
    // 0xC3 would be negative, fall below 0x20 and be rejected.
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// dBm to percent: -30 dBm and stronger is a full signal, below -99 none, and
// the 70 dB between them scale linearly.
int rssi_percent(long dbm)
{
    if (dbm >= -30) return 100;
    if (dbm < -99) return 0;
    // Integer division rounds down: -65 dBm gives 35 * 100 / 70 = 50, -31 gives 98 and -99 gives
    // 1. The two checks above keep the result within 0..100.
    return static_cast<int>((dbm + 100) * 100 / 70);
}

}  // namespace

WifiManage::WifiManage(WifiSettings settings) : settings_(std::move(settings))
{
    // A failed open leaves the object usable but mute: ctrl stays null, request() then returns
    // false each time, and the open is not repeated later.
    ctrl = wpa_ctrl_open(settings_.ctrl_path.c_str());
    if (ctrl == nullptr) error("Failed to connect to wpa_supplicant control interface.");
}

// The order matters: the monitor thread uses ctrl, so it is woken and joined before the handle is
// closed. A round in progress is finished first.
WifiManage::~WifiManage()
{
    {
        std::lock_guard<std::mutex> hold(stopMutex_);
        // Set under the mutex that waitOrStop() holds while testing it; otherwise the notification
        // could fall between that test and the sleep, and the join would last a full period.
        stopping_ = true;
    }
    stopWake_.notify_all();
    if (monitorThread_.joinable()) monitorThread_.join();
    if (ctrl != nullptr) wpa_ctrl_close(ctrl);
}

std::string WifiManage::extractValue(const std::string& buffer, const std::string& key)
{
    const auto at = buffer.find(key);
    if (at == std::string::npos) return "";
    const auto equals = at + key.size();
    if (equals >= buffer.size() || buffer[equals] != '=') return "";
    const auto end = buffer.find('\n', equals + 1);
    return buffer.substr(equals + 1, end == std::string::npos ? std::string::npos : end - equals - 1);
}

uint8_t WifiManage::getWifiStatus(const std::string& wpa_state)
{
    // 5 stays unused: the daemon's own handshake states are 4WAY_HANDSHAKE
    // and GROUP_HANDSHAKE, which the whole-text comparison maps to 0.
    static const struct {
        const char* state;
        uint8_t code;
    } kCodes[] = {{"DISCONNECTED", 0}, {"SCANNING", 1},  {"AUTHENTICATING", 2}, {"ASSOCIATING", 3},
                  {"ASSOCIATED", 4},   {"HANDSHAKE", 6}, {"COMPLETED", 7}};
    for (const auto& entry : kCodes) {
        if (wpa_state == entry.state) return entry.code;
    }
    // Unlisted states and the empty text of a missing wpa_state end here, so 0 means disconnected
    // or unknown.
    return 0;
}

bool WifiManage::request(const std::string& cmd, std::string& reply)
{
    // The library keeps one socket per handle: a second request in flight
    // would read the first one's reply.
    std::lock_guard<std::mutex> hold(requestMutex_);
    if (ctrl == nullptr) return false;
    char buffer[kReplyBuffer];
    size_t length = sizeof buffer - 1;
    // Nonzero covers a failed send as well as a time-out; the caller's reply is left untouched
    // then.
    if (wpa_ctrl_request(ctrl, cmd.c_str(), cmd.size(), buffer, &length, nullptr) != 0) return false;
    reply.assign(buffer, length);
    return true;
}

// Failures are printed and not returned, so a caller that needs the outcome uses request() itself,
// as connectToWifi() and isConnected() do.
void WifiManage::sendCommand(const std::string& cmd)
{
    std::string reply;
    if (!request(cmd, reply)) {
        error("Failed to send command: " + printable(cmd));
        return;
    }
    updateSignal(reply);
    if (cmd == "STATUS") updateStatus(reply);
}

// Runs on the reply to every command; one without "RSSI=" leaves the last percentage in place,
// while an unreadable value replaces it with 0.
void WifiManage::updateSignal(const std::string& reply)
{
    static const std::string kLabel = "RSSI=";
    const auto at = reply.find(kLabel);
    if (at == std::string::npos) return;
    const char* number = reply.c_str() + at + kLabel.size();
    char* after = nullptr;
    const long dbm = std::strtol(number, &after, 10);
    int percent = 0;
    // A value without digits is no measurement either, not 0 dBm.
    if (after == number || (*after != '\0' && *after != '\n')) {
        // The number must be followed by a line end or the end of the reply: "-65\n" passes,
        // "-65x" does not.
        error("Invalid RSSI value: " + std::string(number));
    } else {
        percent = rssi_percent(dbm);
    }
    {
        std::lock_guard<std::mutex> hold(infoMutex);
        connectionInfo.rssiPercentage = percent;
    }
    info("RSSI percentage: " + std::to_string(percent) + "%");
}

void WifiManage::updateStatus(const std::string& reply)
{
    const std::string ip = extractValue(reply, "ip_address");
    const std::string mac = extractValue(reply, "p2p_device_address");
    const uint8_t code = getWifiStatus(extractValue(reply, "wpa_state"));
    {
        // The three values change under one lock, so a reader never sees the address of one reply
        // with the state of another. Missing values are stored as empty, which clears an address
        // the daemon no longer reports.
        std::lock_guard<std::mutex> hold(infoMutex);
        connectionInfo.ipAddress = ip;
        connectionInfo.macAddress = mac;
        connectionInfo.wifi_status = code;
    }
    if (ip.empty()) {
        error("Failed to extract IP address.");
    } else {
        info("IP address: " + ip);
    }
    if (mac.empty()) {
        error("Failed to extract p2p_device_address MAC address.");
    } else {
        info("MAC address: " + mac);
    }
    std::ostringstream text;
    text << "Wifi status: 0x" << std::hex << static_cast<unsigned>(code);
    info(text.str());
}

void WifiManage::killWlan0Processes()
{
    info("Killing existing wlan0 processes...");
    if (run_shell(settings_.kill_dhcp_command) != 0) error("Failed to kill wlan0 processes.");
}

// Rebuilds the daemon's network list, requests a lease and judges success solely by an ip_address
// in the STATUS reply. It blocks for the DHCP command and the wait after it. It takes infoMutex
// itself, so callers must not hold that mutex.
bool WifiManage::connectToWifi(const std::string& ssid, const std::string& password)
{
    if (ssid.empty() || password.empty()) {
        error("SSID or password is empty. Cannot connect.");
        return false;
    }
    if (has_control_char(ssid) || has_control_char(password)) {
        error("SSID or password holds control characters. Cannot connect.");
        return false;
    }
    // The daemon gives a fresh configuration after REMOVE_NETWORK all the id 0.
    const std::vector<std::string> setup = {
        "RECONNECT",
        "REMOVE_NETWORK all",
        "ADD_NETWORK",
        "SET_NETWORK 0 ssid \"" + ssid + "\"",
        kPskCommand + ("\"" + password + "\""),
        "ENABLE_NETWORK 0",
        "SAVE_CONFIG",
    };
    // A refused or unanswered step does not end the sequence; the missing address at the end
    // tells.
    for (const auto& cmd : setup) sendCommand(cmd);
    // Comes before the new DHCP request, since the kill command run after it could end the client
    // just started.
    killWlan0Processes();
    info("Obtaining IP address...");
    if (run_shell(settings_.dhcp_command) != 0) error("Failed to run udhcpc (attempt 1)");
    // Ends early when the object is being destroyed; the status is still asked once after that.
    waitOrStop(settings_.dhcp_wait);
    std::string reply;
    if (request("STATUS", reply)) {
        const std::string ip = extractValue(reply, "ip_address");
        if (!ip.empty()) {
            {
                std::lock_guard<std::mutex> hold(infoMutex);
                connectionInfo.ipAddress = ip;
                connectionInfo.isConnected = true;
            }
            info("Successfully obtained IP address.");
            // Lets the monitor act from the first success on. A later failure leaves the flag
            // alone, so the monitor tries again in its next round.
            isMonitoringEnabled = true;
            return true;
        }
    }
    error("Failed to obtain IP address.");
    std::lock_guard<std::mutex> hold(infoMutex);
    connectionInfo.isConnected = false;
    return false;
}

// Asks the daemon afresh and also stores the answer in the snapshot. No reply counts as not
// connected with code 0. infoMutex is taken after the request, so readers of the snapshot do not
// wait for the daemon.
bool WifiManage::isConnected()
{
    std::string reply;
    const bool answered = request("STATUS", reply);
    const bool connected = answered && reply.find("wpa_state=COMPLETED") != std::string::npos;
    const uint8_t code = answered ? getWifiStatus(extractValue(reply, "wpa_state")) : 0;
    std::lock_guard<std::mutex> hold(infoMutex);
    connectionInfo.isConnected = connected;
    connectionInfo.wifi_status = code;
    return connected;
}

bool WifiManage::waitOrStop(std::chrono::milliseconds delay)
{
    std::unique_lock<std::mutex> hold(stopMutex_);
    // Returns the predicate's value: true when stopping, false when the delay ran out. If
    // stopping_ is already set, it returns without sleeping.
    return stopWake_.wait_for(hold, delay, [this] { return stopping_; });
}

void WifiManage::checkConnectionStatus()
{
    // Waits before the first round too, so nothing is checked until one monitor_period has passed.
    while (!waitOrStop(settings_.monitor_period)) {
        std::lock_guard<std::mutex> round(monitorRoundMutex_);
        // Tested under the round lock, so a round that waited for manualDisconnect() sees the flag
        // it cleared.
        if (!isMonitoringEnabled) continue;
        if (!isConnected()) {
            error("Router might be offline. Trying to reconnect...");
            std::string ssid;
            std::string password;
            {
                // Copies the credentials and releases infoMutex before connecting: connectToWifi()
                // locks the same non-recursive mutex and would otherwise deadlock.
                std::lock_guard<std::mutex> hold(infoMutex);
                ssid = currentSsid;
                password = currentPassword;
            }
            if (connectToWifi(ssid, password)) {
                info("Reconnected to the Wi-Fi network.");
            } else {
                error("Reconnection failed. Will try again later.");
            }
        }
        sendCommand("STATUS");
        sendCommand("SIGNAL_POLL");
    }
}

// Stores the credentials first, so they remain for the monitor even when this call fails. The
// timeout, in seconds, is checked between attempts: zero or less returns false without trying, and
// an attempt under way is not cut short, so the call can outlast it.
bool WifiManage::manualConnect(const std::string& ssid, const std::string& password, int timeout)
{
    {
        std::lock_guard<std::mutex> hold(infoMutex);
        currentSsid = ssid;
        currentPassword = password;
    }
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        if (std::chrono::steady_clock::now() - started >= std::chrono::seconds(timeout)) return false;
        if (connectToWifi(ssid, password)) return true;
        std::this_thread::sleep_for(settings_.retry_wait);
    }
}

void WifiManage::manualDisconnect()
{
    // Held to the end of the function: a reconnect in progress finishes first, and no new round
    // can begin before the flag is cleared and the link is down.
    std::lock_guard<std::mutex> no_round(monitorRoundMutex_);
    // No SAVE_CONFIG: the daemon's saved configuration keeps the last network.
    sendCommand("DISCONNECT");
    sendCommand("REMOVE_NETWORK all");
    {
        std::lock_guard<std::mutex> hold(infoMutex);
        // Resets the whole snapshot, so no old address or signal outlives the connection; the
        // stored credentials stay.
        connectionInfo = WifiConnectionInfo{};
    }
    info("Wi-Fi connection disconnected.");
    killWlan0Processes();
    isMonitoringEnabled = false;
    if (run_shell(settings_.link_down_command) != 0) {
        error("Failed to disable wlan0 interface.");
    } else {
        info("wlan0 interface has been disabled.");
    }
}

void WifiManage::startMonitoring()
{
    // One loop is enough; a second would double every request and reconnect.
    if (monitorThread_.joinable()) {
        info("Wi-Fi monitor is already running.");
        return;
    }
    monitorThread_ = std::thread([this] { checkConnectionStatus(); });
}

WifiConnectionInfo WifiManage::getConnectionInfo()
{
    // The copy for the caller is made while the lock is held, so its fields belong together.
    std::lock_guard<std::mutex> hold(infoMutex);
    return connectionInfo;
}
