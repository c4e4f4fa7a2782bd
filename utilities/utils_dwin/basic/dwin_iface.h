#ifndef DWIN_IFACE_H
#define DWIN_IFACE_H
/* The serial hooks the display library needs from whoever owns the panel's port.
 * The controller provides them (kestrim7/iface/); tests may provide their own.
 * All four are called from the display thread only. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Blocking write of `size` bytes to the panel; returns the count written, 0 after an error. */
int iface_uart_send(uint8_t *buffer, uint16_t size);
/* Takes the chunk in the reply slot: 2 when the slot is empty; else copies it into
 * `buffer` (room for 64 bytes), stores its length in `size`, empties the slot, returns 0. */
int iface_uart_receive(uint8_t *buffer, uint16_t *size);
/* 1 while the reply slot holds a chunk not yet taken, else 0. */
int iface_read_rx_flag(void);
/* Sets the slot's flag (0 discards an untaken chunk); returns `flag`. */
int iface_write_rx_flag(int flag);

#ifdef __cplusplus
}
#endif

#endif /* DWIN_IFACE_H */
