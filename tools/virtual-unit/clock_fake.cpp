// Preloaded into the virtual unit's host process (LD_PRELOAD): no namespace
// has a wall clock of its own, so setting the date on the panel must not reach
// the workstation's clock. The system clock and the hardware clock are faked
// here and every request is recorded, one line each, in the file named by
// KESTRIM7_FAKE_CLOCK_LOG:
//   system clock <YYYY-MM-DD hh:mm:ss>
//   hardware clock <YYYY-MM-DD hh:mm:ss>
// Opening /dev/rtc0 opens the file named by KESTRIM7_FAKE_RTC instead, and
// RTC_SET_TIME on it is recorded and succeeds. Everything else goes to libc.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

constexpr const char* kRtcDevice = "/dev/rtc0";

std::mutex log_mu;

void record(const char* what, const std::tm& t)
{
    const char* path = std::getenv("KESTRIM7_FAKE_CLOCK_LOG");
    if (path == nullptr) return;
    char line[96];
    std::snprintf(line, sizeof line, "%s %04d-%02d-%02d %02d:%02d:%02d\n", what, t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::lock_guard<std::mutex> lock(log_mu);
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs(line, f);
        std::fclose(f);
    }
}

void record_calendar(const char* what, time_t seconds)
{
    std::tm local{};
    localtime_r(&seconds, &local);
    record(what, local);
}

const char* fake_rtc_path(const char* path)
{
    const char* fake = std::getenv("KESTRIM7_FAKE_RTC");
    return path != nullptr && fake != nullptr && std::strcmp(path, kRtcDevice) == 0 ? fake : path;
}

bool is_fake_rtc(int fd)
{
    const char* fake = std::getenv("KESTRIM7_FAKE_RTC");
    if (fake == nullptr) return false;
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    return std::strcmp(target, fake) == 0;
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

mode_t mode_argument(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// libc's `name` on `path`, or on the fake hardware clock in its place.
int open_through(const char* name, const char* path, int flags, mode_t mode)
{
    using Real = int (*)(const char*, int, ...);
    return next<Real>(name)(fake_rtc_path(path), flags, mode);
}

}  // namespace

extern "C" {

int settimeofday(const struct timeval* tv, const struct timezone*) noexcept
{
    if (tv != nullptr) record_calendar("system clock", tv->tv_sec);
    return 0;
}

int clock_settime(clockid_t clock, const struct timespec* tp)
{
    if (clock == CLOCK_REALTIME) {
        record_calendar("system clock", tp->tv_sec);
        return 0;
    }
    using Real = int (*)(clockid_t, const struct timespec*);
    return next<Real>("clock_settime")(clock, tp);
}

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_through("open", path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_through("open64", path, flags, mode);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (request == RTC_SET_TIME && is_fake_rtc(fd)) {
        const auto* hw = static_cast<const struct rtc_time*>(argument);
        std::tm t{};
        t.tm_year = hw->tm_year;
        t.tm_mon = hw->tm_mon;
        t.tm_mday = hw->tm_mday;
        t.tm_hour = hw->tm_hour;
        t.tm_min = hw->tm_min;
        t.tm_sec = hw->tm_sec;
        record("hardware clock", t);
        return 0;
    }
    using Real = int (*)(int, unsigned long, ...);
    return next<Real>("ioctl")(fd, request, argument);
}

}  // extern "C"
