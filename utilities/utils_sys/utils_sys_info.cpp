// The facts of the system information page and the USB disk check, read from
// /proc, /etc and the kernel. Each reader opens its file and hands the stream
// to a parser that does no I/O of its own.
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "utilities/utils_sys/utils_sys.h"

namespace {

constexpr const char* kWhiteSpace = " \t\r\n\f\v";

// rfind with position 0 can match at the very start only, so the rest of the text is not searched.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// One quote, double or single, is dropped at the start and one at the end.
std::string unquote(std::string value)
{
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.erase(0, 1);
    // Emptiness is tested again because a value of one lone quote has just become empty, and
    // back() on an empty string is undefined. The two ends are treated separately and need not
    // carry the same kind of quote.
    if (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.pop_back();
    return value;
}

}  // namespace

// ---- USB disk ---------------------------------------------------------------

bool util_parse_usb_mount(std::istream& mounts, const std::string& mountPoint, const std::string& devicePattern)
{
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, mount_point, fs_type;
        if (!(fields >> device >> mount_point >> fs_type)) continue;
        // The pattern may sit anywhere in the device name, so "sd" finds /dev/sda1, while the
        // mount point must match whole: /mnt/usb1 does not pass for /mnt/usb.
        if (starts_with(device, "/dev/") && device.find(devicePattern) != std::string::npos &&
            mount_point == mountPoint) {
            return true;
        }
    }
    return false;
}

bool util_get_usb_mount_status(const std::string& mountPoint, const std::string& devicePattern,
                               const UtilSysSettings& settings)
{
    std::ifstream mounts(settings.proc_mounts);
    return mounts && util_parse_usb_mount(mounts, mountPoint, devicePattern);
}

// ---- Uptime -------------------------------------------------------------------

bool util_parse_uptime(std::istream& uptime, int& hours, int& minutes)
{
    double seconds = 0;
    if (!(uptime >> seconds)) return false;
    // For 93784.5 seconds the division gives 26.05, cut to 26 hours; 184.5 seconds remain, which
    // is 3.07 and so 3 minutes. The outputs are assigned only after the number was read, which
    // keeps them unchanged on failure.
    const int whole_hours = static_cast<int>(seconds / 3600);
    hours = whole_hours;
    minutes = static_cast<int>((seconds - whole_hours * 3600.0) / 60);
    return true;
}

void util_get_system_uptime(int& hours, int& minutes, const UtilSysSettings& settings)
{
    std::ifstream uptime(settings.proc_uptime);
    if (!uptime) {
        std::perror(("Failed to open " + settings.proc_uptime).c_str());
        return;
    }
    if (!util_parse_uptime(uptime, hours, minutes)) {
        std::fprintf(stderr, "No uptime number in %s\n", settings.proc_uptime.c_str());
    }
}

// ---- Default route --------------------------------------------------------------

int util_parse_default_net_interface(std::istream& route, char* buf, size_t size, const std::string& source)
{
    std::string line;
    // The first line holds the column titles and is consumed here, so that the loop sees routes
    // only.
    if (!std::getline(route, line)) {
        std::fprintf(stderr, "Failed to read header from %s\n", source.c_str());
        return -1;
    }
    while (std::getline(route, line)) {
        char iface[64];
        unsigned long destination = 0, gateway = 0, mask = 0;
        unsigned int flags = 0;
        int refcnt = 0, use = 0, metric = 0, mtu = 0, window = 0, irtt = 0;
        // Destination, gateway, flags and mask are hexadecimal, the other numbers decimal. The
        // width 63 leaves room for the terminator in iface. Only the name and the destination are
        // used; the remaining columns are read so that a short or malformed line fails the count
        // of 11.
        const int fields = std::sscanf(line.c_str(), "%63s %lx %lx %X %d %d %d %lx %d %d %d", iface, &destination,
                                       &gateway, &flags, &refcnt, &use, &metric, &mask, &mtu, &window, &irtt);
        if (fields == 11 && destination == 0) {
            // strncpy writes no terminator when the name fills the space, hence the explicit zero:
            // with a size of 4, "eth0" arrives as "eth".
            std::strncpy(buf, iface, size - 1);
            buf[size - 1] = '\0';
            return 0;
        }
    }
    std::fputs("No default route found\n", stderr);
    return -1;
}

int util_get_default_net_interface(char* buf, size_t size, const UtilSysSettings& settings)
{
    // The parser relies on this check: it computes size - 1 and writes buf[size - 1] without
    // testing either argument.
    if (buf == nullptr || size == 0) {
        std::fputs("Invalid buffer or size\n", stderr);
        return -1;
    }
    std::ifstream route(settings.proc_net_route);
    if (!route) {
        std::perror(("Failed to open " + settings.proc_net_route).c_str());
        return -1;
    }
    return util_parse_default_net_interface(route, buf, size, settings.proc_net_route);
}

// ---- MAC address -------------------------------------------------------------------

int util_read_hardware_address(const char* ifname, unsigned char mac[6])
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("socket");
        return -1;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, ifname, IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFHWADDR, &request) != 0) {
        std::perror("ioctl");
        close(fd);
        return -1;
    }
    close(fd);
    std::memcpy(mac, request.ifr_hwaddr.sa_data, 6);
    return 0;
}

int util_get_mac_address(const char* ifname, char* mac_str, const UtilSysSettings& settings)
{
    if (ifname == nullptr || mac_str == nullptr) return -1;
    unsigned char mac[6] = {};
    if (settings.read_hardware_address(ifname, mac) != 0) return -1;
    std::snprintf(mac_str, 18, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return 0;
}

// ---- Host name, kernel, OS release ---------------------------------------------------

std::string util_parse_hostname(std::istream& hostname)
{
    std::string line;
    if (!std::getline(hostname, line)) return "";
    const size_t first = line.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) return "";
    // For "  unit-7 " the first kept index is 2 and the last 7, giving a length of 6. The last
    // search cannot fail here, since a character other than white space was found above.
    return line.substr(first, line.find_last_not_of(kWhiteSpace) - first + 1);
}

std::string util_get_hostname(const UtilSysSettings& settings)
{
    std::ifstream hostname(settings.etc_hostname);
    return hostname ? util_parse_hostname(hostname) : "";
}

std::string util_parse_kernel_version(std::istream& version)
{
    std::string line;
    if (!std::getline(version, line)) return "";
    std::istringstream words(line);
    std::string word;
    for (int i = 0; i < 3; ++i) {
        // Each pass overwrites word, so the third read leaves the third word; a line with fewer
        // words fails here.
        if (!(words >> word)) return "";
    }
    return word;
}

std::string util_get_kernel_version(const UtilSysSettings& settings)
{
    std::ifstream version(settings.proc_version);
    return version ? util_parse_kernel_version(version) : "";
}

std::string util_parse_os_info(std::istream& os_release, const std::string& source)
{
    std::string id, version, line;
    while (std::getline(os_release, line)) {
        // The equals sign is part of the prefix, which keeps ID_LIKE= and VERSION_ID= from
        // matching. The 3 and 8 passed to substr are the prefix lengths and must change with them.
        if (starts_with(line, "ID=")) {
            id = unquote(line.substr(3));
        } else if (starts_with(line, "VERSION=")) {
            version = unquote(line.substr(8));
        }
    }
    // A value of nothing but a pair of quotes is empty after unquote() and counts as missing. The
    // error travels in the returned text itself.
    if (id.empty() || version.empty()) return "Error: Could not find ID or VERSION in " + source;
    return id + " " + version;
}

std::string util_get_os_info(const UtilSysSettings& settings)
{
    std::ifstream os_release(settings.etc_os_release);
    if (!os_release) return "Error: Could not open " + settings.etc_os_release;
    return util_parse_os_info(os_release, settings.etc_os_release);
}

// ---- Processor and memory ------------------------------------------------------------

UtilCpuSample util_parse_cpu_sample(std::istream& stat)
{
    std::string label;
    if (!(stat >> label) || !starts_with(label, "cpu")) return {};
    uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    // Counters missing at the end of the line stay 0 and add nothing to the sums.
    stat >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    UtilCpuSample sample;
    // Time spent waiting for I/O counts as idle, so a processor held up by a slow disk does not
    // appear busy.
    sample.idle = idle + iowait;
    sample.total = user + nice + system + idle + iowait + irq + softirq + steal;
    return sample;
}

double util_cpu_usage_between(const UtilCpuSample& first, const UtilCpuSample& second)
{
    // The counters are running totals, so only their growth between the samples matters. From idle
    // 1000 of 2000 to idle 1300 of 2400, the total grows by 400 and idle by 300, which gives 25
    // percent.
    const uint64_t d_idle = second.idle - first.idle;
    const uint64_t d_total = second.total - first.total;
    // Also the case when both samples are all zero because the file could not be read; it avoids a
    // division by zero.
    if (d_total == 0) return 0;
    return static_cast<double>(d_total - d_idle) * 100.0 / static_cast<double>(d_total);
}

void util_sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double util_get_cpu_usage(int interval_ms, const UtilSysSettings& settings)
{
    const auto sample = [&settings] {
        std::ifstream stat(settings.proc_stat);
        return stat ? util_parse_cpu_sample(stat) : UtilCpuSample{};
    };
    const UtilCpuSample first = sample();
    settings.cpu_sample_pause(interval_ms);
    return util_cpu_usage_between(first, sample());
}

double util_parse_ram_usage(std::istream& meminfo)
{
    uint64_t total = 0, free = 0, buffers = 0, cached = 0;
    std::string key, unit;
    uint64_t value = 0;
    // Reads in threes, such as "MemTotal: 8000 kB". A line without a unit shifts the reading, and
    // the loop then ends at the next token that is not a number, so the four keys have to come
    // before such lines.
    while (meminfo >> key >> value >> unit) {
        if (key == "MemTotal:") total = value;
        else if (key == "MemFree:") free = value;
        else if (key == "Buffers:") buffers = value;
        else if (key == "Cached:") cached = value;
        // Stops early once all four are known; a true value of 0 merely makes the loop read on,
        // with the same result.
        if (total != 0 && free != 0 && buffers != 0 && cached != 0) break;
    }
    if (total == 0) return -1;
    // Converted before subtracting, so the result cannot wrap as unsigned numbers would. With
    // total 8000, free 2000, buffers 500 and cached 1500, 4000 is used, or 50 percent.
    const double used = static_cast<double>(total) - static_cast<double>(free) - static_cast<double>(buffers) -
                        static_cast<double>(cached);
    return used * 100.0 / static_cast<double>(total);
}

double util_get_ram_usage(const UtilSysSettings& settings)
{
    std::ifstream meminfo(settings.proc_meminfo);
    return meminfo ? util_parse_ram_usage(meminfo) : -1;
}

// ---- Storage ----------------------------------------------------------------------------

bool util_read_command_line(const std::string& command, std::string& first_line)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char output[64] = {};
    const bool printed = std::fgets(output, sizeof output, pipe) != nullptr;
    pclose(pipe);
    if (printed) first_line = output;
    return printed;
}

double util_get_rom_usage_shell(const std::string& path, const UtilSysSettings& settings)
{
    char command[128];
    std::snprintf(command, sizeof command, "df -P %s | awk 'NR==2 {print $5}'", path.c_str());
    std::string output;
    if (!settings.read_command_line(command, output)) return -1;
    return std::strtod(output.c_str(), nullptr);
}

double util_get_rom_usage(const std::string& path)
{
    // The struct keyword is required because a function of the same name hides the type.
    struct statvfs fs {};
    if (statvfs(path.c_str(), &fs) != 0) return -1;
    // f_blocks counts units of f_frsize, not f_bsize. Multiplying as double avoids integer
    // overflow on large disks.
    const double total = static_cast<double>(fs.f_blocks) * static_cast<double>(fs.f_frsize);
    // Blocks reserved for the superuser are not in f_bavail and so count as used: 150 available of
    // 1000 blocks gives 85 percent.
    const double available = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
    if (total == 0) return 0;
    return (total - available) * 100.0 / total;
}

std::string util_get_orvdevice_version() { return "1.0.0"; }
