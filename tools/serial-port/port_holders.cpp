/*
 * Walks /proc to find which other processes have a character device open. Each numbered process
 * directory has its descriptors followed to what they point at, and the device numbers are
 * compared; for a match, fdinfo tells whether that descriptor carries a flock lock. The name is
 * read last, only for processes that are kept. No state outlives a call.
 */
#include "tools/serial-port/port_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace serialport {

namespace {

// The kernel keeps a program's name to this many characters.
constexpr size_t kCommMax = 15;

std::string read_proc(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, so a process that ends midway needs
    // no error path.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool all_digits(const char* text)
{
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    return true;
}

// "kestrim7-panel-web" rather than the kernel's "kestrim7-panel-", when its
// command line agrees; a program that renamed itself keeps the kernel's name.
std::string program_name(const std::string& proc)
{
    std::string comm = read_proc(proc + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    // "sleep" is returned here; "kestrim7-panel-" has exactly 15 characters and may be cut, so the
    // command line is consulted.
    if (comm.size() < kCommMax) return comm;
    const std::string cmdline = read_proc(proc + "/cmdline");
    std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole string.
    argv0 = argv0.substr(argv0.rfind('/') + 1);
    return argv0.rfind(comm, 0) == 0 ? argv0 : comm;
}

// The kernel lists a descriptor's own locks in its fdinfo, one "lock:" line each.
bool holds_flock(const std::string& fdinfo)
{
    std::istringstream lines(read_proc(fdinfo));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("lock:", 0) == 0 && line.find(" FLOCK ") != std::string::npos) return true;
    return false;
}

}  // namespace

std::vector<PortHolder> serial_port_holders(dev_t rdev)
{
    std::vector<PortHolder> holders;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return holders;
    const pid_t self = getpid();
    while (const dirent* process = readdir(proc)) {
        if (!all_digits(process->d_name)) continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(process->d_name, nullptr, 10));
        if (pid == self) continue;
        const std::string base = std::string("/proc/") + process->d_name;
        DIR* fds = opendir((base + "/fd").c_str());
        if (fds == nullptr) continue;
        PortHolder holder;
        bool holds = false;
        while (const dirent* fd = readdir(fds)) {
            struct stat info {};
            // Flags of 0 make fstatat follow the link, so info describes the open device and not
            // the /proc entry.
            if (!all_digits(fd->d_name) || fstatat(dirfd(fds), fd->d_name, &info, 0) != 0) continue;
            if (!S_ISCHR(info.st_mode) || info.st_rdev != rdev) continue;
            holds = true;
            // No break after a match: a later descriptor of the same device may be the one with
            // the lock.
            if (holds_flock(base + "/fdinfo/" + fd->d_name)) holder.locked = true;
        }
        closedir(fds);
        if (!holds) continue;
        holder.pid = pid;
        holder.name = program_name(base);
        holders.push_back(std::move(holder));
    }
    closedir(proc);
    // readdir promises no order.
    std::sort(holders.begin(), holders.end(), [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

std::string serial_port_holder_names(const std::vector<PortHolder>& holders)
{
    std::string names;
    for (const PortHolder& h : holders) {
        if (!names.empty()) names += ", ";
        names += std::to_string(h.pid) + " " + h.name;
    }
    return names;
}

}  // namespace serialport
