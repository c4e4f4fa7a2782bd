#pragma once
// The controller object the host gets from create(): it owns the panel's
// UART (and opens it again when it goes away), reassembles the panel's
// frames from its reads, hands read replies to
// the display library through the reply mailbox, and keeps the one frame
// queue that the display thread parses. Every frame the display library
// handles passes through that queue, whether the panel sent it or a
// controller thread injected it.
#include "include/ORV3rdController.h"
#include "kestrim7/Kestrim7Settings.h"
#include "kestrim7/dgus_page.h"
#include "kestrim7/frame_queue.h"
#include "kestrim7/line_recorder.h"
#include "kestrim7/reply_mailbox.h"
#include "kestrim7/uart_frame_reader.h"

#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {
class ControllerRig;
}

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
    // output, and then tried again about once a second like a port that was
    // lost (ui_rx_handle_data); start goes on. Then starts the display, tick
    // and process threads, in that order, also when the port failed. Called
    // once, on the thread that runs (or will run) the host's event loop; read
    // completions and the port's reopening then run on that thread.
    void start() override;
    // The first part of start(): configuration, port and first read, and the
    // line recorder's writer, without the controller's threads. Tests of the
    // line alone call it instead of start().
    void start_link();
    // The host is ending the process (the plugin's stop entry): a line
    // recorder file still due is written now. The threads go on until the
    // process ends. Any thread.
    void stop();

    // The thread bodies start() launches; each is an endless loop.
    // Display thread: brings the panel up on the menu page, then parses the
    // frame queue front to back, one frame at a time (parse_next_frame).
    void Thread_DGUS_Function();
    // Waits, without a timer, until the frame queue holds a frame, parses the
    // front one with the display library and removes it; then brings a panel
    // that restarted up again (check_panel_restart). Display thread.
    void parse_next_frame();
    // Why the panel is brought up: the controller started, or the panel did
    // (power cycle, a panel wired in or swapped) and lost what it was shown.
    enum class BringUp { Start, Restart };
    // Puts on the panel what the screens start from, then the menu page 20,
    // after a Restart on an open port tells the line recorder the line is
    // healthy, and pauses 200 ms for the panel to settle. At Start it creates every
    // widget (dgus_module_init) and leaves the backlight set-up to the first
    // tick; at Restart it writes the widgets' state again
    // (dgus_module_restore) and applies the stored backlight set-up at once.
    // Display thread.
    void bring_up_panel(BringUp why);
    // After a dispatch: a page read that the panel answered with its
    // power-up page 0 while the screens put up another page means the panel
    // restarted; it is brought up again, with one WARNING (which triggers the
    // line recorder), and again at most every 5 s while it stays on page 0. A failed read, or a panel on any
    // other page, changes nothing. Display thread.
    void check_panel_restart();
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

    // Blocking write of `size` bytes to the panel. Before the bytes go out it
    // records in the reply mailbox what answers them (ReplyMailbox::expect).
    // Returns the count written, 0 when the port is not open (lost, and not
    // yet open again) or the write failed. Serialised with the port's
    // closing and opening, which wait for a write under way. What goes to
    // an open port is recorded on the line recorder; a read request written
    // again before its answer came triggers it. Display thread only.
    int Uart_Send(const uint8_t* buffer, uint16_t size);
    // The rate in baud start() opened the port with (the configured one, also
    // while the port could not be opened); 0 before start(). Any thread.
    int Uart_Baud() const;
    // Bytes written to the port that have not yet left it (the driver's
    // output queue); 0 when none, when the port is closed or cannot tell.
    // Display thread only.
    int Uart_Out_Queued();
    // The reply mailbox behind the hooks (ReplyMailbox::take, wait,
    // read_flag and write_flag): Uart_Receive and Uart_Wait on the display
    // thread only, the flags from any thread.
    int Uart_Receive(uint8_t* buffer, uint16_t* size);
    int Uart_Wait(uint32_t timeout_ms);
    int read_rx_flag();
    int write_rx_flag(int flag);

    // Injects a frame shaped like the panel's read reply, so the display
    // library dispatches it to the interface widget bound to `addr_iface`:
    // 5A A5, len + 6, 83, addr_iface, len / 2, addr_reg, then `len` bytes of
    // `buffer`, queued as coming from `source`. Returns 0, or 1 (nothing
    // queued, ERROR logged) when `len` is above kInjectMaxPayload. Tick and
    // process threads.
    int dgus_interface_send(uint16_t addr_iface, uint16_t addr_reg, const uint8_t* buffer, uint16_t len,
                            FrameSource source);
    // Queues a copy of `size` bytes from `source` on the frame queue and
    // wakes the display thread (FrameQueue::push: a waiting tick is
    // replaced, a full queue drops its oldest panel frames); returns 0. Any
    // thread.
    int msg_ui_send(const uint8_t* buffer, uint16_t size, FrameSource source);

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

    // Largest payload of an injected frame: with its 9 header bytes it must
    // stay within the 255 bytes the dispatcher's 8-bit length can name.
    static constexpr uint16_t kInjectMaxPayload = 246;

    // The frame queue the display thread parses, for what stands in for that
    // thread or watches the queue's length (the tests).
    FrameQueue& frame_queue() { return write_msgs_; }

private:
    // Closes the port under the outstanding read, as a test of the read
    // chain's end does on the event-loop thread.
    friend class testsupport::ControllerRig;

    boost::asio::serial_port sp;
    // The panel's read frames that answer the request written last, filled
    // by the read completion on the host's event-loop thread and taken by the
    // display thread through the hooks.
    ReplyMailbox uart_rx_mailbox;

    // The display, tick and process threads; set by start(), never joined.
    boost::thread* thread_ui_ = nullptr;
    boost::thread* thread_tick_ = nullptr;
    boost::thread* thread_process_ = nullptr;

    // Buffer of the outstanding read; only the event-loop thread touches it.
    uint8_t ui_uart_buf[2048] = {};

    // The frame queue. The read completion and the tick and process threads
    // append; only the display thread takes the front, which stays valid
    // while it is parsed without the queue's lock (mqMutex, inside it).
    FrameQueue write_msgs_;

    // Arms a read of up to sizeof ui_uart_buf bytes. Event-loop thread, or
    // start() before the loop runs.
    void ui_rx_arm_read();
    // Read completion: feeds the bytes to the frame reader (which records
    // its frames and skipped bytes on the line recorder; the skipped-bytes
    // WARNING triggers it, a read answered tells it the line is healthy),
    // routes each whole frame (uart_rx_rules.h) and
    // re-arms. A port that is gone (end of file,
    // hang-up, I/O error, device removed) goes to port_lost(). Any other
    // failed read is logged once and retried on the same port about once a
    // second, and the line is logged again once a read succeeds. A port
    // closed under the read ends the chain.
    void ui_rx_handle_data(const boost::system::error_code& error, std::size_t bytes_transferred);
    // Opens opened_port_ at opened_baud_ (take_port()) and configures it,
    // both under port_mutex_; then starts a new frame reader, empties the
    // reply mailbox and arms a read. Throws boost::system::system_error on
    // failure, with the port closed again: EBUSY when another program holds
    // the port (its lock, or its exclusive use). Event-loop thread, or
    // start() before the loop runs.
    void open_display_port();
    // Opens `path` into sp, close-on-exec, takes flock(LOCK_EX | LOCK_NB) on
    // it before anything of the line is touched, and makes the line raw.
    // The lock goes with the descriptor whenever sp is closed. Throws as
    // open_display_port() does, sp possibly left open; port_mutex_ held.
    void take_port(const std::string& path);
    // Closes the port (under port_mutex_), logs the loss unless this loss is
    // already logged (marking it on the line recorder and triggering it then),
    // and tries reopen_port() in about a second. A port held by another
    // program is logged as held, once in each loss. Event-loop thread.
    void port_lost(const boost::system::error_code& error);
    // One try of open_display_port(): once it succeeds the return is logged
    // and marked on the line recorder; a failure goes back to port_lost().
    // Event-loop thread.
    void reopen_port();
    // Runs `step` on the event-loop thread once `timer` has waited the retry
    // pause, unless the timer is cancelled meanwhile.
    void after_retry_delay(boost::asio::steady_timer& timer, void (Kestrim7::*step)());
    // Whether the panel's port is open now. Any thread.
    bool port_is_open();

    const Kestrim7Settings settings_;
    // The line's recent frames and marks, written to a file after a fault:
    // the read completion and Uart_Send record, the faults trigger. Its
    // writer thread starts with start_link() and stops with the controller.
    LineRecorder line_recorder_;
    // Display thread only: the panel was last seen on its power-up page
    // with the screens elsewhere, and when it was last brought up for that.
    bool panel_on_power_up_page_ = false;
    std::chrono::steady_clock::time_point panel_brought_up_at_;
    // Reassembles the frames of the reads; made when the port is opened, at
    // its baud rate. Event-loop thread only.
    std::optional<UartFrameReader> rx_reader_;
    // Pause before a failed read is retried; event-loop thread only.
    boost::asio::steady_timer rx_retry_timer_;
    // True from a failed read until the next successful one; event-loop thread only.
    bool rx_failing_ = false;
    // Serialises Uart_Send's write with closing and opening sp: no write
    // goes to a closed descriptor, nor to a reused one.
    std::mutex port_mutex_;
    // Pause before a lost port is opened again; event-loop thread only.
    boost::asio::steady_timer reopen_timer_;
    // True from a loss of the port (or a failed open) until it is open
    // again; event-loop thread only.
    bool port_lost_ = false;
    // True once this loss is logged as a port another program holds;
    // event-loop thread only.
    bool port_held_ = false;
    // The device and rate start() opened, which every reopening uses and the
    // log lines name: the display settings page changes display_port and
    // display_baud on the display thread, for the next start only. Written
    // by start() before the event loop and the threads run.
    std::string opened_port_;
    // The rate start() opened (or tried to open) the port with, for the link
    // layer's wait slices and every reopening. Written before the threads
    // run; atomic because the display thread reads it whenever a read begins.
    std::atomic<int> opened_baud_{0};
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
