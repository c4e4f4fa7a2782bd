#pragma once
// The panel behind the display library's serial hooks for the dispatcher's
// fuzz target (fake_serial.cpp defines the hooks in place of the
// controller's). Every write goes out whole at once, a read of the panel's
// current page (variable 0x0014) is answered at once with `page`, and a page
// switch (the write to 0x0084) changes `page` as the panel would. The port
// runs at 115200 baud and every write leaves it at once.
// Nothing else is answered: other reads time out on the library's clock,
// which is `clock_now_ms` / `clock_sleep_ms` here: a wait for a reply that
// never comes moves the clock on by the whole wait at once, so a read of a
// silent panel costs no real time. Replies go through the controller's own
// reply mailbox (ReplyMailbox). Display thread only, as the real hooks.
#include <cstdint>

namespace fakeserial {

extern uint16_t page;

// A panel showing `shown_page`, the clock at 0 and the mailbox empty and
// expecting nothing, as before the first write. Call before the first use.
void reset(uint16_t shown_page);

// The library's clock for the target (dwin_clock.now_ms / .sleep_ms).
uint64_t clock_now_ms();
void clock_sleep_ms(uint32_t ms);

}  // namespace fakeserial
