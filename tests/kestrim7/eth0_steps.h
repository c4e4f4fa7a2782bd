#pragma once
// eth0 for tests that run inside the isolated test main: one end of a veth
// pair in the test's private network namespace, and a fake network service
// script that applies a written configuration to it as the unit's would.
#include <cstdlib>
#include <string>

namespace testsupport {

// Makes eth0 192.0.2.10/24 with the alias eth0:0 192.0.2.11/24 and a default
// route via 192.0.2.1. Returns the first command that failed, "" on success.
inline std::string make_test_eth0()
{
    for (const char* command :
         {"ip link add eth0 type veth peer name eth0peer", "ip addr add 192.0.2.10/24 dev eth0",
          "ip addr add 192.0.2.11/24 dev eth0 label eth0:0", "ip link set eth0 up", "ip link set eth0peer up",
          "ip route add default via 192.0.2.1 dev eth0"}) {
        if (std::system(command) != 0) return command;
    }
    return "";
}

// Body of a fake network service script: applies the configuration written
// to `target` (first address and gateway on eth0, second address on
// eth0:0, all /24), then runs `tail`.
inline std::string eth0_network_script(const std::string& target, const std::string& tail = "exit 0")
{
    const std::string address = "sed -n 's/^ *address //p' '" + target + "'";
    return "ip=$(" + address + " | sed -n 1p)\n"
           "ip1=$(" + address + " | sed -n 2p)\n"
           "gw=$(sed -n 's/^ *gateway //p' '" + target + "' | head -n 1)\n"
           "if [ -n \"$ip\" ]; then ip addr flush dev eth0; ip addr add \"$ip/24\" dev eth0; fi\n"
           "if [ -n \"$ip1\" ]; then ip addr add \"$ip1/24\" dev eth0 label eth0:0; fi\n"
           "if [ -n \"$gw\" ]; then ip route replace default via \"$gw\" dev eth0; fi\n" +
           tail;
}

}  // namespace testsupport
