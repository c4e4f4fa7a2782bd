// main() of the suites that touch system state. It runs the suite again inside
// fresh user (when not root), mount, network and pid namespaces, so interfaces,
// routes, fixed ports, mounts and processes the tests create vanish with it.
// tmpfs is laid over the folders the unit writes to on a real board, so a path
// a test forgot to redirect lands in a scratch area instead of the machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kIsolatedMark = "KESTRIM7_ISOLATED";

bool only_listing(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
    }
    return false;
}

[[noreturn]] void rerun_isolated(int argc, char** argv)
{
    std::vector<std::string> args = {"unshare"};
    if (geteuid() != 0) {
        args.push_back("--user");
        args.push_back("--map-root-user");
    }
    for (const char* flag : {"--mount", "--net", "--pid", "--fork", "--mount-proc", "--propagation=private", "--"}) {
        args.push_back(flag);
    }
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::perror("readlink /proc/self/exe");
        std::exit(2);
    }
    self[n] = '\0';
    args.push_back(self);
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);

    std::vector<char*> raw;
    for (auto& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    setenv(kIsolatedMark, "1", 1);
    execvp("unshare", raw.data());
    std::fprintf(stderr, "cannot run unshare: %s\n", std::strerror(errno));
    std::exit(2);
}

void cover_with_tmpfs(const char* dir, const char* mode)
{
    struct stat st {};
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (mount("kestrim7-scratch", dir, "tmpfs", 0, mode) != 0) {
        std::fprintf(stderr, "cannot cover %s: %s\n", dir, std::strerror(errno));
        std::exit(2);
    }
}

void make_dirs(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

// Lays a private /tmp over the machine's. The checkout, the build folder and
// the working folder stay at their paths when they live under /tmp (a fresh
// clone often does), bound from the machine's /tmp as it was.
void cover_tmp(const std::vector<std::string>& keep)
{
    const int machine_tmp = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
    cover_with_tmpfs("/tmp", "mode=1777");
    std::vector<std::string> kept;
    for (const std::string& path : keep) {
        if (path.rfind("/tmp/", 0) != 0) continue;
        bool inside_kept = false;
        for (const std::string& k : kept) inside_kept = inside_kept || path == k || path.rfind(k + "/", 0) == 0;
        if (inside_kept) continue;
        const std::string from = "/proc/self/fd/" + std::to_string(machine_tmp) + path.substr(4);
        make_dirs(path);
        if (mount(from.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            std::fprintf(stderr, "cannot keep %s under the private /tmp: %s\n", path.c_str(), std::strerror(errno));
            std::exit(2);
        }
        kept.push_back(path);
    }
    close(machine_tmp);
}

std::string working_folder()
{
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
}

void bring_up_loopback()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFFLAGS, &req) == 0) {
        req.ifr_flags |= IFF_UP;
        ioctl(fd, SIOCSIFFLAGS, &req);
    }
    close(fd);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!only_listing(argc, argv)) {
        if (std::getenv(kIsolatedMark) == nullptr) rerun_isolated(argc, argv);
        for (const char* dir : {"/opt", "/etc/network", "/etc/init.d", "/mnt"}) cover_with_tmpfs(dir, "mode=0755");
        // The controller's line recorder writes under /tmp, and so do the
        // tests' own folders: both vanish with the namespace.
        cover_tmp({KESTRIM7_SOURCE_DIR, KESTRIM7_BINARY_DIR, working_folder()});
        bring_up_loopback();
    }
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A unit under test may leave threads running that are never joined (the
    // controller's threads live until the process ends); leave without running
    // static destructors underneath them.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(result);
}
