// Ethernet manager: address checks, configuration writers, the network service
// restart and the readers of eth0's live settings.
#include "kestrim7/driver/net_eth_manage.h"

#include "kestrim7/driver/shell_command.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

// Turns an address set-up for eth0 into a network configuration file, restarts the network service
// and reads back what the interface really uses. The writers check the address texts, load a
// template into memory, fill its placeholders and only then replace the target; applying the
// result is left to a separate restartNetwork call. The readers get addresses from the kernel by
// ioctl, through two functions held in the settings, and the gateway from the route table. The
// methods are const and share only the paths and functions given to the constructor. Failures are
// printed and returned as false, or as UNKNOWN by the configuration check.
EthManage eth_client;

namespace {

constexpr const char* kEth0 = "eth0";
constexpr const char* kAlias = "eth0:0";
constexpr size_t kQuadSize = 16;      // "255.255.255.255" and its terminator
constexpr size_t kIfConfBytes = 1024;  // 32 entries of the target's 32-byte ifreq

// One piece of a dotted quad: 1 to 3 digits, no leading zero, at most 255.
bool is_octet(const std::string& piece)
{
    // The length limit also protects the conversion below: with at most three characters, all of
    // them digits, std::stoi sees 999 at worst and cannot throw.
    if (piece.empty() || piece.size() > 3) return false;
    for (const char c : piece) {
        if (c < '0' || c > '9') return false;
    }
    if (piece.size() > 1 && piece[0] == '0') return false;
    return std::stoi(piece) <= 255;
}

// Cuts at every dot, so n dots give n + 1 pieces and empty ones are kept. "10.0.0." yields four
// pieces and fails on the empty last one; "1.2.3.4.5" yields five and fails on the count.
bool is_dotted_quad(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        pieces.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (pieces.size() != 4) return false;
    for (const std::string& piece : pieces) {
        if (!is_octet(piece)) return false;
    }
    return true;
}

// An empty file is a success with empty text. When the file cannot be opened, `text` keeps its old
// content.
bool read_whole_file(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Replaces every `placeholder` in `text`; each search resumes behind the value
// just inserted, so a value is never searched again.
void replace_all(std::string& text, const std::string& placeholder, const std::string& value)
{
    // `placeholder` must not be empty: an empty one would match at every position and the loop
    // would not end. The callers pass fixed literals.
    size_t at = text.find(placeholder);
    while (at != std::string::npos) {
        text.replace(at, placeholder.size(), value);
        at = text.find(placeholder, at + value.size());
    }
}

// The values are borrowed pointers, needed only during the call. Placeholders are replaced one
// after the other over the whole text; the closing '#' keeps "#ip#" from matching inside "#ip1#".
// Checked addresses hold only digits and dots, so an inserted value cannot form a placeholder for
// a later pass.
void fill_template(std::string& text, const std::vector<std::pair<const char*, const std::string*>>& values)
{
    for (const auto& [placeholder, value] : values) replace_all(text, placeholder, *value);
}

// The folder of `file_path`: everything before its last '/' or '\'; "" when it has none.
std::string folder_of(const std::string& file_path)
{
    // "/etc/network/interfaces" gives "/etc/network"; a bare "interfaces" gives "", which
    // ensure_folder accepts without looking at the disk.
    const size_t separator = file_path.find_last_of("/\\");
    return separator == std::string::npos ? "" : file_path.substr(0, separator);
}

// Creates `dir` (one level, 0755) unless it is there already. An empty name
// means the current folder, which always exists.
bool ensure_folder(const std::string& dir)
{
    if (dir.empty()) return true;
    struct stat st {};
    // Something that exists under this name but is not a folder is a failure; mkdir is not tried
    // then.
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    return mkdir(dir.c_str(), 0755) == 0;
}

// The text goes through "%s" because it may contain a path or user input, where a '%' must not be
// read as a format.
void print_line(const std::string& text) { std::printf("%s\n", text.c_str()); }

// What a writer prints when a step of write_target() fails. The writers that
// take paths add the folder or file to the message; the fixed-path ones do not.
struct TargetMessages {
    const char* no_folder;
    const char* cannot_open;
    const char* cannot_write;
    bool add_path;
};

// Makes sure the folder of `target` exists, then replaces the content of
// `target` with `text`. A write or close that fails (a full flash partition)
// is reported, not taken for success.
bool write_target(const std::string& target, const std::string& text, const TargetMessages& messages)
{
    const std::string dir = folder_of(target);
    if (!ensure_folder(dir)) {
        print_line(messages.no_folder + (messages.add_path ? dir : ""));
        return false;
    }
    // Opening with trunc empties the old file at once. The callers have checked their values and
    // loaded the template by then, so those errors leave the existing configuration untouched.
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) {
        print_line(messages.cannot_open + (messages.add_path ? target : ""));
        return false;
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed explicitly before the test because buffered bytes may reach the file only now; a
    // stream that still looks good after write can fail here.
    out.close();
    if (!out) {
        print_line(messages.cannot_write + (messages.add_path ? target : ""));
        return false;
    }
    return true;
}

constexpr TargetMessages kFixedPathMessages = {"Failed to create target directory.", "Failed to open target file.",
                                               "Failed to write target file.", false};

void print_error(const char* text, int error) { std::printf("%s%s\n", text, std::strerror(error)); }

// `out` must have room for kQuadSize bytes. With that size an IPv4 address always fits, so the
// result of inet_ntop needs no test.
void put_quad(const in_addr& address, char* out) { inet_ntop(AF_INET, &address, out, kQuadSize); }

// Valid only for an address of family AF_INET. The reference points into the argument, so copy the
// value before the request structure is used again.
const in_addr& ipv4_of(const sockaddr& address) { return reinterpret_cast<const sockaddr_in&>(address).sin_addr; }

// Call this directly after the failing call, before anything else can change errno. The error is
// stored in the returned value before the caller's locals are destroyed.
EthRead failed_at(EthRead::Step step) { return EthRead{step, errno}; }

// The line for a failed read of the interface table: `request_text` with the
// error, or the socket's own line when no request could be made.
void print_failure(const EthRead& read, const char* request_text)
{
    print_error(read.failed == EthRead::SOCKET ? "socket创建失败: " : request_text, read.error);
}

// Asks `request` about interface `name` into `req`; false with errno set on failure.
bool ask_interface(int fd, unsigned long request, const std::string& name, ifreq& req)
{
    // Cleared for each request because the kernel's previous reply sits in the same union. The
    // zeroes also terminate the name, of which at most IFNAMSIZ - 1 characters are copied.
    req = ifreq{};
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    req.ifr_addr.sa_family = AF_INET;
    return ioctl(fd, request, &req) == 0;
}

// Writes `text` straight to a descriptor: the only output a freshly forked
// child may make, since another thread of the parent may have held a stdio
// lock at the moment of the fork.
void write_raw(int fd, const char* text, size_t length)
{
    // A short write continues with the rest and an interrupted one is repeated. Any other error,
    // or a write of nothing, ends the output silently, as the child has nowhere else to report it.
    while (length > 0) {
        const ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// Decimal digits of `value` into `out` (room for 12), without any library call.
size_t format_decimal(int value, char* out)
{
    char reversed[12];
    size_t n = 0;
    // Negating in unsigned arithmetic also covers the smallest int, whose positive value does not
    // fit an int. For -13 the magnitude is 13, the digits are collected as '3', '1' and come out
    // as "-13".
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        reversed[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    size_t length = 0;
    if (value < 0) out[length++] = '-';
    while (n > 0) out[length++] = reversed[--n];
    return length;
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_network_script(const char* script, const char* name, int open_max)
{
    static constexpr char kForked[] = "FORK success, PID=0 ...................................\n";
    write_raw(STDOUT_FILENO, kForked, sizeof kForked - 1);
    // Closes what the child inherited beyond stdin, stdout and stderr; otherwise the script and
    // anything it starts could keep the parent's files and sockets open.
    for (int fd = 3; fd < open_max; ++fd) close(fd);
    // Returns only on failure. The script sees `name` as its argument 0 and "restart" as its first
    // real argument; the cast is needed because a variadic call does not turn a plain null into a
    // pointer.
    execl(script, name, "restart", static_cast<char*>(nullptr));
    static constexpr char kFailed[] = "execl failed, errno=";
    char number[16];
    // errno is read before the next write, which could overwrite it.
    const size_t digits = format_decimal(errno, number);
    number[digits] = '\n';
    write_raw(STDERR_FILENO, kFailed, sizeof kFailed - 1);
    write_raw(STDERR_FILENO, number, digits + 1);
    // _exit skips the exit handlers and stdio buffers copied from the parent. The code 127 reaches
    // restartNetwork as a non-zero exit status, so a script that could not be started counts as a
    // failed restart.
    _exit(127);
}

}  // namespace

// `address` is stored before the mask is requested, so it is valid even when the result says MASK;
// get_eth0_info relies on that. The socket carries no traffic, it only gives the ioctls a
// descriptor.
EthRead eth_read_address_mask(const std::string& name, in_addr& address, in_addr& mask)
{
    const UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return failed_at(EthRead::SOCKET);
    ifreq req{};
    if (!ask_interface(fd.get(), SIOCGIFADDR, name, req)) return failed_at(EthRead::ADDRESS);
    address = ipv4_of(req.ifr_addr);
    if (!ask_interface(fd.get(), SIOCGIFNETMASK, name, req)) return failed_at(EthRead::MASK);
    mask = ipv4_of(req.ifr_netmask);
    return EthRead{};
}

EthRead eth_list_addresses(std::vector<EthListedAddress>& entries)
{
    const UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return failed_at(EthRead::SOCKET);
    // Aligned for ifreq because the kernel fills the bytes with such records and the loop reads
    // them in place.
    alignas(ifreq) char buffer[kIfConfBytes];
    ifconf conf{};
    conf.ifc_len = sizeof buffer;
    conf.ifc_buf = buffer;
    if (ioctl(fd.get(), SIOCGIFCONF, &conf) != 0) return failed_at(EthRead::LIST);
    // The kernel has replaced ifc_len by the number of bytes it used, so the division gives the
    // entries delivered, not the capacity.
    const size_t count = static_cast<size_t>(conf.ifc_len) / sizeof(ifreq);
    const ifreq* entry = conf.ifc_req;
    // Emptied only after the request succeeded; on failure the caller's list stays as it was.
    entries.clear();
    for (size_t i = 0; i < count; ++i, ++entry) {
        if (entry->ifr_addr.sa_family != AF_INET) continue;
        // The name may fill all IFNAMSIZ bytes without a terminator, hence the bounded length.
        entries.push_back({std::string(entry->ifr_name, strnlen(entry->ifr_name, IFNAMSIZ)), ipv4_of(entry->ifr_addr)});
    }
    return EthRead{};
}

// The three paths are copied out of `settings` before it is moved from. Members are initialised in
// the order the class declares them, not in the order of this list, so settings_ has to be
// declared after the paths.
EthManage::EthManage(EthSettings settings)
    : templateStaticFilePath(settings.template_static_file),
      templateDhcpFilePath(settings.template_dhcp_file),
      targetDir(settings.target_dir),
      settings_(std::move(settings))
{
}

// The three checks share one test of the notation; whether address, mask and gateway fit together
// is not looked at.
bool EthManage::isValidIP(const std::string& ip) const { return is_dotted_quad(ip); }

bool EthManage::isValidMask(const std::string& mask) const { return is_dotted_quad(mask); }

bool EthManage::isValidGateway(const std::string& gw) const { return is_dotted_quad(gw); }

bool EthManage::eth_static_path_config(const std::string& ip, const std::string& mask, const std::string& gw,
                                       const std::string& ip1, const std::string& mask1,
                                       const std::string& config_template_path,
                                       const std::string& target_config_path) const
{
    // All five checks run here, and the loop reports the first that failed. The entries must stay
    // in the same order as `values`, since one index picks both the message and the text printed
    // with it.
    const std::pair<bool, const char*> checks[] = {
        {isValidIP(ip), "Invalid primary IP address: "},         {isValidMask(mask), "Invalid primary subnet mask: "},
        {isValidGateway(gw), "Invalid gateway address: "},       {isValidIP(ip1), "Invalid secondary IP address: "},
        {isValidMask(mask1), "Invalid secondary subnet mask: "},
    };
    const std::string* values[] = {&ip, &mask, &gw, &ip1, &mask1};
    for (size_t i = 0; i < std::size(checks); ++i) {
        if (!checks[i].first) {
            print_line(checks[i].second + *values[i]);
            return false;
        }
    }
    std::string text;
    if (!read_whole_file(config_template_path, text)) {
        print_line("Failed to open configuration template 1: " + config_template_path);
        return false;
    }
    fill_template(text, {{"#ip#", &ip}, {"#mask#", &mask}, {"#gw#", &gw}, {"#ip1#", &ip1}, {"#mask1#", &mask1}});
    static constexpr TargetMessages kMessages = {"Failed to create target directory: ",
                                                 "Failed to open target configuration file 2: ",
                                                 "Failed to write target configuration file: ", true};
    if (!write_target(target_config_path, text, kMessages)) return false;
    print_line("Successfully wrote configuration to: " + target_config_path);
    return true;
}

bool EthManage::eth_static_config(const std::string& ip, const std::string& mask, const std::string& gw) const
{
    if (!isValidIP(ip) || !isValidMask(mask) || !isValidGateway(gw)) {
        print_line("Invalid IP, mask or gateway.");
        return false;
    }
    std::string text;
    if (!read_whole_file(templateStaticFilePath, text)) {
        print_line("Failed to open template file.");
        return false;
    }
    fill_template(text, {{"#ip#", &ip}, {"#mask#", &mask}, {"#gw#", &gw}});
    // The file name is simply appended, so targetDir must end with a separator: "/etc/network/"
    // gives "/etc/network/interfaces".
    if (!write_target(targetDir + "interfaces", text, kFixedPathMessages)) return false;
    print_line("File modified and copied successfully.");
    return true;
}

// `target_directory` is used as the full path of the file to write, name included; only the part
// before its last separator is treated as a folder. The template is copied unchanged.
bool EthManage::eth_dhcp_path_config(const std::string& dhcp_template_path, const std::string& target_directory) const
{
    std::string text;
    if (!read_whole_file(dhcp_template_path, text)) {
        print_line("Failed to open DHCP template file: " + dhcp_template_path);
        return false;
    }
    static constexpr TargetMessages kMessages = {"Failed to create target directory: ", "Failed to open target file: ",
                                                 "Failed to write target file: ", true};
    if (!write_target(target_directory, text, kMessages)) return false;
    print_line("DHCP template file copied to target successfully: " + target_directory);
    return true;
}

bool EthManage::eth_dhcp_config() const
{
    std::string text;
    if (!read_whole_file(templateDhcpFilePath, text)) {
        print_line("Failed to open template file.");
        return false;
    }
    if (!write_target(targetDir + "interfaces", text, kFixedPathMessages)) return false;
    print_line("Template file copied to target successfully.");
    return true;
}

// Blocks the calling thread until the script has ended. True means that it ran and exited with 0.
bool EthManage::restartNetwork() const
{
    // Everything the child needs is prepared here: after fork it may only make
    // async-signal-safe calls, and getrlimit is not on that list.
    rlimit files{};
    // An unlimited or unreadable limit gives no usable end for the child's closing loop, so the
    // system's own figure is taken instead.
    const int open_max = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                             ? static_cast<int>(files.rlim_cur)
                             : static_cast<int>(sysconf(_SC_OPEN_MAX));
    const char* script = settings_.network_script.c_str();
    const char* name = settings_.network_script_name.c_str();
    std::fflush(stdout);  // what this process printed so far comes out before the child's line

    const pid_t pid = fork();
    if (pid < 0) {
        std::fputs("fork failed!\n", stderr);
        return false;
    }
    if (pid == 0) exec_network_script(script, name, open_max);

    std::printf("FORK success, PID=%d ...................................\n", static_cast<int>(pid));
    std::printf("等待子进程结束, PID = %d\n", static_cast<int>(pid));
    int status = 0;
    pid_t waited;
    // A signal handled by this thread can interrupt the wait; giving up then would leave the child
    // uncollected.
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    std::printf("子进程已经结束, PID = %d\n", static_cast<int>(pid));
    // The first test matters because a failed waitpid leaves `status` at 0, which would read as a
    // successful exit. A script killed by a signal fails the second test.
    return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Only -1 from run_shell counts as a failure; any other result prints the success line and returns
// true.
bool EthManage::ifconfig_eth0(const char* command) const
{
    const std::string text = std::string("ifconfig eth0 ") + command;
    if (run_shell(text) == -1) {
        print_line("Failed to execute '" + text + "' command.");
        return false;
    }
    print_line("'" + text + "' command executed successfully.");
    return true;
}

bool EthManage::disableNetwork() const { return ifconfig_eth0("down"); }

bool EthManage::enableNetwork() const { return ifconfig_eth0("up"); }

// Each buffer must hold 16 bytes. They are filled in the order address, mask, gateway, so after a
// false the earlier ones may already be written while the rest keep their old content.
bool EthManage::get_eth0_info(char* ip_addr, char* subnet_mask, char* gateway) const
{
    if (ip_addr == nullptr || subnet_mask == nullptr || gateway == nullptr) {
        print_line("无效的输入指针");
        return false;
    }
    in_addr address{};
    in_addr mask{};
    const EthRead read = settings_.read_address_mask(kEth0, address, mask);
    // After a MASK failure the address has been read, so it is still handed out before the method
    // returns false.
    if (read.ok() || read.failed == EthRead::MASK) put_quad(address, ip_addr);
    if (!read.ok()) {
        print_failure(read, read.failed == EthRead::ADDRESS ? "获取IP地址失败: " : "获取子网掩码失败: ");
        return false;
    }
    put_quad(mask, subnet_mask);

    std::ifstream route(settings_.proc_net_route);
    if (!route) {
        print_error("打开路由文件失败: ", errno);
        return false;
    }
    std::string line;
    // The first line of the route table holds the column titles and is dropped.
    if (!std::getline(route, line)) {
        print_line("读取路由文件失败");
        return false;
    }
    while (std::getline(route, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gw, flags;
        if (!(fields >> iface >> destination >> gw >> flags)) continue;
        // Destination 00000000 is the default route; the first one on eth0 wins. `flags` is read
        // only to require four columns.
        if (iface != kEth0 || destination != "00000000") continue;
        // The kernel prints the address as it holds it in memory, so the value
        // goes back into an in_addr unchanged.
        in_addr via{};
        via.s_addr = static_cast<in_addr_t>(std::strtoul(gw.c_str(), nullptr, 16));
        put_quad(via, gateway);
        return true;
    }
    print_line("未找到eth0的网关信息");
    return false;
}

bool EthManage::get_eth0_alias0_ip(char* ip_addr, char* subnet_mask) const
{
    if (ip_addr == nullptr || subnet_mask == nullptr) {
        print_line("无效的输入指针：IP或子网掩码指针为空");
        return false;
    }
    std::vector<EthListedAddress> entries;
    const EthRead listed = settings_.list_addresses(entries);
    if (!listed.ok()) {
        print_failure(listed, "获取接口配置失败: ");
        return false;
    }
    // Going through the list first lets a missing alias end in its own message below instead of a
    // failed request.
    for (const EthListedAddress& entry : entries) {
        if (entry.name != kAlias) continue;
        // The address comes from the list and is written before the mask is requested, so it stays
        // in the buffer if that request fails. The address returned by the second read is not
        // used.
        put_quad(entry.address, ip_addr);
        in_addr address{};
        in_addr mask{};
        const EthRead read = settings_.read_address_mask(kAlias, address, mask);
        if (!read.ok()) {
            print_failure(read, "获取eth0:0子网掩码失败: ");
            return false;
        }
        put_quad(mask, subnet_mask);
        return true;
    }
    print_line("未找到eth0:0接口的IPv4地址");
    return false;
}

// UNKNOWN covers a file that cannot be opened, a missing stanza and a method other than static or
// dhcp, such as "inet manual".
IpConfigType EthManage::check_ip_config_type(const std::string& interface, const std::string& interfaces_path) const
{
    std::ifstream file(interfaces_path);
    if (!file) {
        print_line("Failed to open interfaces file: " + interfaces_path);
        return UNKNOWN;
    }
    const std::string stanza = "iface " + interface;
    bool inside = false;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.find(stanza) != std::string::npos) {
            // No jump to the next line here: the method usually stands on the stanza line itself.
            // "auto eth0" is passed over, then "iface eth0 inet dhcp" sets the flag and returns
            // DHCP in the same round.
            inside = true;
        } else if (line.find("iface ") != std::string::npos && inside) {
            // The next stanza begins without a known method having been found; reading on would
            // report another interface's setting.
            return UNKNOWN;
        }
        if (!inside) continue;
        if (line.find("inet static") != std::string::npos) return STATIC;
        if (line.find("inet dhcp") != std::string::npos) return DHCP;
    }
    return UNKNOWN;
}
