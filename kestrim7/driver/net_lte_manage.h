#pragma once
// LTE modem monitor: powers the EC800M module, brings up its network
// interface usb0 and polls the module's AT port for firmware version, IMEI,
// ICCID, signal strength and registration state.
//
// Threads: the caller's (open, close, start, stop, getResults), the polling
// thread, which only posts the start of each cycle, and the I/O thread, which
// runs io_context and alone touches the port, the timer, command_index,
// retry_count and the reply parser. Nothing here throws to the caller; every
// failure is printed ("[ERROR] ..." on standard error, the rest on standard
// output) and otherwise ignored.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>

#include "kestrim7/driver/at_reply.h"

// Latest results of the polling; all empty, 0 or false until replies arrive.
struct LteInfo {
    std::string version;      // firmware revision from "ATI"
    std::string imei;         // from "AT+CGSN"
    std::string iccid;        // from "AT+QCCID", or the text of a SIM error
    int signal_strength = 0;  // percent, from "AT+CSQ"
    int net_status = 0;       // registration status number of "AT+CGREG?"
    bool isConnected = false; // net_status is 1 (registered, home network)
};

// The unit's fixed paths, commands and delays. The defaults are the unit's
// own and are what lte_client uses; tests point them at temporary files,
// a pseudo-terminal and harmless commands, and shorten the delays.
struct LteSettings {
    std::string port = "/dev/ttyEC800M";
    std::string power_file = "/proc/rp_gpio/4g_pwr";
    std::string reset_file = "/proc/rp_gpio/4g_rst";
    // Folder whose "<interface>/operstate" exists while the interface does.
    std::string net_class_dir = "/sys/class/net/";
    // Ends an earlier DHCP client of usb0 (any process whose ps line names usb0).
    std::string kill_usb0_command = "ps|grep usb0|grep -v grep|awk '{print $1}'|xargs kill -9";
    // One lease request on usb0 that ends with a lease or a failure.
    std::string dhcp_command = "udhcpc -i usb0 -q -n";
    // Run as "<ifconfig> usb0 down" at power-down.
    std::string ifconfig_command = "ifconfig";
    std::chrono::milliseconds response_timeout{1000};
    std::chrono::milliseconds cycle_period{5000};
    std::chrono::milliseconds power_on_delay{200};   // power line low before reset released
    std::chrono::milliseconds reset_delay{2000};     // module boots after reset
    std::chrono::milliseconds settle_delay{2000};    // after DHCP and after the data call
    std::chrono::milliseconds open_retry_delay{1000};
    std::chrono::milliseconds power_off_delay{1000};
};

// True when "<netClassDir><interfaceName>/operstate" can be opened, that is
// while the kernel knows the interface.
bool checkNetworkInterface(const std::string& interfaceName, const std::string& netClassDir = "/sys/class/net/");

class LTEManage : public std::enable_shared_from_this<LTEManage> {
public:
    // Builds the members and the command list; starts nothing.
    explicit LTEManage(LteSettings settings = {});
    // stop, then releases the work guard, stops io_context and joins the I/O thread.
    ~LTEManage();
    LTEManage(const LTEManage&) = delete;
    LTEManage& operator=(const LTEManage&) = delete;

    // Power-up: power line "0", 200 ms, reset line "0", 2 s, open the port
    // (ten attempts), then start whether or not the port opened. Stops early,
    // starting nothing, when a control file cannot be written. Caller's thread.
    void openLteModule();
    // stop, close the port, take usb0 down, power line "1", 1 s. Caller's thread.
    void closeLteModule();
    // DHCP on usb0, the data-call command "AT+QNETDEVCTL=1,1,1", then the
    // polling thread and (once) the I/O thread. A second call while polling
    // runs prints a message and changes nothing. Caller's thread.
    void start();
    // Ends the polling thread; the I/O thread stays for a later start.
    // Caller's thread, never the I/O thread.
    void stop();
    // Copy of the latest results, any thread.
    LteInfo getResults();

    // Opens and configures the port: at most ten attempts, 1 s apart.
    void setSerialOptions(unsigned baud_rate);
    // Replaces the content of `filePath` with `content`; false when the file
    // cannot be opened.
    bool writeToFile(const std::string& filePath, const std::string& content);

    // Steps of the command flow, public as the manager's interface names
    // them. Only the I/O thread runs them (or start, before that thread exists).
    void sendNextCommand(uint8_t index);
    void sendATCommand(const std::string& command);
    void processResponseLine(const std::string& line);
    void setNetworkRegistrationStatus(int status_num);
    void handleQCCIDError(const std::string& line);

private:
    void initCommands();
    void armTimeout();
    void cancelTimeout();
    void onWriteDone(const boost::system::error_code& ec);
    void startRead();
    void onRead(const boost::system::error_code& ec);
    void retryOrSkip();
    bool advance();
    void sendDataCall();
    void openPort(unsigned baud_rate, boost::system::error_code& ec);
    void pollLoop();
    // Runs `job` on the I/O thread and waits for it, or right here while that
    // thread does not exist yet (then nothing else touches the port).
    template <typename Job>
    void onIoThread(Job job);

    const LteSettings settings_;

    boost::asio::io_context io_context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_guard;
    boost::asio::serial_port serial_;
    // Bytes from the modem not yet taken as lines; a cut line waits here.
    // I/O thread only.
    std::string response_buffer_;
    std::vector<std::string> commands;
    // I/O thread only, like everything down to timer_.
    size_t command_index = 0;
    LteInfo results;  // written on the I/O thread, read by getResults: resultsMutex
    int retry_count = 0;
    boost::asio::deadline_timer timer_;
    // The command the time-out, retry rule and reply parser refer to: the
    // cycle's command, or the data-call command sent by start.
    std::string current_command_;
    bool current_is_cycle_ = false;
    bool read_pending_ = false;
    // Bumped by every arming and cancelling of timer_: an expiry already
    // queued when the timer was re-armed or cancelled sees a newer number and
    // does nothing, which cancel() alone cannot promise.
    unsigned timeout_serial_ = 0;
    // The reply to "AT+CGSN" holds the modem's echo of the command, then the
    // IMEI; this is set between the two. It stays across reads and cycles,
    // and each send of a command clears it.
    bool awaiting_imei_ = false;

    std::atomic<bool> running{false};
    // Lets stop end the polling thread's sleep at once instead of after it.
    std::mutex pollMutex_;
    std::condition_variable pollWake_;
    // Both created and joined on the caller's thread only.
    std::thread measurementThread;
    std::thread io_context_thread;
    std::mutex resultsMutex;
};

// The unit's LTE manager, built at load with the default settings; nothing
// in this system drives it.
extern LTEManage lte_client;
