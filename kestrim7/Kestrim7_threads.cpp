// The controller's three threads and the process thread's request handling.
// Only the display thread talks to the panel; the tick and process threads
// reach the screens through internal frames on the frame queue.
#include "kestrim7/Kestrim7.h"

#include "kestrim7/dgus_module.h"
#include "kestrim7/log/cc_log.h"
#include "kestrim7/net_pending.h"
#include "kestrim7/screen_common.h"
#include "utilities/utils_dwin/dwin.h"
#include "utilities/utils_msg/utils_msg.h"
#include "utilities/utils_sys/utils_sys.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

namespace {

// Lets the panel settle on the menu page before queued frames are parsed.
constexpr std::chrono::milliseconds kAfterBringUp{200};
// A panel that stays on its power-up page (its page switch lost, or it
// keeps restarting) is brought up again no more often than this.
constexpr std::chrono::seconds kBringUpAgainAfter{5};
// After each request: a burst of key presses is carried out one per second
// at most, so the network service never sees two changes back to back.
constexpr std::chrono::milliseconds kAfterRequest{1000};
// Receive buffer of the process thread; every request is 65 bytes.
constexpr size_t kRequestBuffer = 1024;

}  // namespace

void Kestrim7::Thread_DGUS_Function()
{
    const cc::Logger log("2025");
    log.log(cc::DEBUG, "dwin_init ...");
    dwin_init();
    log.log(cc::DEBUG, "dwin_page_init ...");
    for (int id = 0; id < kPageObjects; ++id) page[id] = dwin_page_create(static_cast<uint16_t>(id));
    bring_up_panel(BringUp::Start);
    log.log(cc::DEBUG, "dwin into thread ...");

    for (;;) parse_next_frame();
}

void Kestrim7::bring_up_panel(BringUp why)
{
    if (why == BringUp::Start) {
        dgus_module_init(settings_);
    } else {
        dgus_module_restore();
    }
    dwin_run(PAGE_20_MENU_INFO);
    // At start the first tick applies the backlight and nothing says a panel
    // listens. A restarted panel is on its own project's backlight until then,
    // and the first tick is long gone; it answered with its power-up page, so
    // it is there and shows everything again: a fault's record can end.
    if (why == BringUp::Restart) {
        dgus_hardware_init();
        if (port_is_open()) line_recorder_.line_healthy();
    }
    std::this_thread::sleep_for(kAfterBringUp);
}

void Kestrim7::check_panel_restart()
{
    if (!dwin_parse_page_ok) return;
    if (dwin_parse_page != PAGE_00_START || dwin_page_id == PAGE_00_START) {
        panel_on_power_up_page_ = false;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (panel_on_power_up_page_ && now - panel_brought_up_at_ < kBringUpAgainAfter) return;
    if (!panel_on_power_up_page_) {
        cc::Logger("2025").log(cc::WARNING, "panel restarted (page 0 while on page %d): bringing it up again",
                               dwin_page_id);
        line_recorder_.trigger("panel restarted (page 0 while on page %d)", dwin_page_id);
    }
    panel_on_power_up_page_ = true;
    panel_brought_up_at_ = now;
    bring_up_panel(BringUp::Restart);
}

void Kestrim7::parse_next_frame()
{
    const boost::shared_ptr<QueuedFrame> front = write_msgs_.wait_front();
    // The dispatcher takes an 8-bit length: the routing drops longer panel
    // frames and injected ones are made to fit, so none reaches it here.
    dwin_parse_exe(front->bytes.data(), static_cast<uint8_t>(front->bytes.size()));
    write_msgs_.pop_front();
    check_panel_restart();
}

interface_gdus Kestrim7::tick_status() const
{
    interface_gdus record{};
    record.icon_usb =
        util_get_usb_mount_status(settings_.usb_mount_point, settings_.usb_device_pattern, settings_.sys) ? 1 : 0;
    util_get_system_time(record.data_time);
    return record;
}

void Kestrim7::Thread_Tick_Function()
{
    for (;;) {
        const interface_gdus record = tick_status();
        dgus_interface_send(kIfaceTickAddr, kIfaceTickReg, reinterpret_cast<const uint8_t*>(&record),
                            sizeof record, FrameSource::Tick);
        std::this_thread::sleep_for(settings_.tick_period);
    }
}

void Kestrim7::Thread_Process_Function()
{
    uint8_t buffer[kRequestBuffer];
    for (;;) {
        size_t size = 0;
        // A message too large for the buffer is dropped and gives false.
        if (!msg_queue.wait_message(buffer, sizeof buffer, &size)) continue;
        const interface_proc result = process_request(buffer, size);
        dgus_interface_send(kIfaceProcAddr, kIfaceProcReg, reinterpret_cast<const uint8_t*>(&result),
                            sizeof result, FrameSource::Process);
        std::this_thread::sleep_for(kAfterRequest);
    }
}

interface_proc Kestrim7::process_request(const uint8_t* message, size_t size)
{
    const cc::Logger log("2025");
    log.log(cc::DEBUG, "Received message size %d\n", static_cast<int>(size));
    // A short message leaves the rest of the request zero, so it reads as
    // empty texts rather than as bytes of an earlier request.
    msg_process_data request{};
    std::memcpy(&request, message, size < sizeof request ? size : sizeof request);

    interface_proc result{};
    switch (request.type) {
    case kRequestEthClose:
        result.is_key = 1;
        result.key_reg = kResultEthClose;
        result.key_val = process_eth_close() ? 1 : 0;
        break;
    case kRequestEthDhcp:
        result.is_key = 1;
        result.key_reg = kResultEthDhcp;
        result.key_val = process_eth_dhcp_enable() ? 1 : 0;
        break;
    case kRequestEthStatic:
        result.is_key = 1;
        result.key_reg = kResultEthStatic;
        result.key_val = process_eth_static_enable(request) ? 1 : 0;
        break;
    case kRequestSoftwareRestart:
    case kRequestHardwareReboot:
        // A command that cannot be started at all is a failure like any
        // other: the utilities report it as -1, and whatever they might
        // still raise (an allocation) must not end the process thread.
        try {
            if (request.type == kRequestSoftwareRestart) {
                if (util_restart_software_orvk(settings_.sys) == 0) {
                    log.log(cc::INFO, "...... Restart Software Success......");
                }
            } else if (util_restart_hardware_reboot(settings_.sys) == 0) {
                log.log(cc::INFO, "...... Restart Hardware Success......");
            }
        } catch (const std::exception&) {
        }
        break;
    default:
        break;
    }
    return result;
}

bool Kestrim7::process_eth_close()
{
    return settings_.eth->disableNetwork();
}

bool Kestrim7::process_eth_dhcp_enable()
{
    const cc::Logger log("2025");
    const EthSettings& paths = settings_.eth->settings();
    if (!settings_.eth->eth_dhcp_path_config(paths.dhcp_template, paths.target_config)) {
        log.log(cc::ERROR, "...... ETH IP DHCP Modify  Other Fail......");
        return false;
    }
    if (!settings_.eth->enableNetwork()) {
        log.log(cc::INFO, "...... ETH IP DHCP Enable Fail......");
        return false;
    }
    if (!settings_.eth->restartNetwork()) {
        log.log(cc::INFO, "...... ETH IP DHCP Change Fail......");
        return false;
    }
    log.log(cc::INFO, "...... ETH IP DHCP Change Success......");
    return true;
}

// The record carries what the page showed when the key was pressed; the
// pending settings are applied as they stand now, the alias mask included,
// which the record has no room for.
bool Kestrim7::process_eth_static_enable(const msg_process_data& /*request*/)
{
    const net_pending_values pending = net_pending_read();
    const EthSettings& paths = settings_.eth->settings();
    if (!settings_.eth->eth_static_path_config(pending.ip, pending.mask, pending.gw, pending.ip1, pending.mask1,
                                               paths.static_template, paths.target_config)) {
        cc::Logger("2025").log(cc::ERROR, "...... ETH IP Static Change Fail......");
        return false;
    }
    settings_.eth->restartNetwork();
    return true;
}
