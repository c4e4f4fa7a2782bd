// Every serial hook of utilities/utils_dwin/basic/dwin_iface.h is defined
// here, so the controller's own (kestrim7/iface/) is never linked into the
// target; a hook added there must be added here too, or the link fails.
#include "fuzz/fake_serial.h"

#include "kestrim7/reply_mailbox.h"
#include "utilities/utils_dwin/basic/dwin_iface.h"

#include <cstring>
#include <optional>

namespace fakeserial {

uint16_t page = 0;

namespace {

uint64_t now_ms = 0;

// The controller's own reply mailbox: it takes the page reply only while
// it answers the request written last. Made anew by reset().
std::optional<ReplyMailbox> mailbox;

bool is_page_read(const uint8_t* frame, uint16_t size)
{
    static const uint8_t kPageRead[] = {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01};
    return size == sizeof kPageRead && std::memcmp(frame, kPageRead, sizeof kPageRead) == 0;
}

// A page switch: 5A01 and the page id written to 0x0084.
bool is_page_jump(const uint8_t* frame, uint16_t size)
{
    static const uint8_t kJump[] = {0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01};
    return size == sizeof kJump + 2 && std::memcmp(frame, kJump, sizeof kJump) == 0;
}

}  // namespace

void reset(uint16_t shown_page)
{
    page = shown_page;
    now_ms = 0;
    mailbox.emplace();
}

uint64_t clock_now_ms()
{
    return now_ms;
}

void clock_sleep_ms(uint32_t ms)
{
    now_ms += ms;
}

}  // namespace fakeserial

extern "C" {

int iface_uart_send(uint8_t* buffer, uint16_t size)
{
    using namespace fakeserial;
    mailbox->expect(buffer, size);
    if (is_page_read(buffer, size)) {
        const uint8_t reply[] = {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, static_cast<uint8_t>(page >> 8),
                                 static_cast<uint8_t>(page)};
        mailbox->offer(reply, sizeof reply);
    } else if (is_page_jump(buffer, size)) {
        page = static_cast<uint16_t>(buffer[8] << 8 | buffer[9]);
    }
    return size;
}

int iface_uart_receive(uint8_t* buffer, uint16_t* size)
{
    return fakeserial::mailbox->take(buffer, size);
}

int iface_uart_wait(uint32_t timeout_ms)
{
    using namespace fakeserial;
    // Replies land while the request is written: nothing more can come, so
    // the wait is over at once on the fake clock.
    if (mailbox->read_flag() != 0) return 0;
    clock_sleep_ms(timeout_ms);
    return 2;
}

int iface_read_rx_flag(void)
{
    return fakeserial::mailbox->read_flag();
}

int iface_write_rx_flag(int flag)
{
    return fakeserial::mailbox->write_flag(flag);
}

// Every write goes out at once: nothing is ever left in the output queue.
int iface_uart_baud(void)
{
    return 115200;
}

int iface_uart_out_queued(void)
{
    return 0;
}

}  // extern "C"
