#include "kestrim7/driver/net_lte_manage.h"

#include "kestrim7/driver/shell_command.h"

#include <fstream>
#include <future>
#include <iostream>

#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

namespace {

const char* const kInterface = "usb0";
// Vendor command that opens the module's data call and its usb0 network device.
const char* const kDataCallCommand = "AT+QNETDEVCTL=1,1,1\r\n";
constexpr unsigned kBaudRate = 115200;
constexpr int kOpenAttempts = 10;
// Repetitions after the first try; every command is tried at most three times.
constexpr int kRetries = 2;

// Several messages end with a command, which brings its own "\r\n".
void say(std::ostream& os, const std::string& text)
{
    if (!text.empty() && text.back() == '\n') {
        os << text << std::flush;
    } else {
        os << text + "\n" << std::flush;
    }
}
void info(const std::string& text) { say(std::cout, text); }
void error(const std::string& text) { say(std::cerr, text); }

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Rest of `line` from `pos`; "" when the line is shorter.
std::string rest_from(const std::string& line, size_t pos) { return pos < line.size() ? line.substr(pos) : ""; }

}  // namespace

bool checkNetworkInterface(const std::string& interfaceName, const std::string& netClassDir)
{
    return std::ifstream(netClassDir + interfaceName + "/operstate").is_open();
}

LTEManage::LTEManage(LteSettings settings)
    : settings_(std::move(settings)),
      work_guard(boost::asio::make_work_guard(io_context)),
      serial_(io_context),
      timer_(io_context)
{
    initCommands();
}

LTEManage::~LTEManage()
{
    stop();
    work_guard.reset();
    io_context.stop();
    if (io_context_thread.joinable()) io_context_thread.join();
}

void LTEManage::initCommands()
{
    commands = {"ATI\r\n", "AT+CGSN\r\n", "AT+QCCID\r\n", "AT+CSQ\r\n", "AT+CGREG?\r\n"};
}

template <typename Job>
void LTEManage::onIoThread(Job job)
{
    if (!io_context_thread.joinable()) {
        job();
        return;
    }
    std::promise<void> done;
    boost::asio::post(io_context, [&] {
        job();
        done.set_value();
    });
    done.get_future().wait();
}

void LTEManage::openLteModule()
{
    // "0" on both lines is the unit's GPIO driver's power-up; its timing is the module's.
    if (!writeToFile(settings_.power_file, "0")) return;
    std::this_thread::sleep_for(settings_.power_on_delay);
    if (!writeToFile(settings_.reset_file, "0")) return;
    std::this_thread::sleep_for(settings_.reset_delay);
    setSerialOptions(kBaudRate);
    start();
}

void LTEManage::closeLteModule()
{
    stop();
    onIoThread([this] {
        if (!serial_.is_open()) return;
        info("[INFO] Serial now port closed.");
        // Nothing can answer on a closed port: the pending time-out would only
        // retry into it.
        cancelTimeout();
        boost::system::error_code ec;
        serial_.close(ec);
        if (ec) {
            error("[ERROR] Failed to close serial port: " + ec.message());
        } else {
            info("[INFO] Serial port closed successfully.");
        }
    });
    const std::string name = kInterface;
    if (checkNetworkInterface(name, settings_.net_class_dir)) {
        info("网卡 " + name + " 存在，正在关闭...");
        const int rc = run_shell(settings_.ifconfig_command + " " + name + " down");
        if (rc != 0) {
            error("关闭网卡 " + name + " 失败，返回码: " + std::to_string(rc));
        } else {
            info("网卡 " + name + " 已成功关闭");
        }
    } else {
        info("网卡 " + name + " 不存在，无需操作");
    }
    writeToFile(settings_.power_file, "1");
    std::this_thread::sleep_for(settings_.power_off_delay);
}

void LTEManage::start()
{
    if (measurementThread.joinable()) {
        error("[ERROR] Measurement thread is already running. Skipping start operation.");
        return;
    }
    // An earlier DHCP client of usb0 would hold on to a stale lease.
    run_shell(settings_.kill_usb0_command);
    run_shell(settings_.dhcp_command);
    std::this_thread::sleep_for(settings_.settle_delay);
    if (io_context_thread.joinable()) {
        boost::asio::post(io_context, [this] { sendDataCall(); });
        std::this_thread::sleep_for(settings_.settle_delay);
    } else {
        // No I/O thread yet: serve the data call's reply, time-out and retries
        // here while waiting, so its "OK" is consumed before the first cycle
        // and is not taken for the answer to "ATI".
        sendDataCall();
        io_context.run_for(settings_.settle_delay);
    }
    running = true;
    measurementThread = std::thread([this] { pollLoop(); });
    if (io_context_thread.joinable()) {
        error("[ERROR] io_context_thread is already running. Skipping start operation.");
    } else {
        io_context_thread = std::thread([this] { io_context.run(); });
        info("[INFO] LTEManage started successfully.");
    }
}

void LTEManage::stop()
{
    {
        std::lock_guard<std::mutex> hold(pollMutex_);
        running = false;
    }
    pollWake_.notify_all();
    if (measurementThread.joinable()) measurementThread.join();
    info("[INFO] LTEManage stopped successfully.");
}

LteInfo LTEManage::getResults()
{
    std::lock_guard<std::mutex> hold(resultsMutex);  // the I/O thread writes them
    return results;
}

void LTEManage::setSerialOptions(unsigned baud_rate)
{
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        bool already_open = false;
        boost::system::error_code ec;
        onIoThread([&] {
            already_open = serial_.is_open();
            if (!already_open) openPort(baud_rate, ec);
        });
        if (already_open) {
            error("[ERROR] Serial port is already open. Skipping open operation.");
            return;
        }
        if (!ec) {
            info("[INFO] Serial port opened and configured successfully.");
            return;
        }
        error("[ERROR] Failed to initialize serial port (attempt " + std::to_string(attempt) + "): " + ec.message());
        if (attempt < kOpenAttempts) std::this_thread::sleep_for(settings_.open_retry_delay);
    }
    error("[ERROR] Failed to open serial port after " + std::to_string(kOpenAttempts) + " attempts. Exiting.");
}

void LTEManage::openPort(unsigned baud_rate, boost::system::error_code& ec)
{
    using boost::asio::serial_port_base;
    serial_.open(settings_.port, ec);
    if (!ec) serial_.set_option(serial_port_base::baud_rate(baud_rate), ec);
    if (!ec) serial_.set_option(serial_port_base::character_size(8), ec);
    if (!ec) serial_.set_option(serial_port_base::stop_bits(serial_port_base::stop_bits::one), ec);
    if (!ec) serial_.set_option(serial_port_base::parity(serial_port_base::parity::none), ec);
    if (!ec) serial_.set_option(serial_port_base::flow_control(serial_port_base::flow_control::none), ec);
    if (ec && serial_.is_open()) {
        // A half-configured port would make the next attempt report "already open".
        boost::system::error_code ignored;
        serial_.close(ignored);
    }
}

bool LTEManage::writeToFile(const std::string& filePath, const std::string& content)
{
    std::ofstream file(filePath, std::ios::out | std::ios::trunc);
    if (!file.is_open()) {
        error("[ERROR] Failed to open " + filePath);
        return false;
    }
    file << content;
    file.close();
    // A driver file can refuse the value itself; that is no success either.
    if (file.fail()) {
        error("[ERROR] Failed to write to " + filePath);
        return false;
    }
    info("[INFO] Successfully wrote to file: " + filePath);
    return true;
}

void LTEManage::pollLoop()
{
    while (running) {
        // A new cycle simply starts over, finished or not.
        boost::asio::post(io_context, [this] {
            command_index = 0;
            sendNextCommand(0);
        });
        std::unique_lock<std::mutex> hold(pollMutex_);
        pollWake_.wait_for(hold, settings_.cycle_period, [this] { return !running; });
    }
}

void LTEManage::sendDataCall()
{
    current_is_cycle_ = false;
    retry_count = 0;
    sendATCommand(kDataCallCommand);
}

void LTEManage::sendNextCommand(uint8_t index)
{
    if (index >= commands.size()) return;
    command_index = index;
    retry_count = 0;
    current_is_cycle_ = true;
    sendATCommand(commands[index]);
}

void LTEManage::sendATCommand(const std::string& command)
{
    current_command_ = command;
    // Every try is echoed anew; a flag left over from a try that failed after
    // its echo would take the next echo for the IMEI.
    awaiting_imei_ = false;
    info("[INFO] Sending command: " + command);
    armTimeout();
    // The bytes must outlive the write; a new cycle may send again before an
    // earlier write to a stuck port has completed.
    auto bytes = std::make_shared<const std::string>(command);
    boost::asio::async_write(serial_, boost::asio::buffer(*bytes),
                             [this, bytes](const boost::system::error_code& ec, size_t) { onWriteDone(ec); });
}

void LTEManage::armTimeout()
{
    const unsigned serial = ++timeout_serial_;
    // The error_code forms throughout: a throw here would unwind io_context.run().
    boost::system::error_code ignored;
    timer_.expires_from_now(boost::posix_time::milliseconds(settings_.response_timeout.count()), ignored);
    timer_.async_wait([this, serial](const boost::system::error_code& ec) {
        if (ec || serial != timeout_serial_) return;  // cancelled or re-armed
        error("[ERROR] Command timed out: " + current_command_);
        retryOrSkip();
    });
}

void LTEManage::cancelTimeout()
{
    ++timeout_serial_;
    boost::system::error_code ignored;
    timer_.cancel(ignored);
}

void LTEManage::onWriteDone(const boost::system::error_code& ec)
{
    if (ec == boost::asio::error::operation_aborted) return;  // we closed the port
    if (ec) {
        error("[ERROR] Write error: " + ec.message());
        retryOrSkip();
        return;
    }
    if (!read_pending_) startRead();
}

void LTEManage::startRead()
{
    read_pending_ = true;
    boost::asio::async_read_until(serial_, boost::asio::dynamic_buffer(response_buffer_), "\r\n",
                                  [this](const boost::system::error_code& ec, size_t) { onRead(ec); });
}

void LTEManage::onRead(const boost::system::error_code& ec)
{
    read_pending_ = false;
    cancelTimeout();
    if (ec == boost::asio::error::operation_aborted) return;  // we closed the port
    if (ec) {
        error("[ERROR] Read error: " + ec.message());
        retryOrSkip();
        return;
    }
    std::string line;
    while (at_take_line(response_buffer_, line)) {
        if (line.empty()) continue;
        info("[DEBUG] Received line: " + line);
        if (line == "OK") {
            info("[INFO] Command executed successfully: " + current_command_);
            // At the end of a cycle the rest waits in the buffer for the next one.
            if (!advance()) return;
        } else if (contains(line, "ERROR")) {
            error("[ERROR] Command failed: " + current_command_);
            if (contains(current_command_, "AT+QCCID")) {
                handleQCCIDError(line);
            } else {
                retryOrSkip();
            }
        } else {
            processResponseLine(line);
        }
    }
    startRead();
}

void LTEManage::retryOrSkip()
{
    if (retry_count >= kRetries) {
        error("[ERROR] Failed after 2 retries. Skipping to next command: " + current_command_);
        // A failed write leaves the try's time-out armed; it must not count
        // against the next command, or restart a cycle that has ended.
        cancelTimeout();
        advance();
        return;
    }
    ++retry_count;
    info("[INFO] Retrying command (" + std::to_string(retry_count) + "/2): " + current_command_);
    sendATCommand(current_command_);
}

bool LTEManage::advance()
{
    if (!current_is_cycle_) return false;  // the data call is no step of the cycle
    ++command_index;
    if (command_index >= commands.size()) {
        command_index = 0;
        return false;
    }
    if (running) sendNextCommand(static_cast<uint8_t>(command_index));
    return true;
}

void LTEManage::processResponseLine(const std::string& line)
{
    const std::string& command = current_command_;
    if (contains(command, "AT+CSQ")) {
        int percent = 0;
        if (!at_signal_percent(line, percent)) return;
        {
            std::lock_guard<std::mutex> hold(resultsMutex);
            results.signal_strength = percent;
        }
        info("[INFO] Signal Strength: " + std::to_string(percent) + "%");
    } else if (contains(command, "ATI")) {
        const auto label = line.find("Revision:");
        if (label == std::string::npos) return;
        // Skips "Revision:" and the blank after it.
        const std::string version = rest_from(line, label + 10);
        {
            std::lock_guard<std::mutex> hold(resultsMutex);
            results.version = version;
        }
        info("[INFO] Version: " + version);
    } else if (contains(command, "AT+CGSN")) {
        // The IMEI line carries no label; only its place after the echo marks it.
        if (!awaiting_imei_) {
            awaiting_imei_ = line == "AT+CGSN";
            return;
        }
        {
            std::lock_guard<std::mutex> hold(resultsMutex);
            results.imei = line;
        }
        info("[INFO] IMEI: " + line);
        awaiting_imei_ = false;
    } else if (contains(command, "AT+QCCID")) {
        if (!contains(line, "+QCCID:")) return;
        const std::string iccid = rest_from(line, line.find(':') + 2);
        {
            std::lock_guard<std::mutex> hold(resultsMutex);
            results.iccid = iccid;
        }
        info("[INFO] ICCID: " + iccid);
    } else if (contains(command, "AT+CGREG?")) {
        if (!contains(line, ",")) return;
        int status = 0;
        std::string reason;
        if (at_registration_status(line, status, reason)) {
            setNetworkRegistrationStatus(status);
        } else {
            error("[ERROR] Failed to convert network status to integer: " + reason);
        }
    }
}

void LTEManage::setNetworkRegistrationStatus(int status_num)
{
    {
        std::lock_guard<std::mutex> hold(resultsMutex);
        results.net_status = status_num;
        results.isConnected = status_num == 1;
    }
    info(std::string("[INFO] Network Registration Status: ") + at_registration_text(status_num));
}

void LTEManage::handleQCCIDError(const std::string& line)
{
    int code = 0;
    const char* text = at_cme_error_code(line, code) ? at_sim_error_text(code) : nullptr;
    if (text == nullptr) {
        retryOrSkip();
        return;
    }
    {
        std::lock_guard<std::mutex> hold(resultsMutex);
        results.iccid = text;
    }
    error(std::string("[ERROR] QCCID Error: ") + text);
    // A missing or locked SIM does not change by asking again.
    advance();
}
