// The display library's serial hooks, served by the controller's port and
// reply mailbox. Before create() there is no controller: the line then reads
// as empty and every write as failed, which the link layer retries and times out.
#include "utilities/utils_dwin/basic/dwin_iface.h"

#include "kestrim7/Kestrim7.h"

#include <chrono>
#include <thread>

extern "C" {

int iface_uart_send(uint8_t* buffer, uint16_t size)
{
    return gKestrim7 != nullptr ? gKestrim7->Uart_Send(buffer, size) : 0;
}

int iface_uart_receive(uint8_t* buffer, uint16_t* size)
{
    return gKestrim7 != nullptr ? gKestrim7->Uart_Receive(buffer, size) : 2;
}

int iface_uart_wait(uint32_t timeout_ms)
{
    if (gKestrim7 != nullptr) return gKestrim7->Uart_Wait(timeout_ms);
    // Nothing can arrive; waiting the time out keeps a read from spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return 2;
}

int iface_read_rx_flag(void)
{
    return gKestrim7 != nullptr ? gKestrim7->read_rx_flag() : 0;
}

int iface_write_rx_flag(int flag)
{
    return gKestrim7 != nullptr ? gKestrim7->write_rx_flag(flag) : flag;
}

int iface_uart_baud(void)
{
    return gKestrim7 != nullptr ? gKestrim7->Uart_Baud() : 0;
}

int iface_uart_out_queued(void)
{
    return gKestrim7 != nullptr ? gKestrim7->Uart_Out_Queued() : 0;
}

}  // extern "C"
