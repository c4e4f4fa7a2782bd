#pragma once
// Fixed values of the controller that tests replace. The defaults are the
// unit's own; create() always uses them.
#include <string>

struct Kestrim7Settings {
    // Panel UART used when the configuration key kestrim7_port is empty.
    std::string default_port = "/dev/quorixSP001";
    // Baud rate used when the configuration key kestrim7_baud is empty.
    std::string default_baud = "115200";
};
