#include "tests/support/port_holder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

// One process: the shell opens the port, flock(1) locks that description and
// exits, and sleep takes the shell's place with the descriptor.
std::vector<std::string> holder_command(const std::string& path, PortHolder::Hold hold)
{
    const char* script = hold == PortHolder::Hold::Locked ? "exec 3<\"$0\" && flock -n 3 && exec sleep 600"
                                                          : "exec 3<\"$0\" && exec sleep 600";
    return {"bash", "-c", script, path};
}

bool locked_by_another(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

std::string comm_of(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

PortHolder::PortHolder(const std::string& path, Hold hold) : process_(holder_command(path, hold))
{
    // Once the shell has become sleep, the port is open (and locked when asked).
    const bool holds = eventually(
        [&] { return comm_of(pid()) == kName && (hold == Hold::OpenOnly || locked_by_another(path)); },
        std::chrono::seconds(10));
    if (!holds) throw std::runtime_error("no program came to hold " + path);
}

}  // namespace testsupport
