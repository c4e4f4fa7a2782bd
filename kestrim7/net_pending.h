#pragma once
// The network page's pending static settings: what a static request applies.
// The display thread writes them (page 30's inputs and each drawing of the
// page, from eth0's live values); the process thread reads all five when it
// handles a static request. tmp_net_mutex guards every access from both.
#include <mutex>

// Each holds a zero-terminated text of at most 15 characters.
constexpr int kNetPendingSize = 16;
extern char tmp_ip[kNetPendingSize];     // static address
extern char tmp_mask[kNetPendingSize];   // static mask
extern char tmp_gw[kNetPendingSize];     // gateway
extern char tmp_ip1[kNetPendingSize];    // second (alias) address
extern char tmp_mask1[kNetPendingSize];  // mask of the second address; no key changes it

// Guards the five texts above.
extern std::mutex tmp_net_mutex;

// A copy of all five, taken at one moment.
struct net_pending_values {
    char ip[kNetPendingSize];
    char mask[kNetPendingSize];
    char gw[kNetPendingSize];
    char ip1[kNetPendingSize];
    char mask1[kNetPendingSize];
};

// Copies the five under tmp_net_mutex. Any thread.
net_pending_values net_pending_read();

// Stores `text` (its first 15 bytes, zero-terminated) into `field`, one of the
// five above, under tmp_net_mutex. Any thread.
void net_pending_write(char* field, const char* text);
