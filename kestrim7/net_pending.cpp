/*
 * Keeps the five pending texts behind one mutex, so that no net_pending_write() can change a field
 * halfway through a reader's copy.
 */
#include "kestrim7/net_pending.h"

#include <cstring>

char tmp_ip[kNetPendingSize] = "192.168.3.198";
char tmp_mask[kNetPendingSize] = "255.255.255.0";
char tmp_gw[kNetPendingSize] = "192.168.3.1";
char tmp_ip1[kNetPendingSize] = "192.168.56.100";
char tmp_mask1[kNetPendingSize] = "255.255.255.0";

std::mutex tmp_net_mutex;

net_pending_values net_pending_read()
{
    net_pending_values values{};
    std::lock_guard<std::mutex> hold(tmp_net_mutex);
    std::memcpy(values.ip, tmp_ip, kNetPendingSize);
    std::memcpy(values.mask, tmp_mask, kNetPendingSize);
    std::memcpy(values.gw, tmp_gw, kNetPendingSize);
    std::memcpy(values.ip1, tmp_ip1, kNetPendingSize);
    std::memcpy(values.mask1, tmp_mask1, kNetPendingSize);
    return values;
}

void net_pending_write(char* field, const char* text)
{
    std::lock_guard<std::mutex> hold(tmp_net_mutex);
    // strncpy fills the rest of the field with zeros but ends no text of 15 bytes or more, hence
    // the next line. Null stores an empty text.
    std::strncpy(field, text != nullptr ? text : "", kNetPendingSize - 1);
    field[kNetPendingSize - 1] = '\0';
}
