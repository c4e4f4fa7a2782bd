#pragma once
// Who else has a serial port open, found as fuser finds it: the descriptors
// under /proc/*/fd that lead to the same device. A field tool names them when
// it refuses a port, or warns of them when it takes one that others read too.
#include <sys/types.h>

#include <string>
#include <vector>

namespace serialport {

struct PortHolder {
    pid_t pid = 0;
    std::string name;     // the program's name (argv[0]'s base name when the kernel's is cut short)
    bool locked = false;  // one of its descriptors of the device carries a flock() lock
};

// The other processes that have character device `rdev` open, lowest pid
// first; this process is left out. Only processes whose descriptors this
// user may read are seen. The other end of a pseudo-terminal (/dev/ptmx) is
// another device and is not counted. Any thread.
std::vector<PortHolder> serial_port_holders(dev_t rdev);

// "1234 kestrim7-host, 1240 sleep": the holders as a message names them.
std::string serial_port_holder_names(const std::vector<PortHolder>& holders);

}  // namespace serialport
