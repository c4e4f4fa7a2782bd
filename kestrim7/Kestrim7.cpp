#include "kestrim7/Kestrim7.h"

#include "kestrim7/log/cc_log.h"
#include "kestrim7/sqlite/orvdevice_db.h"
#include "kestrim7/uart_rx_rules.h"
#include "utilities/utils_dwin/basic/dwin_trans.h"

#include <boost/asio/write.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>

Kestrim7* gKestrim7 = nullptr;
std::string display_port;
std::string display_baud;
const std::string kestrim7_port = "kestrim7_port";
const std::string kestrim7_baud = "kestrim7_baud";

namespace {

// A panel line that failed, or a port that is gone, is tried again this
// often; short enough that a replugged adapter comes back at once, long
// enough not to spin on a dead one.
constexpr std::chrono::seconds kRxRetryDelay{1};

// Leading decimal digits of the configured text, as the unit's tools have
// always read it: "9600x" is 9600, "fast" is 0. Clamped to int, where a plain
// conversion would be undefined; the port refuses such a rate anyway.
int baud_from_text(const std::string& text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

[[noreturn]] void throw_system_error(int error, const char* what)
{
    throw boost::system::system_error(boost::system::error_code(error, boost::system::system_category()), what);
}

}  // namespace

Kestrim7::Kestrim7(std::shared_ptr<ORVDeviceIoControl> driverManager, boost::asio::io_context& ioService,
                   std::vector<boost::shared_ptr<device>> devList, Kestrim7Settings settings)
    : ORV3rdController(std::move(driverManager), ioService, devList),
      sp(ioService),
      settings_(std::move(settings)),
      line_recorder_(settings_.line_recorder, kSecretEntries, std::size(kSecretEntries)),
      rx_retry_timer_(ioService),
      reopen_timer_(ioService)
{
    cc::Logger("2025").log(cc::INFO, "Kestrim7.so init success ...");
    for (const auto& d : devList) {
        if (d) std::printf("device_name:%s data_id:%u\n", d->device_name.c_str(), d->data_id);
    }
}

bool Kestrim7::SendDeviceData(uint32_t data_id, int dev_type, int c_type, uint8_t* data, int len)
{
    return true;
}

int Kestrim7::DeviceIoControl(int64_t data_id, int32_t action, std::string parameter)
{
    cc::Logger("2025").log(cc::DEBUG, "Kestrim7::DeviceIoControl,data_id:%lld action:%d str:%s",
                           static_cast<long long>(data_id), action, parameter.c_str());
    return 0;
}

void Kestrim7::start()
{
    start_link();
    // Threads are handed out to boost::thread objects that live as long as
    // the process; nothing ever joins or stops them.
    thread_ui_ = new boost::thread(&Kestrim7::Thread_DGUS_Function, this);
    thread_tick_ = new boost::thread(&Kestrim7::Thread_Tick_Function, this);
    thread_process_ = new boost::thread(&Kestrim7::Thread_Process_Function, this);
}

void Kestrim7::start_link()
{
    const cc::Logger log("2025");
    // First use of the store: made here, before any controller thread exists,
    // because its singleton is created without a lock.
    Sqlite_db& store = SqliteDbHolder::Instance();
    store.Init();
    log.log(cc::INFO, "Start --- Kestrim7 Device");

    display_port = store.ConfigGetKey(kestrim7_port);
    if (display_port.empty()) {
        log.log(cc::ERROR, "display_port is empty");
        display_port = settings_.default_port;
    }
    log.log(cc::INFO, "Start --- >display_port:%s", display_port.c_str());

    display_baud = store.ConfigGetKey(kestrim7_baud);
    if (display_baud.empty()) {
        log.log(cc::ERROR, "display_baud is empty");
        display_baud = settings_.default_baud;
    }
    const int baud = baud_from_text(display_baud);
    log.log(cc::INFO, "Start --- >display_baud str:%s val:%d", display_baud.c_str(), baud);

    // What the display page changes later is for the next start; the port
    // is opened again, after a loss, as it was opened now.
    opened_port_ = display_port;
    opened_baud_ = baud;
    line_recorder_.set_line(opened_port_, baud);
    line_recorder_.start();
    try {
        open_display_port();
    } catch (const boost::system::system_error& e) {
        std::printf("in SPDev open dc failed %s\n", e.what());
        // An adapter plugged in later, or one whose driver was not ready yet.
        port_lost(e.code());
    }
}

void Kestrim7::open_display_port()
{
    {
        std::lock_guard<std::mutex> hold(port_mutex_);
        try {
            take_port(opened_port_);
            // Drop what the line buffered before we owned it: stale touch
            // reports and half frames would otherwise reach the queue as the
            // first read.
            tcflush(sp.native_handle(), TCIOFLUSH);
            sp.set_option(boost::asio::serial_port::baud_rate(static_cast<unsigned int>(opened_baud_)));
            sp.set_option(boost::asio::serial_port::flow_control(boost::asio::serial_port::flow_control::none));
            sp.set_option(boost::asio::serial_port::parity(boost::asio::serial_port::parity::none));
            sp.set_option(boost::asio::serial_port::character_size(8));
        } catch (const boost::system::system_error&) {
            // A port that opened but refused its settings would talk at the
            // wrong rate; closed, every write reports 0 bytes.
            boost::system::error_code ignored;
            sp.close(ignored);
            throw;
        }
    }
    // Nothing from before the port opened belongs to what the display
    // thread asks from now on.
    rx_reader_.emplace(dwin_frame_stale_ms(opened_baud_), [this](bool skipped, const uint8_t* bytes, std::size_t size) {
        if (skipped)
            line_recorder_.record_skipped(bytes, size);
        else
            line_recorder_.record_from_panel(bytes, size);
    });
    uart_rx_mailbox.clear();
    ui_rx_arm_read();
}

void Kestrim7::take_port(const std::string& path)
{
    // Opened here rather than by sp.open(), which would set the line up
    // before the lock says whether the port is ours to touch; close-on-exec
    // from the start, so that no command the process thread runs meanwhile
    // inherits the port (a daemon started by one would keep the lock).
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw_system_error(errno, "open");
    boost::system::error_code assigned;
    sp.assign(fd, assigned);
    if (assigned) {
        ::close(fd);
        throw boost::system::system_error(assigned, "open");
    }
    // One controller per panel: a second one on the same port would pull
    // the panel over from the one already drawing on it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) throw_system_error(errno == EWOULDBLOCK ? EBUSY : errno, "lock");
    // The raw line sp.open() would have made.
    termios line{};
    if (tcgetattr(fd, &line) != 0) throw_system_error(errno, "open");
    cfmakeraw(&line);
    line.c_iflag |= IGNPAR;
    line.c_cflag |= CREAD | CLOCAL;
    if (tcsetattr(fd, TCSANOW, &line) != 0) throw_system_error(errno, "open");
}

void Kestrim7::port_lost(const boost::system::error_code& error)
{
    {
        std::lock_guard<std::mutex> hold(port_mutex_);
        boost::system::error_code ignored;
        sp.close(ignored);
    }
    const bool held = error == boost::system::errc::device_or_resource_busy;
    if (held && !port_held_) {
        port_held_ = true;
        cc::Logger("2025").log(cc::ERROR, "panel UART %s is held by another program; trying again every second",
                               opened_port_.c_str());
    } else if (!held && !port_lost_) {
        cc::Logger("2025").log(cc::ERROR, "panel UART %s lost: %s; opening it again every second",
                               opened_port_.c_str(), error.message().c_str());
    }
    if (!port_lost_) {
        port_lost_ = true;
        const std::string why =
            "panel UART " + opened_port_ + ": " + (held ? std::string("held by another program") : error.message());
        line_recorder_.mark_lost(why.c_str());
        line_recorder_.trigger("port lost: %s", why.c_str());
    }
    after_retry_delay(reopen_timer_, &Kestrim7::reopen_port);
}

void Kestrim7::after_retry_delay(boost::asio::steady_timer& timer, void (Kestrim7::*step)())
{
    timer.expires_after(kRxRetryDelay);
    timer.async_wait([this, step](const boost::system::error_code& cancelled) {
        if (!cancelled) (this->*step)();
    });
}

void Kestrim7::reopen_port()
{
    try {
        open_display_port();
    } catch (const boost::system::system_error& e) {
        port_lost(e.code());
        return;
    }
    port_lost_ = false;
    port_held_ = false;
    // A read that failed before the loss belongs to the old descriptor.
    rx_failing_ = false;
    line_recorder_.mark_back();
    cc::Logger("2025").log(cc::INFO, "panel UART %s open again", opened_port_.c_str());
}

void Kestrim7::ui_rx_arm_read()
{
    sp.async_read_some(boost::asio::buffer(ui_uart_buf, sizeof ui_uart_buf),
                       [this](const boost::system::error_code& error, std::size_t bytes_transferred) {
                           ui_rx_handle_data(error, bytes_transferred);
                       });
}

void Kestrim7::ui_rx_handle_data(const boost::system::error_code& error, std::size_t bytes_transferred)
{
    if (error) {
        switch (uart_rx_error_action(error)) {
        case UartRxErrorAction::Stop:
            return;
        case UartRxErrorAction::Reopen:
            port_lost(error);
            return;
        case UartRxErrorAction::RetryLater:
            break;
        }
        if (!rx_failing_) {
            rx_failing_ = true;
            cc::Logger("2025").log(cc::ERROR, "panel UART %s read failed: %s; retrying every second",
                                   opened_port_.c_str(), error.message().c_str());
        }
        after_retry_delay(rx_retry_timer_, &Kestrim7::ui_rx_arm_read);
        return;
    }
    if (rx_failing_) {
        rx_failing_ = false;
        cc::Logger("2025").log(cc::INFO, "panel UART %s reads again", opened_port_.c_str());
    }

    const auto arrival = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    rx_reader_->feed(ui_uart_buf, bytes_transferred, static_cast<uint64_t>(arrival.count()));
    UartFrameReader::Frame frame;
    while (rx_reader_->next_frame(&frame)) {
        const UartFrameRoute route = uart_frame_route(frame.data(), frame.size());
        if (route.too_long) {
            cc::Logger("2025").log(cc::WARNING, "panel UART %s: frame of %zu bytes for 0x%02X%02X dropped, over %zu",
                                   opened_port_.c_str(), frame.size(), frame[4], frame[5], kUartDispatchFrameMax);
            continue;
        }
        if (route.mailbox && uart_rx_mailbox.offer(frame.data(), frame.size())) line_recorder_.line_healthy();
        if (route.frame_queue) msg_ui_send(frame.data(), static_cast<uint16_t>(frame.size()), FrameSource::Panel);
    }
    if (const std::size_t skipped = rx_reader_->take_skip_report()) {
        cc::Logger("2025").log(cc::WARNING, "panel UART %s: %zu bytes outside frames skipped", opened_port_.c_str(),
                               skipped);
        line_recorder_.trigger("%zu bytes outside frames skipped", skipped);
    }
    ui_rx_arm_read();
}

int Kestrim7::Uart_Send(const uint8_t* buffer, uint16_t size)
{
    // Recorded before the bytes go out: a fast panel's reply can land while
    // the write returns.
    if (uart_rx_mailbox.expect(buffer, size)) {
        line_recorder_.trigger("read of 0x%02X%02X sent again, unanswered", buffer[DWIN_FRAME_ADDR_HIGH_INDEX],
                               buffer[DWIN_FRAME_ADDR_LOW_INDEX]);
    }
    // Held for the whole write, so the event-loop thread never closes the
    // descriptor under it, nor opens another one with the same number.
    std::lock_guard<std::mutex> hold(port_mutex_);
    if (!sp.is_open()) return 0;
    // Before the write, so the panel's answer is never recorded ahead of it.
    line_recorder_.record_to_panel(buffer, size);
    boost::system::error_code error;
    const std::size_t written = boost::asio::write(sp, boost::asio::buffer(buffer, size), error);
    return error ? 0 : static_cast<int>(written);
}

bool Kestrim7::port_is_open()
{
    std::lock_guard<std::mutex> hold(port_mutex_);
    return sp.is_open();
}

void Kestrim7::stop()
{
    line_recorder_.stop();
}

int Kestrim7::Uart_Baud() const
{
    return opened_baud_;
}

int Kestrim7::Uart_Out_Queued()
{
    // The descriptor must not be closed or reused while it is asked.
    std::lock_guard<std::mutex> hold(port_mutex_);
    if (!sp.is_open()) return 0;
    int queued = 0;
    if (ioctl(sp.native_handle(), TIOCOUTQ, &queued) != 0) return 0;
    return queued > 0 ? queued : 0;
}

int Kestrim7::Uart_Receive(uint8_t* buffer, uint16_t* size)
{
    return uart_rx_mailbox.take(buffer, size);
}

int Kestrim7::Uart_Wait(uint32_t timeout_ms)
{
    return uart_rx_mailbox.wait(timeout_ms);
}

int Kestrim7::read_rx_flag()
{
    return uart_rx_mailbox.read_flag();
}

int Kestrim7::write_rx_flag(int flag)
{
    return uart_rx_mailbox.write_flag(flag);
}

int Kestrim7::dgus_interface_send(uint16_t addr_iface, uint16_t addr_reg, const uint8_t* buffer, uint16_t len,
                                  FrameSource source)
{
    if (len > kInjectMaxPayload) {
        cc::Logger("2025").log(cc::ERROR, "dgus_interface_send: %u bytes for 0x%04X do not fit a frame", len,
                               addr_iface);
        return 1;
    }
    // A variable read frame from the interface widget's address, as the
    // panel would report it: the word count, the register address, the record.
    constexpr uint8_t kRecordOffset = 3;
    data_pack_t pack;
    const uint16_t frame_len =
        dwin_pack_init(&pack, DWIN_CMD_VAR_READ, addr_iface, static_cast<uint8_t>(kRecordOffset + len));
    pack.data[0] = static_cast<uint8_t>(len / 2);
    pack.data[1] = static_cast<uint8_t>(addr_reg >> 8);
    pack.data[2] = static_cast<uint8_t>(addr_reg & 0xFF);
    std::memcpy(pack.data + kRecordOffset, buffer, len);
    return msg_ui_send(reinterpret_cast<const uint8_t*>(&pack), frame_len, source);
}

int Kestrim7::msg_ui_send(const uint8_t* buffer, uint16_t size, FrameSource source)
{
    write_msgs_.push(buffer, size, source);
    return 0;
}
