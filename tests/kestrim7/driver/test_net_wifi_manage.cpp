/*
 * Runs WifiManage against a fake wpa_supplicant on a real Unix datagram socket and judges it by
 * the requests the fake logged, the words its shell commands appended to a log file, the text it
 * printed and the connection info it reports. Settings are fixed before a WifiManage is built,
 * while the fake's replies may change at any moment, even under a running monitor. The monitor
 * tests therefore wait for a request count or a stored value to change, and use plain sleeps just
 * to show that nothing more happens.
 */
#include "kestrim7/driver/net_wifi_manage.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/kestrim7/driver/captured_output.h"
#include "tests/kestrim7/driver/request_log.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Stands in for wpa_supplicant's control socket: a Unix datagram server that
// answers each request from a table ("OK\n" for anything not in it) and
// records what it was asked. After the command named by vanishAfter() it
// answers once more and then closes its socket, so that every later request
// fails at once, as with a daemon that has gone.
class FakeWpaDaemon {
public:
    explicit FakeWpaDaemon(std::string path) : path_(std::move(path))
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path needs room for its terminating zero, because strcpy below checks nothing: with
        // the 108-byte sun_path of Linux, 107 characters fit and 108 are refused.
        if (fd_ < 0 || path_.size() >= sizeof address.sun_path) throw std::runtime_error("no control socket");
        std::strcpy(address.sun_path, path_.c_str());
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot bind " + path_);
        }
        // Started last, once the socket is bound and fd_ is final. A client may send as soon as
        // the constructor returns, since the socket queues datagrams until serve() reads them.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeWpaDaemon()
    {
        stop_ = true;
        // Joining comes before fd_ is touched, because serve() sets it to -1 without a lock when
        // it vanishes. The wait is short: serve() looks at stop_ again after at most 10 ms of
        // silence.
        thread_.join();
        if (fd_ >= 0) close(fd_);
        // Closing a Unix socket leaves its file behind, and so does vanishing, so the name is
        // removed here in either case.
        unlink(path_.c_str());
    }

    // Matches the whole request text exactly and replaces an earlier reply to the same command. It
    // may be called while the server thread runs; the next lookup sees the new reply.
    void answer(const std::string& command, const std::string& reply)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        replies_[command] = reply;
    }
    void vanishAfter(const std::string& command)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        vanish_after_ = command;
    }

    // A request is logged before its reply is sent, so a client that has its answer can count on
    // the entry being there.
    radiotest::RequestLog requests;

private:
    void serve()
    {
        while (!stop_) {
            pollfd ready{fd_, POLLIN, 0};
            // A time-out and a poll error both lead back to the check of stop_, which is what lets
            // the destructor end an idle server.
            if (poll(&ready, 1, 10) <= 0) continue;
            char request[4096];
            sockaddr_un from{};
            socklen_t from_length = sizeof from;
            const ssize_t n = recvfrom(fd_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
            if (n < 0) continue;
            // A datagram carries one whole command with no terminating zero, so its length comes
            // from recvfrom.
            const std::string command(request, static_cast<size_t>(n));
            requests.add(command);
            std::string reply = "OK\n";
            bool vanish = false;
            {
                // The reply is copied under the lock and sent after it is released, so a test
                // calling answer() does not wait for the send.
                std::lock_guard<std::mutex> hold(mutex_);
                const auto found = replies_.find(command);
                if (found != replies_.end()) reply = found->second;
                vanish = command == vanish_after_;
            }
            // Refusing input before the last reply makes the client's next
            // send fail at once (EPIPE) instead of after its reply time-out.
            if (vanish) shutdown(fd_, SHUT_RD);
            sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), from_length);
            if (vanish) {
                close(fd_);
                // Tells the destructor that the descriptor is already closed; closing the same
                // number again could hit one opened since by other code.
                fd_ = -1;
                return;
            }
        }
    }

    std::string path_;
    int fd_ = -1;
    // Guards replies_ and vanish_after_, which the test thread writes and the server thread reads.
    std::mutex mutex_;
    std::map<std::string, std::string> replies_;
    std::string vanish_after_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The two device addresses differ so that a test can tell which one was taken. Several keys also
// sit inside others, such as "ssid" in "bssid" and "address" in "ip_address", which matters to a
// plain text search.
const char* const kStatusCompleted =
    "bssid=a4:2b:b0:11:22:33\nfreq=2437\nssid=site-ap\nid=0\nmode=station\nkey_mgmt=WPA2-PSK\n"
    "wpa_state=COMPLETED\nip_address=192.168.8.23\np2p_device_address=02:11:22:33:44:55\n"
    "address=00:11:22:33:44:55\n";
const char* const kPassphrase = "Gr33n-Field-Pass";

using radiotest::capture;
using radiotest::occurrences;
using radiotest::Printed;

class WifiManageTest : public ::testing::Test {
protected:
    WifiManageTest() : daemon(dir.file("wlan0"))
    {
        settings.ctrl_path = dir.file("wlan0");
        // The three commands append a word to one file instead of touching the machine's network,
        // so the file shows which ran and in what order.
        settings.kill_dhcp_command = "echo kill >> " + dir.file("commands.log");
        settings.dhcp_command = "echo udhcpc >> " + dir.file("commands.log");
        settings.link_down_command = "echo down >> " + dir.file("commands.log");
        settings.dhcp_wait = 0ms;
        // Short enough that the 100 ms sleeps in the monitor test span about five periods.
        settings.monitor_period = 20ms;
        settings.retry_wait = 0ms;
    }


    // The file appears with the first command, so its absence is reported as an empty string.
    std::string commandsRun() { return dir.exists("commands.log") ? dir.read("commands.log") : ""; }

    // Must stay ahead of daemon: the socket lives in this directory, and reverse destruction
    // closes it before the directory goes.
    testsupport::TempDir dir;
    FakeWpaDaemon daemon;
    WifiSettings settings;
};

struct RssiCase {
    const char* name;
    // Must contain "RSSI=", because the test cuts the reply there to build the expected error
    // text.
    const char* reply;
    int percent;
    bool invalid;
};

class WifiRssi : public WifiManageTest, public ::testing::WithParamInterface<RssiCase> {};

TEST_P(WifiRssi, PercentFromSignalPoll)
{
    const auto& c = GetParam();
    WifiManage wifi(settings);
    // Start from a full signal, so that 0 is a result, not the default.
    daemon.answer("SIGNAL_POLL", "RSSI=-20\n");
    capture([&] { wifi.sendCommand("SIGNAL_POLL"); });
    ASSERT_EQ(wifi.getConnectionInfo().rssiPercentage, 100);

    daemon.answer("SIGNAL_POLL", c.reply);
    const Printed printed = capture([&] { wifi.sendCommand("SIGNAL_POLL"); });
    EXPECT_EQ(wifi.getConnectionInfo().rssiPercentage, c.percent);
    EXPECT_EQ(printed.out, "RSSI percentage: " + std::to_string(c.percent) + "%\n");
    // The error is expected to quote everything after "RSSI=", later lines included. For NoNumber
    // that is a line end followed by "LINKSPEED=65\n", and the percentage line still reports 0%.
    const std::string rest = std::string(c.reply).substr(std::string(c.reply).find("RSSI=") + 5);
    EXPECT_EQ(printed.err, c.invalid ? "Invalid RSSI value: " + rest + "\n" : "");
}

// The expected values fit (rssi + 100) * 100 / 70, cut to a whole number and held between 0 and
// 100: -31 gives 6900 / 70 = 98, -55 gives 4500 / 70 = 64 and -99 gives 100 / 70 = 1.
const RssiCase kRssiCases[] = {
    {"Minus30", "RSSI=-30", 100, false},
    {"Minus31", "RSSI=-31\n", 98, false},
    {"Minus65", "RSSI=-65\n", 50, false},
    {"Minus99", "RSSI=-99\n", 1, false},
    {"Minus100", "RSSI=-100\n", 0, false},
    {"FollowedByMoreValues", "RSSI=-55\nLINKSPEED=65\nNOISE=9999\nFREQUENCY=2437\n", 64, false},
    {"UnitOnTheSameLine", "RSSI=-55dBm\nLINKSPEED=65\n", 0, true},
    {"NoNumber", "RSSI=\nLINKSPEED=65\n", 0, true},
};
INSTANTIATE_TEST_SUITE_P(SignalPoll, WifiRssi, ::testing::ValuesIn(kRssiCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct StateCase {
    const char* state;
    uint8_t code;
};

class WifiState : public WifiManageTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(WifiState, StatusGivesCodeAddressAndMac)
{
    const auto& c = GetParam();
    std::string status = kStatusCompleted;
    // 9 is the length of "COMPLETED"; the rest of the reply stays, so the addresses are expected
    // in every state.
    status.replace(status.find("COMPLETED"), 9, c.state);
    daemon.answer("STATUS", status);
    WifiManage wifi(settings);
    const Printed printed = capture([&] { wifi.sendCommand("STATUS"); });
    const WifiConnectionInfo info = wifi.getConnectionInfo();
    EXPECT_EQ(info.wifi_status, c.code);
    EXPECT_EQ(info.ipAddress, "192.168.8.23");
    // This is the value of p2p_device_address, not of the plain address line that follows it.
    EXPECT_EQ(info.macAddress, "02:11:22:33:44:55");
    std::ostringstream hex;
    // Without the cast a uint8_t would be streamed as a character instead of a number.
    hex << std::hex << static_cast<unsigned>(c.code);
    EXPECT_EQ(printed.out, "IP address: 192.168.8.23\nMAC address: 02:11:22:33:44:55\nWifi status: 0x" + hex.str() + "\n");

    EXPECT_EQ(wifi.isConnected(), c.code == 7);
    EXPECT_EQ(wifi.getConnectionInfo().wifi_status, c.code);
}

// The state is compared as a whole: 4WAY_HANDSHAKE and GROUP_HANDSHAKE contain HANDSHAKE, yet give
// 0 and not 6.
INSTANTIATE_TEST_SUITE_P(WpaState, WifiState,
                         ::testing::Values(StateCase{"COMPLETED", 7}, StateCase{"4WAY_HANDSHAKE", 0},
                                           StateCase{"GROUP_HANDSHAKE", 0}, StateCase{"HANDSHAKE", 6},
                                           StateCase{"ASSOCIATED", 4}, StateCase{"SCANNING", 1}),
                         [](const auto& info) { return std::string(info.param.state); });

TEST_F(WifiManageTest, StatusWithoutAddressesReportsBoth)
{
    // The plain address line is there on purpose: it must not be accepted in place of the missing
    // p2p_device_address.
    daemon.answer("STATUS", "wpa_state=SCANNING\naddress=00:11:22:33:44:55\n");
    WifiManage wifi(settings);
    const Printed printed = capture([&] { wifi.sendCommand("STATUS"); });
    EXPECT_EQ(printed.err, "Failed to extract IP address.\nFailed to extract p2p_device_address MAC address.\n");
    EXPECT_EQ(wifi.getConnectionInfo().wifi_status, 1);
}

TEST_F(WifiManageTest, ExtractValueTakesTheFirstOccurrenceOfTheKey)
{
    // The last line has no line end, so a value must also be able to end with the text.
    const std::string reply = "bssid=aa\nip_address=10.0.0.7\naddress=00:11\nkey\nwpa_state=COMPLETED";
    EXPECT_EQ(WifiManage::extractValue(reply, "ip_address"), "10.0.0.7");
    EXPECT_EQ(WifiManage::extractValue(reply, "wpa_state"), "COMPLETED");
    // A caller has to pick a key whose first occurrence is the right one: in kStatusCompleted,
    // "address" would likewise give 192.168.8.23.
    EXPECT_EQ(WifiManage::extractValue(reply, "address"), "10.0.0.7");  // inside ip_address
    EXPECT_EQ(WifiManage::extractValue(reply, "bss"), "");               // "bssid" goes on with 'i'
    EXPECT_EQ(WifiManage::extractValue(reply, "freq"), "");
}

struct ConnectCase {
    const char* name;
    const char* status;
    bool connected;
    const char* message;
};

class WifiConnect : public WifiManageTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(WifiConnect, ConfiguresNetworkZeroThenOneDhcpAttempt)
{
    const auto& c = GetParam();
    daemon.answer("STATUS", c.status);
    WifiManage wifi(settings);
    bool connected = false;
    const Printed printed = capture([&] { connected = wifi.connectToWifi("site-ap", kPassphrase); });
    EXPECT_EQ(connected, c.connected);
    // The comparison is exact, so the single STATUS also proves a single look for an address. The
    // quotes belong to the commands: wpa_supplicant reads a quoted psk as a passphrase and an
    // unquoted one as a hexadecimal key.
    const std::vector<std::string> expected = {
        "RECONNECT",
        "REMOVE_NETWORK all",
        "ADD_NETWORK",
        "SET_NETWORK 0 ssid \"site-ap\"",
        std::string("SET_NETWORK 0 psk \"") + kPassphrase + "\"",
        "ENABLE_NETWORK 0",
        "SAVE_CONFIG",
        "STATUS",
    };
    EXPECT_EQ(daemon.requests.all(), expected);
    // The old DHCP client is ended before the new one starts, once each, whether or not an address
    // follows.
    EXPECT_EQ(commandsRun(), "kill\nudhcpc\n");
    EXPECT_NE((printed.out + printed.err).find(c.message), std::string::npos);
    EXPECT_EQ(wifi.getConnectionInfo().isConnected, c.connected);
    EXPECT_EQ(wifi.getConnectionInfo().ipAddress, c.connected ? "192.168.8.23" : "");
    EXPECT_EQ((printed.out + printed.err).find(kPassphrase), std::string::npos);
}

const ConnectCase kConnectCases[] = {
    {"AddressObtained", kStatusCompleted, true, "Obtaining IP address...\nSuccessfully obtained IP address.\n"},
    {"NoAddress", "wpa_state=ASSOCIATING\n", false, "Failed to obtain IP address.\n"},
};
INSTANTIATE_TEST_SUITE_P(ConnectToWifi, WifiConnect, ::testing::ValuesIn(kConnectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WifiManageTest, RefusesUnusableCredentialsWithoutSendingAnything)
{
    const struct {
        const char* ssid;
        const char* password;
        const char* message;
    } cases[] = {
        {"site-ap", "", "SSID or password is empty. Cannot connect.\n"},
        {"", kPassphrase, "SSID or password is empty. Cannot connect.\n"},
        // A line end would end the command and add lines to the saved configuration.
        {"site-ap", "pass\"\nnetwork={", "SSID or password holds control characters. Cannot connect.\n"},
    };
    WifiManage wifi(settings);
    for (const auto& c : cases) {
        // Starts as true so that the false below can come from nothing but the call.
        bool connected = true;
        const Printed printed = capture([&] { connected = wifi.connectToWifi(c.ssid, c.password); });
        EXPECT_FALSE(connected);
        EXPECT_EQ(printed.err, c.message);
    }
    EXPECT_TRUE(daemon.requests.all().empty());
    EXPECT_EQ(commandsRun(), "");
}

TEST_F(WifiManageTest, ManualConnectWithTimeoutZeroMakesNoAttempt)
{
    // With this reply an attempt would succeed, so the first false is due to the zero timeout
    // alone.
    daemon.answer("STATUS", kStatusCompleted);
    WifiManage wifi(settings);
    EXPECT_FALSE(wifi.manualConnect("site-ap", kPassphrase, 0));
    EXPECT_TRUE(daemon.requests.all().empty());
    EXPECT_TRUE(wifi.manualConnect("site-ap", kPassphrase, 5));
    EXPECT_EQ(daemon.requests.count("SAVE_CONFIG"), 1u);
}

TEST_F(WifiManageTest, AbsentDaemonFailsEveryRequest)
{
    // The fixture's daemon still runs on its own path; this one has no socket behind it.
    settings.ctrl_path = dir.file("no-daemon");
    const Printed printed = capture([&] {
        WifiManage wifi(settings);
        EXPECT_FALSE(wifi.isConnected());
        wifi.sendCommand("STATUS");
        EXPECT_FALSE(wifi.connectToWifi("site-ap", kPassphrase));
        EXPECT_EQ(wifi.getConnectionInfo().wifi_status, 0);
    });
    // Position 0 means that this message comes before any other error. WifiManage is built inside
    // capture() so that output from its construction is recorded too.
    EXPECT_EQ(printed.err.find("Failed to connect to wpa_supplicant control interface.\n"), 0u);
    EXPECT_NE(printed.err.find("Failed to send command: STATUS\n"), std::string::npos);
    EXPECT_NE(printed.err.find("Failed to send command: SET_NETWORK 0 psk\n"), std::string::npos);
    EXPECT_NE(printed.err.find("Failed to obtain IP address.\n"), std::string::npos);
    EXPECT_EQ((printed.out + printed.err).find(kPassphrase), std::string::npos);
}

TEST_F(WifiManageTest, FailedPassphraseCommandHidesThePassphrase)
{
    // The text must equal the request to the last quote. The ssid command still gets its answer,
    // which makes the psk command the first to fail.
    daemon.vanishAfter("SET_NETWORK 0 ssid \"site-ap\"");
    const Printed printed = capture([&] {
        WifiManage wifi(settings);
        EXPECT_FALSE(wifi.connectToWifi("site-ap", kPassphrase));
    });
    EXPECT_NE(printed.err.find("Failed to send command: SET_NETWORK 0 psk\n"), std::string::npos) << printed.err;
    // SAVE_CONFIG comes after the failed psk command, so a failed step does not stop the sequence.
    EXPECT_NE(printed.err.find("Failed to send command: SAVE_CONFIG\n"), std::string::npos);
    EXPECT_EQ(printed.out.find(kPassphrase), std::string::npos);
    EXPECT_EQ(printed.err.find(kPassphrase), std::string::npos);
}

TEST_F(WifiManageTest, DisconnectByHandDuringAReconnectionStaysDisconnected)
{
    settings.dhcp_wait = 300ms;  // each attempt waits this long for its lease
    daemon.answer("STATUS", kStatusCompleted);
    capture([&] {
        WifiManage wifi(settings);
        wifi.startMonitoring();
        // A failed ASSERT leaves just this lambda; the code after capture() still runs.
        ASSERT_TRUE(wifi.manualConnect("site-ap", kPassphrase, 5));
        daemon.answer("STATUS", "wpa_state=DISCONNECTED\n");
        // The monitor's attempt has begun; it would succeed if left alone.
        ASSERT_TRUE(testsupport::eventually([&] { return daemon.requests.count("RECONNECT") >= 2; }));
        daemon.answer("STATUS", kStatusCompleted);
        wifi.manualDisconnect();
        // Counted after manualDisconnect() has returned, so a request sent before that is not
        // mistaken for a new attempt.
        const size_t attempts = daemon.requests.count("RECONNECT");
        std::this_thread::sleep_for(settings.dhcp_wait + 200ms);  // past the end of that attempt
        EXPECT_FALSE(wifi.getConnectionInfo().isConnected);
        EXPECT_EQ(wifi.getConnectionInfo().ipAddress, "");
        EXPECT_EQ(daemon.requests.count("RECONNECT"), attempts);
    });
}

TEST_F(WifiManageTest, MonitorReconnectsUntilDisconnectedByHand)
{
    daemon.answer("STATUS", kStatusCompleted);
    daemon.answer("SIGNAL_POLL", "RSSI=-65\nLINKSPEED=65\n");
    const Printed printed = capture([&] {
        WifiManage wifi(settings);
        wifi.startMonitoring();
        wifi.startMonitoring();
        // Monitoring is off until a connection succeeds: the loop only sleeps.
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(daemon.requests.all().empty());

        ASSERT_TRUE(wifi.manualConnect("site-ap", kPassphrase, 5));
        // The poll's answer is stored after the request went out: wait for it.
        EXPECT_TRUE(testsupport::eventually([&] { return wifi.getConnectionInfo().rssiPercentage == 50; }));

        // The router goes away: the loop reconnects with the stored network.
        daemon.answer("STATUS", "wpa_state=DISCONNECTED\n");
        // The first RECONNECT belongs to manualConnect() and the second to the monitor. The third
        // shows that the monitor's first attempt has ended in failure, which the message checked
        // below needs.
        ASSERT_TRUE(testsupport::eventually([&] { return daemon.requests.count("RECONNECT") >= 3; }));
        // Associated again and holding an address: the next attempt succeeds.
        daemon.answer("STATUS", "wpa_state=ASSOCIATED\nip_address=192.168.8.23\n");
        const size_t attempts = daemon.requests.count("RECONNECT");
        // An attempt already under way may have used the old reply. The next one runs wholly on
        // the new reply, and the second RECONNECT shows that it has finished. The loop keeps going
        // because ASSOCIATED is not the connected state, even with an address.
        ASSERT_TRUE(testsupport::eventually([&] { return daemon.requests.count("RECONNECT") >= attempts + 2; }));
        daemon.answer("STATUS", kStatusCompleted);
        ASSERT_TRUE(testsupport::eventually([&] { return wifi.getConnectionInfo().isConnected; }));

        wifi.manualDisconnect();
        EXPECT_EQ(wifi.getConnectionInfo().ipAddress, "");
        const size_t requests = daemon.requests.all().size();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(daemon.requests.all().size(), requests);
    });
    EXPECT_EQ(occurrences(printed.out, "Wi-Fi monitor is already running.\n"), 1u);
    EXPECT_NE(printed.err.find("Router might be offline. Trying to reconnect...\n"), std::string::npos);
    EXPECT_NE(printed.err.find("Reconnection failed. Will try again later.\n"), std::string::npos);
    EXPECT_NE(printed.out.find("Reconnected to the Wi-Fi network.\n"), std::string::npos);
    EXPECT_NE(printed.out.find("Wi-Fi connection disconnected.\n"), std::string::npos);
    EXPECT_NE(printed.out.find("wlan0 interface has been disabled.\n"), std::string::npos);
    // Kept in one variable so that begin() and end() belong to the same container.
    const auto all = daemon.requests.all();
    EXPECT_NE(std::find(all.begin(), all.end(), "DISCONNECT"), all.end());
    EXPECT_EQ((printed.out + printed.err).find(kPassphrase), std::string::npos);
    // Searched for rather than compared in full, because the number of kill and udhcpc lines
    // depends on how many attempts the monitor made.
    EXPECT_NE(commandsRun().find("down\n"), std::string::npos);
}

}  // namespace
