#pragma once
// The controller object the host gets from create(): it owns the panel's
// UART, hands the panel's replies to the display library through the reply
// slot, and keeps the one frame queue that the display thread parses. Every
// frame the display library handles passes through that queue, whether the
// panel sent it or a controller thread injected it.
#include "include/ORV3rdController.h"
#include "kestrim7/Kestrim7Settings.h"
#include "kestrim7/dgus_page.h"

#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class Kestrim7 : public ORV3rdController {
public:
    // Builds the members and logs the host's device list; touches nothing else.
    Kestrim7(std::shared_ptr<ORVDeviceIoControl> driverManager, boost::asio::io_context& ioService,
             std::vector<boost::shared_ptr<device>> devList, Kestrim7Settings settings = Kestrim7Settings());
    ~Kestrim7() = default;

    // Accepts and drops the host's data push; always true.
    bool SendDeviceData(uint32_t data_id, int dev_type, int c_type, uint8_t* data, int len) override;
    // Logs the request at DEBUG; always 0.
    int DeviceIoControl(int64_t data_id, int32_t action, std::string parameter) override;
    // Reads the panel's port and baud rate from the configuration store, opens
    // and configures the port on the host's event loop and arms the first read.
    // A port that cannot be opened or configured is reported on standard
    // output and start goes on. Then starts the display, tick and process
    // threads, in that order, also when the port failed. Called once, on the
    // thread that runs (or will run) the host's event loop; read completions
    // then run on that thread.
    void start() override;
    // The first part of start(): configuration, port and first read, without
    // the threads. Tests of the line alone call it instead of start().
    void start_link();

    // The thread bodies start() launches; each is an endless loop.
    // Display thread: brings the panel up on the menu page, then parses the
    // frame queue front to back, one frame at a time.
    void Thread_DGUS_Function();
    // Tick thread: injects the status record to 0x2000 once a second.
    void Thread_Tick_Function();
    // Process thread: takes the requests of msg_queue one at a time, carries
    // each out, injects its result to 0x2001 and pauses a second.
    void Thread_Process_Function();

    // Carries out one request (`size` bytes, at most the first 65 read) and
    // returns its result record, zero-filled apart from what the request
    // sets. Logs the received size first. Process thread.
    interface_proc process_request(const uint8_t* message, size_t size);
    // Request code 1: eth0 down. True when the command could be run.
    bool process_eth_close();
    // Request code 2: DHCP configuration from its template, eth0 up, network
    // service restart. True only when all three succeed.
    bool process_eth_dhcp_enable();
    // Request code 3: static configuration from the pending static settings
    // (net_pending.h, read now), then a network service restart whose result
    // is not judged. True when the configuration was written.
    bool process_eth_static_enable(const msg_process_data& request);
    // The tick record: USB mount state and local time, the rest zero.
    interface_gdus tick_status() const;

    const Kestrim7Settings& settings() const { return settings_; }

    // Blocking write of `size` bytes to the panel. Returns the count written,
    // 0 when the port is not open or the write failed. Display thread only.
    int Uart_Send(const uint8_t* buffer, uint16_t size);
    // Takes the reply slot: 2 when it is empty; otherwise copies the chunk
    // into `buffer` (room for 64 bytes), stores its length in *size, empties
    // the slot and returns 0. Display thread only.
    int Uart_Receive(uint8_t* buffer, uint16_t* size);
    // 1 while the reply slot holds a chunk not yet taken, else 0. Any thread.
    int read_rx_flag();
    // Sets the slot's flag (0 discards an untaken chunk); returns `flag`. Any thread.
    int write_rx_flag(int flag);

    // Injects a frame shaped like the panel's read reply, so the display
    // library dispatches it to the interface widget bound to `addr_iface`:
    // 5A A5, len + 6, 83, addr_iface, len / 2, addr_reg, then `len` bytes of
    // `buffer`. Returns 0, or 1 (nothing queued, ERROR logged) when `len` is
    // above kInjectMaxPayload. Tick and process threads.
    int dgus_interface_send(uint16_t addr_iface, uint16_t addr_reg, const uint8_t* buffer, uint16_t len);
    // Appends a copy of `size` bytes to the frame queue; returns 0. Any thread.
    int msg_ui_send(const uint8_t* buffer, uint16_t size);

    // Current signals of device `id` from the host (I/O control 803, inside
    // the LockDeviceData bracket) into the table `kv_buf` (kSignalTableEntries
    // strings, kestrim7/signal_table.h) in the host's form, *kv_len the
    // entries filled; `update_time` (20 bytes, may be null) takes the time of
    // the data when the object carries it. 0 success; 1 the call failed or
    // did not answer with an object; 8 a reply that is not one address.
    // Table and count are untouched on failure. Display thread.
    int device_get_data_803(uint32_t id, std::string* kv_buf, size_t* kv_len, char* update_time);
    // The same from the cache entry "device_signal_data_<id>", in the
    // cache's form. 0 success (an empty entry too, with *kv_len 0); -1 a null
    // argument; -2 unreadable JSON; -3 the entry cannot be read; -4 not a
    // JSON object. *kv_len is 0 after every failure but -1. Display thread.
    int device_get_data_cache(uint32_t id, std::string* kv_buf, size_t* kv_len);

    // Largest payload of an injected frame: its 9 header bytes and the payload
    // share a 256-byte work area, and its length byte counts payload + 6.
    static constexpr uint16_t kInjectMaxPayload = 247;

    using Frame = std::vector<uint8_t>;

    // Reply slot, written by the read completion on the host's event-loop
    // thread and taken by the display thread through the hooks; all three
    // are guarded by rx_slot_mutex_, so a chunk is never seen half written.
    int uart_rx_flag = 0;  // 1 while uart_rx_buff holds an untaken chunk
    boost::asio::serial_port sp;
    uint8_t uart_rx_buff[64] = {};
    int uart_rx_len = 0;

    // The display, tick and process threads; set by start(), never joined.
    boost::thread* thread_ui_ = nullptr;
    boost::thread* thread_tick_ = nullptr;
    boost::thread* thread_process_ = nullptr;

    // Buffer of the outstanding read; only the event-loop thread touches it.
    uint8_t ui_uart_buf[2048] = {};

    // The frame queue. The read completion and the tick and process threads
    // append; only the display thread peeks at and removes the front, so the
    // front element stays valid while it is parsed without the lock.
    std::deque<boost::shared_ptr<Frame>> write_msgs_;
    // Guards write_msgs_; held only for one append, peek or removal.
    std::mutex mqMutex;

private:
    // Arms a read of up to sizeof ui_uart_buf bytes. Event-loop thread, or
    // start() before the loop runs.
    void ui_rx_arm_read();
    // Read completion: routes the chunk (uart_rx_rules.h) and re-arms. A
    // failed read is logged once and retried about once a second, and the
    // line is logged again once a read succeeds; a closed port ends the chain.
    void ui_rx_handle_data(const boost::system::error_code& error, std::size_t bytes_transferred);
    // Opens and configures the port and arms the first read. Throws
    // boost::system::system_error on failure; start() catches it.
    void open_display_port(int baud);

    const Kestrim7Settings settings_;
    std::mutex rx_slot_mutex_;
    // Pause before a failed read is retried; event-loop thread only.
    boost::asio::steady_timer rx_retry_timer_;
    // True from a failed read until the next successful one; event-loop thread only.
    bool rx_failing_ = false;
    // The device start() opened, for the read completion's log lines: the
    // display settings page changes display_port on the display thread.
    // Written by start() before the event loop and the threads run.
    std::string opened_port_;
};

// The one controller, set by create(); the serial hooks reach it here. Null
// before create(), and then every hook reports an empty, closed line.
extern Kestrim7* gKestrim7;

// The panel's UART device and baud rate: start() reads them from the
// configuration store (or their defaults) before any controller thread runs;
// afterwards only the display thread touches them (the display settings page
// edits them for the next start).
extern std::string display_port;
extern std::string display_baud;

// Names of the configuration keys that hold the panel's UART and baud rate.
extern const std::string kestrim7_port;
extern const std::string kestrim7_baud;
