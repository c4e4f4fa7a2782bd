#ifndef DWIN_IFACE_H
#define DWIN_IFACE_H
/* The serial hooks the display library needs from whoever owns the panel's port.
 * The controller provides them (kestrim7/iface/); tests may provide their own.
 * The far side keeps a mailbox of the panel's read frames (register and
 * variable reads, whole frames of up to 64 bytes) that arrived since it was
 * last emptied; it holds only frames with the command and address of the read
 * request written last (a written write request expects nothing). All seven
 * are called from the display thread only. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Blocking write of `size` bytes to the panel; returns the count written, 0 after an error.
 * A 7-byte read request (5A A5 04 81/83, address, count) is recorded as what
 * the mailbox waits for before its bytes go out; any other frame expects nothing. */
int iface_uart_send(uint8_t *buffer, uint16_t size);
/* Takes the oldest frame of the mailbox: 2 when it is empty; else copies it into
 * `buffer` (room for 64 bytes), stores its length in `size`, returns 0. */
int iface_uart_receive(uint8_t *buffer, uint16_t *size);
/* Waits up to `timeout_ms` for the mailbox to hold a frame: 0 as soon as it
 * does (at once if it already does), 2 when the time is up. */
int iface_uart_wait(uint32_t timeout_ms);
/* 1 while the mailbox holds a frame not yet taken, else 0. */
int iface_read_rx_flag(void);
/* 0 empties the mailbox; other values leave it alone. Returns `flag`. */
int iface_write_rx_flag(int flag);
/* The rate in baud the port was opened with; 0 while it is unknown. */
int iface_uart_baud(void);
/* Bytes written that have not yet left the port (its output queue); 0 when
 * none, or when the port cannot tell. */
int iface_uart_out_queued(void);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_IFACE_H */
