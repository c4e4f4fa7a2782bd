#pragma once
// EthManage looks after the wired interface eth0: it checks IPv4 texts, writes
// the unit's network configuration from templates (static with an alias
// address on eth0:0, or DHCP), restarts the network service, switches eth0 up
// and down, reads eth0's address, mask, default gateway and alias, and tells
// from an interfaces file whether eth0 is static or DHCP. The live interface
// table is read through the settings' hooks, so a test or a fuzz run can
// answer in place of the machine.
//
// Threads: every member is constant after construction, so the display
// thread's readers and the process thread's writers run side by side without
// locks. The writers and restartNetwork() belong to the process thread, one
// request at a time. Every operation reports failure by its result and one
// line on standard output (restartNetwork's fork and exec failures on standard
// error); none throws.
#include <netinet/in.h>

#include <functional>
#include <string>
#include <vector>

// How an interfaces file sets up an interface.
enum IpConfigType { STATIC = 0, DHCP = 1, UNKNOWN = 2 };

// How a read of the live interface table ended: `error` is 0 on success,
// otherwise the system's error number of the step `failed` names.
struct EthRead {
    enum Step { SOCKET, ADDRESS, MASK, LIST };
    Step failed = SOCKET;
    int error = 0;
    bool ok() const { return error == 0; }
};

// One configured IPv4 address of the interface table; an alias has its own
// label ("eth0:0").
struct EthListedAddress {
    std::string name;
    in_addr address{};
};

// The defaults of the settings' interface-table hooks, on an IPv4 datagram
// socket of their own. They print nothing; EthManage reports their failures.
// Address (SIOCGIFADDR) then mask (SIOCGIFNETMASK) of the interface `name`;
// fails at SOCKET, ADDRESS (ENODEV: no such interface) or MASK.
EthRead eth_read_address_mask(const std::string& name, in_addr& address, in_addr& mask);
// The IPv4 entries of the kernel's address list (SIOCGIFCONF), in its order,
// at most 32; fails at SOCKET or LIST.
EthRead eth_list_addresses(std::vector<EthListedAddress>& entries);

// Fixed files, commands and the interface table of the unit. The first group
// serves EthManage's own operations; the second holds the paths its callers
// hand over (the process thread's templates and target, the screen bring-up's
// interfaces file), so that callers and tests take them from one place.
struct EthSettings {
    // Network service script, run as "<script> restart" with the program name below.
    std::string network_script = "/etc/init.d/S40network";
    std::string network_script_name = "S40network";
    std::string proc_net_route = "/proc/net/route";
    // The live interface table (eth_read_address_mask, eth_list_addresses).
    std::function<EthRead(const std::string& name, in_addr& address, in_addr& mask)> read_address_mask =
        eth_read_address_mask;
    std::function<EthRead(std::vector<EthListedAddress>& entries)> list_addresses = eth_list_addresses;
    // Used only by the two fixed-path writers eth_static_config() and eth_dhcp_config().
    std::string template_static_file = "/opt/config/network/network_interfaces_static.tpl";
    std::string template_dhcp_file = "/opt/config/network/network_interfaces_dhcp.tpl";
    std::string target_dir = "/opt/config/network/";

    // Handed over by the callers.
    std::string static_template = "/opt/www/public/network_interfaces.tpl";
    std::string dhcp_template = "/opt/www/public/network_interfaces_dhcp.tpl";
    std::string target_config = "/opt/config/network/interfaces";
    std::string interfaces_file = "/etc/network/interfaces.d/eth0";
};

class EthManage {
public:
    explicit EthManage(EthSettings settings = EthSettings());

    // The paths this object was built with; callers take their template,
    // target and interfaces paths from here.
    const EthSettings& settings() const { return settings_; }

    // The fixed-path writers' template and target folder, from the settings.
    const std::string templateStaticFilePath;
    const std::string templateDhcpFilePath;
    const std::string targetDir;

    // True for exactly four dot-separated decimal numbers 0..255, digits only,
    // without leading zeros ("010" would be octal to some tools). Signs, blanks,
    // empty pieces, a trailing dot or trailing text make it false: the text goes
    // into a file the network service executes. isValidMask() and
    // isValidGateway() apply the same test (a mask is not checked for
    // contiguous bits).
    bool isValidIP(const std::string& ip) const;
    bool isValidMask(const std::string& mask) const;
    bool isValidGateway(const std::string& gw) const;

    // Writes `target_config_path` from the static template, "#ip#", "#mask#",
    // "#gw#", "#ip1#" and "#mask1#" replaced by the five values (every
    // occurrence; "#ip#" is not found inside "#ip1#"). Creates the target's
    // directory (one level, 0755) when missing. False, with the target
    // untouched, when a value is invalid ("Invalid primary IP address: <ip>"
    // and its siblings for the mask, gateway, secondary address and secondary
    // mask), the template cannot be read or the directory cannot be made;
    // false when the target cannot be opened. A failing write may leave the
    // target partly written.
    bool eth_static_path_config(const std::string& ip, const std::string& mask, const std::string& gw,
                                const std::string& ip1, const std::string& mask1,
                                const std::string& config_template_path, const std::string& target_config_path) const;

    // The same with templateStaticFilePath and "#ip#", "#mask#", "#gw#" only,
    // written to targetDir + "interfaces"; "Invalid IP, mask or gateway." for
    // any bad value. No caller in the unit.
    bool eth_static_config(const std::string& ip, const std::string& mask, const std::string& gw) const;

    // Copies the DHCP template byte for byte to `target_directory`, which is
    // the path of the target file; its directory is created (0755) when missing.
    bool eth_dhcp_path_config(const std::string& dhcp_template_path, const std::string& target_directory) const;

    // The same from templateDhcpFilePath to targetDir + "interfaces". No caller in the unit.
    bool eth_dhcp_config() const;

    // Runs the network service script with "restart" in a child process and
    // waits for it without a time limit (the calling thread blocks). True only
    // when the script exited normally with status 0. Process thread.
    bool restartNetwork() const;

    // "ifconfig eth0 down" / "ifconfig eth0 up" through the shell. False only
    // when the shell cannot be started; the command's own status is not judged.
    bool disableNetwork() const;
    bool enableNetwork() const;

    // eth0's address and mask, and the gateway of its default route from the
    // routing table, as dotted quads into buffers of at least 16 bytes. False
    // on a null buffer, when the address or mask cannot be read, or when eth0
    // has no default route (address and mask are filled then).
    bool get_eth0_info(char* ip_addr, char* subnet_mask, char* gateway) const;

    // Address and mask of the alias eth0:0 into buffers of at least 16 bytes.
    // False on a null buffer, when the interface list or the mask cannot be
    // read, or when there is no eth0:0 with an IPv4 address.
    bool get_eth0_alias0_ip(char* ip_addr, char* subnet_mask) const;

    // STATIC or DHCP from the stanza of `interface` in the interfaces file at
    // `interfaces_path` ("iface <interface>" anywhere in a line, so an
    // "iface eth0:0" stanza counts for "eth0"); UNKNOWN when the file cannot be
    // opened, the stanza has no inet static/dhcp line before the next "iface "
    // line, or there is no such stanza.
    IpConfigType check_ip_config_type(const std::string& interface, const std::string& interfaces_path) const;

private:
    bool ifconfig_eth0(const char* command) const;

    const EthSettings settings_;
};

// The one Ethernet manager, built when the shared object is loaded with the
// unit's paths. Its readers run on the display thread, its writers and
// restartNetwork() on the process thread.
extern EthManage eth_client;
